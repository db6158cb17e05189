// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "tests/support/pty_peer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Settings files the tests give the program, and what restoring them sends.
// kVolume20: the design values but volume 20, in the panel's own form; a
// panel that restored it sends 0x14 first.
extern const QByteArray kVolume20;
// Every value off its design (volume 20, left and right 5, bass 3, treble
// 12, gain 2, input 2, Loudness on), one line: not the panel's own form, so
// a save keeps it as text.txt.bak first.
extern const QByteArray kLooseSettings;
// The same values as the panel writes them.
extern const QByteArray kSavedSettings;
// What restoring either of the two sends, in order; its arrival says the
// window is built.
extern const QByteArray kRestoreBytes;

// The real sonvaro program as a child process, for what only the whole
// program does. It starts in a working folder of its own with a home of its
// own, so nothing it does reaches the checkout or the user's files, beside a
// pty the test owns; neither port names anything that opens until the test
// says so. Killed when this goes out of scope, so a failing test leaves
// nothing running.
class PanelProgram
{
public:
    static constexpr int kTimeoutMs = 10000;

    // build/bin/sonvaro, as ctest names the folder; empty outside ctest.
    static QString path();
    // The panel's test build (tests/panel), which takes the SONVARO_TEST_*
    // hooks that the shipped program has no code for.
    static QString testBuildPath();

    PanelProgram();
    ~PanelProgram();
    PanelProgram(const PanelProgram &) = delete;
    PanelProgram &operator=(const PanelProgram &) = delete;

    // Empty when the program can be started.
    QString problem() const { return m_problem; }
    QString root() const { return m_dir.path(); }
    QString work() const { return m_work; }
    QString home() const { return m_home; }
    PtyPeer &peer() { return m_peer; }
    // What the next start passes on: HOME and XDG_RUNTIME_DIR are home(),
    // and none of the caller's display, platform, logging rules, state
    // folder, configuration folder, ports or session bus is left.
    QProcessEnvironment &env() { return m_env; }
    QProcess &process() { return m_process; }
    const QProcess &process() const { return m_process; }

    // From here on, start() runs testBuildPath().
    void useTestBuild();
    QString program() const { return m_program; }
    // text.txt in the working folder, where a start without options reads it.
    QString settingsPath() const;
    bool writeSettings(const QByteArray &contents);
    // The next starts run on the offscreen platform.
    void setOffscreen();

    void start(const QStringList &arguments = QStringList()) { start(arguments, m_env); }
    void start(const QStringList &arguments, const QProcessEnvironment &environment);
    // The program started and its window came up: the peer received bytes
    // that begin with `restored` (the restore's first byte unless told),
    // and the program still runs its event loop.
    bool windowCameUp(const QByteArray &restored = QByteArray(1, '\x14'));
    bool running() const { return m_process.state() == QProcess::Running; }
    // What the program wrote on stderr since it was started.
    QString err();
    // Reads stderr until it holds text, the program ended or the time is up.
    bool waitForErr(const QString &text, int timeoutMs = kTimeoutMs);
    void clearErr() { m_err.clear(); }
    // Ends a program that is still running, and waits for it. A program
    // killed, here or by anyone, cannot remove its port's lock files; they
    // are removed for it.
    void kill();

private:
    void removeLocksIfKilled();

    QTemporaryDir m_dir;
    QString m_home;
    QString m_work;
    PtyPeer m_peer;
    QProcessEnvironment m_env;
    QProcess m_process;
    QString m_program;
    qint64 m_pid = 0;
    QString m_problem;
    QByteArray m_err;
};
