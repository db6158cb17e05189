// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/session_bus.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

// Starts a private dbus-daemon on a socket in the temporary folder and reads back the address it
// prints. A step that fails leaves its reason in m_problem and ends the constructor, so callers
// check problem() before they use address(). The destructor ends the process before the members
// go, and m_dir, declared before m_daemon, is removed after it.
SessionBus::SessionBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon is missing; install the Debian package dbus-daemon "
                                   "(scripts/test does)");
        return;
    }
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    m_daemon.setProgram(daemon);
    // With --nofork the daemon stays the direct child of m_daemon, so terminate() and kill() reach
    // it.
    m_daemon.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
         QStringLiteral("--print-address=1"),
         QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(kTimeoutMs)) {
        m_problem = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    const QDeadlineTimer deadline(kTimeoutMs);
    // Waits for a whole line, as one read may bring just part of the address. A daemon that exits
    // ends the wait early.
    while (!m_daemon.canReadLine() && !deadline.hasExpired()
           && m_daemon.state() == QProcess::Running)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_problem = QStringLiteral("dbus-daemon printed no address: ")
                    + QString::fromLocal8Bit(m_daemon.readAllStandardError());
}

SessionBus::~SessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(kTimeoutMs)) {
            m_daemon.kill();
            m_daemon.waitForFinished(kTimeoutMs);
        }
    }
}
