// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One running sonvaro-sim, stopped when this goes out of scope so a failing
// test does not leave devices behind for the next one.
class SimProcess
{
public:
    static constexpr int kTimeoutMs = 10000;

    SimProcess();
    ~SimProcess();

    static QString program();

    // Starts the sim and waits for the device path on its first line.
    bool start(const QStringList &arguments = {});
    const QString &devicePath() const { return m_devicePath; }

    bool readLine(QString &line);
    bool waitForStderr(const QByteArray &text);
    void type(const QByteArray &text) { m_process.write(text); }

    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_devicePath;
    QByteArray m_stderr;
};
