// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;

// A single-line text field that holds its text itself and builds its editor,
// a QLineEdit filling it, only when it is first shown. A line edit lays out
// its text on every change, shown or not; hidden, this is a string and a
// signal.
class TEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)

public:
    explicit TEdit(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void clear() { setText(QString()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textChanged(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildEditor();
    void takeText(const QString &text);

    QString m_text;
    QLineEdit *m_editor = nullptr;
};
