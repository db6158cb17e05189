// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/connection_tooltips.h"

#include "filename/file_name.h"

#include "link/port_device.h"
#include "link/tafcomport.h"

#include "ui/controls/tstatusbar.h"

#include <QAction>
#include <QHelpEvent>
#include <QMap>
#include <QMenu>
#include <QToolTip>

namespace {

// Answers tool-tip requests over the bar by panel. A request over a panel
// comes up to the bar when the panel itself has nothing to show, whether
// the panels are widgets of their own or drawn by the bar.
class PanelToolTips : public QObject
{
public:
    explicit PanelToolTips(TStatusBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {
        setObjectName(QStringLiteral("panelToolTips"));
        bar->installEventFilter(this);
    }

    QMap<int, QString> texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_bar || event->type() != QEvent::ToolTip)
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        for (int i = 0; i < m_bar->panelCount(); ++i) {
            const QRect area = m_bar->panelGeometry(i);
            if (area.contains(help->pos()) && !texts.value(i).isEmpty()) {
                QToolTip::showText(help->globalPos(), texts.value(i), m_bar, area);
                return true;
            }
        }
        return false;
    }

private:
    TStatusBar *m_bar;
};

PanelToolTips *toolTipsOf(const TStatusBar *bar)
{
    return bar->findChild<PanelToolTips *>(QStringLiteral("panelToolTips"),
                                           Qt::FindDirectChildrenOnly);
}

}  // namespace

void setPanelToolTip(TStatusBar *bar, int index, const QString &text)
{
    PanelToolTips *tips = toolTipsOf(bar);
    if (!tips)
        tips = new PanelToolTips(bar);
    tips->texts.insert(index, text);
}

QString panelToolTip(const TStatusBar *bar, int index)
{
    const PanelToolTips *tips = toolTipsOf(bar);
    return tips ? tips->texts.value(index) : QString();
}

void showConnectionToolTips(TStatusBar *bar, QAction *com1, QAction *com2, const TAfComPort &link)
{
    QString connection =
        QStringLiteral("%1, %2").arg(displayFileName(link.devicePath()), link.lineSettings());
    if (!link.strangerText().isEmpty())
        connection += QLatin1Char('\n') + link.strangerText();
    setPanelToolTip(bar, 0, connection);
    com1->setToolTip(link.portDevice(1).pathName());
    com2->setToolTip(link.portDevice(2).pathName());
    // Menus keep their items' tooltips to themselves unless told otherwise.
    for (QAction *item : {com1, com2}) {
        for (QObject *widget : item->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(widget))
                menu->setToolTipsVisible(true);
        }
    }
}
