// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/controls/tstatusbar.h"

#include <QLabel>
#include <QResizeEvent>

TStatusBar::TStatusBar(QWidget *parent)
    : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

void TStatusBar::ensurePanels(int count)
{
    while (panelCount() < count) {
        // Plain children rather than addWidget(): QStatusBar's own layout
        // would space and stretch them.
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("panel%1").arg(panelCount()));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(1);
        // The panels' widths are fixed and "Volume: -63dB" must fit in 80
        // pixels; today's sans-serif faces run a little wider than the
        // narrow bitmap fonts that layout was made for.
        QFont font = panel->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        panel->setFont(font);
        panel->show();
        m_panels.append(panel);
        m_widths.append(50);
    }
    layoutPanels();
}

QString TStatusBar::panelText(int index) const
{
    return m_panels.value(index) ? m_panels.at(index)->text() : QString();
}

void TStatusBar::setPanelText(int index, const QString &text)
{
    ensurePanels(index + 1);
    m_panels.at(index)->setText(text);
}

QRect TStatusBar::panelGeometry(int index) const
{
    return m_panels.value(index) ? m_panels.at(index)->geometry() : QRect();
}

QStringList TStatusBar::panelTexts() const
{
    QStringList texts;
    for (const QLabel *panel : m_panels)
        texts.append(panel->text());
    return texts;
}

void TStatusBar::setPanelTexts(const QStringList &texts)
{
    ensurePanels(static_cast<int>(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        m_panels.at(i)->setText(texts.at(i));
}

QString TStatusBar::panelWidths() const
{
    QStringList widths;
    for (int width : m_widths)
        widths.append(QString::number(width));
    return widths.join(QLatin1Char(' '));
}

void TStatusBar::setPanelWidths(const QString &widths)
{
    const QStringList parts = widths.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ensurePanels(static_cast<int>(parts.size()));
    for (int i = 0; i < parts.size(); ++i)
        m_widths[i] = parts.at(i).toInt();
    layoutPanels();
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    layoutPanels();
}

void TStatusBar::layoutPanels()
{
    int left = 0;
    for (int i = 0; i < panelCount(); ++i) {
        const bool last = i == panelCount() - 1;
        const int width = last ? qMax(0, this->width() - left) : m_widths.at(i);
        // A fixed size keeps a new text from asking the bar for a layout,
        // which QStatusBar answers by repainting itself whole.
        m_panels.at(i)->setGeometry(left, 0, width, height());
        m_panels.at(i)->setFixedSize(width, height());
        left += width;
    }
}
