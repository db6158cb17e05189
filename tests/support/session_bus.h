// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A session bus of the test's own: a dbus-daemon started with the session
// configuration on a socket in a temporary folder, and stopped by its PID
// when this goes out of scope. Only the children the test hands address()
// to (as DBUS_SESSION_BUS_ADDRESS) and connections made to it by address
// reach it, so the user's own bus and panels are never touched.
class SessionBus
{
public:
    static constexpr int kTimeoutMs = 10000;

    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Empty when the bus runs; otherwise what to install.
    QString problem() const { return m_problem; }
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_problem;
};
