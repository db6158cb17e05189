// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/session_end.h"

#include "app/end_signals.h"

#include "core/panel_core.h"
#include "link/tafcomport.h"
#include "ui/failure_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kBoxCloserIntervalMs = 20;

void leaveEveryLoop(int status)
{
    QCoreApplication::exit(status);
}

}  // namespace

SessionEnd::SessionEnd(std::function<void(int)> end)
    : m_end(end ? std::move(end) : leaveEveryLoop)
{
    m_boxCloser.setInterval(kBoxCloserIntervalMs);
    connect(&m_boxCloser, &QTimer::timeout, this, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
}

SessionEnd::~SessionEnd()
{
    if (!m_notifier)
        return;
    const int readFd = int(m_notifier->socket());
    m_notifier.reset();
    uninstallEndSignals(readFd);
}

bool SessionEnd::install(std::string &error)
{
    const int readFd = installEndSignals(error);
    if (readFd < 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(readFd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SessionEnd::onSignal);

    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::onCommitData,
            Qt::DirectConnection);
    return true;
}

void SessionEnd::attach(PanelCore &core, QWidget *window)
{
    m_core = &core;
    m_form = window;
    window->installEventFilter(this);
    if (m_pending) {
        m_pending = false;
        m_boxCloser.stop();
        finish();
    }
}

void SessionEnd::onSignal()
{
    drainEndSignals(int(m_notifier->socket()));
    if (hasEnded())
        return;
    if (!m_form) {
        // The window is still being built, perhaps behind a box about the
        // settings file, shown now or in a moment; let the start go on, then
        // end.
        m_pending = true;
        m_boxCloser.start();
        return;
    }
    finish();
}

void SessionEnd::onCommitData(QSessionManager &manager)
{
    // Save now, while the manager may still call the logout off; a failure
    // is reported to it rather than in a box nobody will answer.
    if (m_form && !hasEnded() && !save())
        manager.cancel();
}

bool SessionEnd::eventFilter(QObject *watched, QEvent *event)
{
    // Qt closes the windows for a quit request from outside (the session
    // manager's "die"); a failed save would then hold the end up behind a
    // box. Once the window has been closed by hand the quit is Qt's own.
    if (watched == qApp && event->type() == QEvent::Quit && m_form && m_form->isVisible()) {
        if (!hasEnded())
            finish();
        return true;
    }
    // Saved in the commit request already; closing here would only ask again.
    if (watched == m_form && event->type() == QEvent::Close && qApp->isSavingSession()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool SessionEnd::save()
{
    // FormClose's save, without its box.
    std::string failure;
    try {
        m_core->saveSettings();
        return true;
    } catch (const std::exception &error) {
        failure = PanelCore::failureLine(error);
    } catch (...) {
        failure = "Unknown failure";
    }
    const QByteArray program = programFileName().toLocal8Bit();
    std::fprintf(stderr, "%s: the settings were not saved: %s\n", program.constData(),
                 failure.c_str());
    return false;
}

void SessionEnd::finish()
{
    // A quit request from outside begins the end as well as a signal does.
    markEnding();
    m_status = save() ? 0 : 1;
    // The port's lock file goes with the link, whatever happens on the way
    // out after this.
    m_core->link().close();
    m_end(m_status);
}
