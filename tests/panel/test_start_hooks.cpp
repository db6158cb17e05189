// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The start hooks of the panel's test build. A test of the whole program
// cannot reach the child's widgets or its /dev, so it sets:
//
// SONVARO_TEST_DEFAULT_DEVICE_DIR  the folder in place of /dev for the
//                                  on-board ports and names without a folder
// SONVARO_TEST_SERIAL_BY_ID        the folder of stable names the chooser
//                                  lists, in place of /dev/serial/by-id
// SONVARO_TEST_CHOOSER_ANSWERS     answers the device chooser is given, one
//                                  each time it waits, through its own
//                                  buttons and separated by ";":
//                                  "pick:NAME" selects the listed device NAME
//                                  and presses Use, "type:PATH" types PATH
//                                  and presses Use, "give-up" presses Give up

#include "main/start_hooks.h"

#include "app/command_line.h"
#include "ui/device_chooser.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

class ChooserAnswers : public QObject
{
public:
    ChooserAnswers(const QStringList &answers, QObject *parent)
        : QObject(parent)
        , m_answers(answers)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *chooser = qobject_cast<DeviceChooser *>(watched))
                answerSoon(chooser);
        }
        return false;
    }

private:
    // From the event loop, as a user's click would come.
    void answerSoon(DeviceChooser *chooser)
    {
        if (m_answers.isEmpty())
            return;
        QTimer::singleShot(0, chooser, [this, chooser] { answer(chooser); });
    }

    void answer(DeviceChooser *chooser)
    {
        const QString answer = m_answers.takeFirst();
        const auto button = [chooser](const char *name) {
            return chooser->findChild<QPushButton *>(QLatin1String(name));
        };
        if (answer == QLatin1String("give-up")) {
            button("giveUpButton")->click();
            return;
        }
        if (answer.startsWith(QLatin1String("pick:"))) {
            auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("devicesList"));
            const QList<QTreeWidgetItem *> found =
                list->findItems(answer.mid(5), Qt::MatchExactly, 0);
            if (found.isEmpty()) {
                qWarning("test answer %s names no listed device", qPrintable(answer));
                return;
            }
            list->setCurrentItem(found.constFirst());
        } else if (answer.startsWith(QLatin1String("type:"))) {
            chooser->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->setText(answer.mid(5));
        }
        const QPointer<DeviceChooser> stays(chooser);
        button("useButton")->click();
        // A device that did not open keeps the chooser up for the next one.
        if (stays && stays->isVisible())
            answerSoon(stays);
    }

    QStringList m_answers;
};

}  // namespace

void applyStartHooks(StartOptions &options)
{
    const QByteArray defaults = qgetenv("SONVARO_TEST_DEFAULT_DEVICE_DIR");
    if (!defaults.isEmpty())
        options.devices.setDeviceFolder(defaults);
    const QString byId = qEnvironmentVariable("SONVARO_TEST_SERIAL_BY_ID");
    if (!byId.isEmpty())
        options.chooser.byIdDirectory = byId;
}

void installStartHooks(QApplication &app)
{
    const QStringList answers = qEnvironmentVariable("SONVARO_TEST_CHOOSER_ANSWERS")
                                    .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!answers.isEmpty())
        app.installEventFilter(new ChooserAnswers(answers, &app));
}
