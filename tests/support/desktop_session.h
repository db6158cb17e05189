// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A desktop of the test's own, as a screen-reader user has one: a private
// session bus (dbus-daemon), an X server (Xvfb, on whatever display number
// is free), the accessibility bus that at-spi-bus-launcher starts for that
// session, and a window manager (openbox) that gives the focus to new
// windows. Nothing of the caller's display, buses or home is used: every
// part runs with a home, XDG folders and a runtime folder in this session's
// temporary folder, which goes with it.
//
// Each part is a child stopped by its pid when the session ends, the window
// manager first and the session bus last; a test process that dies takes
// them with it (the parent-death signal), so no run leaves one behind.
class DesktopSession
{
public:
    static constexpr int kStartTimeoutMs = 10000;

    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // False, with problem() saying which part did not start and how to
    // supply it, when the machine lacks one.
    bool start();
    QString problem() const { return m_problem; }

    QString display() const { return m_display; }
    QString sessionBusAddress() const { return m_sessionBus; }
    QString accessibilityBusAddress() const { return m_accessibilityBus; }
    // A folder of its own in the session's temporary folder, made on first use.
    QString folder(const QString &name) const;
    // For programs on this desktop: its display and session bus, the
    // session's home and XDG folders, and none of the caller's.
    QProcessEnvironment environment() const;
    // Adds the desktop's display and session bus to another environment.
    void addDesktopTo(QProcessEnvironment &environment) const;

    // Starts a program that belongs to the session: stopped with it, and
    // with the parent-death signal set. Empty when it started, else why not.
    QString startPart(QProcess &process, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment);
    // Stops one started by startPart (SIGTERM, then SIGKILL), and waits for it.
    static void stop(QProcess &process);

    // The first line a part writes on its standard output, waiting for it
    // up to the deadline; empty when none came.
    static QString firstLine(QProcess &process, int timeoutMs);

private:
    QProcess &newPart();
    bool fail(const QString &problem);
    bool startBus();
    bool startDisplay();
    bool startAccessibilityBus();
    bool startWindowManager();

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_parts;
    QString m_problem;
    QString m_display;
    QString m_sessionBus;
    QString m_accessibilityBus;
};
