// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QStatusBar>
#include <QStringList>

class QLabel;

// A status bar of fixed, lowered text panels laid side by side from the
// left; the last panel takes whatever width is left. Never shows QStatusBar's
// temporary messages or a size grip.
class TStatusBar : public QStatusBar
{
    Q_OBJECT
    Q_PROPERTY(QStringList panelTexts READ panelTexts WRITE setPanelTexts)
    Q_PROPERTY(QString panelWidths READ panelWidths WRITE setPanelWidths)

public:
    explicit TStatusBar(QWidget *parent = nullptr);

    int panelCount() const { return static_cast<int>(m_panels.size()); }
    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    QRect panelGeometry(int index) const;

    QStringList panelTexts() const;
    void setPanelTexts(const QStringList &texts);
    // Space-separated pixel widths, one per panel.
    QString panelWidths() const;
    void setPanelWidths(const QString &widths);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensurePanels(int count);
    void layoutPanels();

    QList<QLabel *> m_panels;
    QList<int> m_widths;
};
