// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/sim/sim_process.h"

#include <QDir>
#include <QTest>

SimProcess::SimProcess()
{
    // Nothing the sim does should depend on, or land in, the current directory.
    m_process.setWorkingDirectory(QDir::tempPath());
}

SimProcess::~SimProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kTimeoutMs);
    }
}

QString SimProcess::program()
{
    const QString dir = qEnvironmentVariable("SONVARO_BIN_DIR");
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("sonvaro-sim"));
}

bool SimProcess::start(const QStringList &arguments)
{
    m_process.start(program(), arguments);
    if (!m_process.waitForStarted(kTimeoutMs))
        return false;
    return readLine(m_devicePath) && !m_devicePath.isEmpty();
}

bool SimProcess::readLine(QString &line)
{
    // A sim that has exited will print no more; no point in waiting it out.
    (void)QTest::qWaitFor(
        [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
        kTimeoutMs);
    if (!m_process.canReadLine())
        return false;
    line = QString::fromUtf8(m_process.readLine()).trimmed();
    return true;
}

bool SimProcess::waitForStderr(const QByteArray &text)
{
    return QTest::qWaitFor(
        [&] {
            m_stderr += m_process.readAllStandardError();
            return m_stderr.contains(text);
        },
        kTimeoutMs);
}
