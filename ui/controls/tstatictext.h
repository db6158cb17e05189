// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QLabel>

// A one-line caption that is always exactly as wide as its text, so that a
// scale caption never covers the slider beside it.
class TStaticText : public QLabel
{
    Q_OBJECT
    // The small captions' character height; 0 keeps the window's font.
    Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize)

public:
    explicit TStaticText(QWidget *parent = nullptr);

    int pixelSize() const { return m_pixelSize; }
    void setPixelSize(int pixels);

protected:
    bool event(QEvent *event) override;

private:
    void fitWidth();

    int m_pixelSize = 0;
    // What the width was last fitted to; polish, show and font changes come
    // by often and mostly change neither.
    QString m_fittedText;
    QFont m_fittedFont;
    bool m_fitted = false;
};
