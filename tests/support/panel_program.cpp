// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/panel_program.h"

#include "tests/support/file_contents.h"
#include "tests/support/lock_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

// Runs the panel as a child process inside a temporary folder and watches it through its stderr
// and a pty. The constructor prepares folders and environment, and notes in m_problem what stands
// in the way; start() then launches whichever program was chosen last. Output gathers in m_err
// until the next start. Lock files are cleared on two paths, when the process reports its end and
// in kill(), and m_pid ties them to the right process.
const QByteArray kVolume20 = "20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0";
const QByteArray kLooseSettings("20 5 5 3 12 2 0 1 0 1");
const QByteArray kSavedSettings("20\r\n5\r\n5\r\n3\r\n12\r\n2\r\n0\r\n1\r\n0\r\n1");
const QByteArray kRestoreBytes("\x14\x85\xA5\x6B\x73\x54\x55\x51");

QString PanelProgram::path()
{
    const QString dir = qEnvironmentVariable("SONVARO_BIN_DIR");
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("sonvaro"));
}

QString PanelProgram::testBuildPath()
{
    const QString dir = qEnvironmentVariable("SONVARO_TEST_BIN_DIR");
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("sonvaro"));
}

PanelProgram::PanelProgram()
    : m_home(m_dir.filePath(QStringLiteral("home")))
    , m_work(m_dir.filePath(QStringLiteral("work")))
{
    // The home doubles as XDG_RUNTIME_DIR, which must be the user's alone.
    if (!m_dir.isValid() || !QDir().mkpath(m_home) || !QDir().mkpath(m_work)
        || !QFile::setPermissions(m_home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        m_problem = QStringLiteral("no temporary folder");
    else if (!m_peer.isValid())
        m_problem = QStringLiteral("no pty (/dev/ptmx)");
    // Tested apart from the chain above, so this reason replaces an earlier one.
    if (path().isEmpty())
        m_problem = QStringLiteral("SONVARO_BIN_DIR is not set; run the test through ctest");
    m_program = path();
    m_process.setProgram(m_program);
    m_process.setWorkingDirectory(m_work);

    m_env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_STATE_HOME", "XDG_CONFIG_HOME",
          "SONVARO_COM1", "SONVARO_COM2", "QT_LOGGING_RULES", "DBUS_SESSION_BUS_ADDRESS"})
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("HOME"), m_home);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home);
    // Both names lie in the temporary folder, where nothing is created under them, so a start
    // cannot reach a real serial port by default.
    m_env.insert(QStringLiteral("SONVARO_COM1"), m_dir.filePath(QStringLiteral("no-port-1")));
    m_env.insert(QStringLiteral("SONVARO_COM2"), m_dir.filePath(QStringLiteral("no-port-2")));

    // Kept here because QProcess no longer gives the process id once the program has ended, which
    // is when the locks are looked for.
    QObject::connect(&m_process, &QProcess::started, [this] { m_pid = m_process.processId(); });
    QObject::connect(&m_process, &QProcess::finished, [this] { removeLocksIfKilled(); });
}

PanelProgram::~PanelProgram()
{
    // Must come before the members are destroyed: the finished handler uses m_process and m_pid.
    kill();
}

void PanelProgram::useTestBuild()
{
    m_program = testBuildPath();
    m_process.setProgram(m_program);
    if (m_program.isEmpty())
        m_problem = QStringLiteral("SONVARO_TEST_BIN_DIR is not set; run the test through ctest");
}

QString PanelProgram::settingsPath() const
{
    return QDir(m_work).filePath(QStringLiteral("text.txt"));
}

bool PanelProgram::writeSettings(const QByteArray &contents)
{
    return writeFile(settingsPath(), contents);
}

void PanelProgram::setOffscreen()
{
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void PanelProgram::start(const QStringList &arguments, const QProcessEnvironment &environment)
{
    m_err.clear();
    m_process.setProcessEnvironment(environment);
    m_process.setArguments(arguments);
    m_process.start();
}

bool PanelProgram::windowCameUp(const QByteArray &restored)
{
    // A program that cannot be started fails here, without waiting for bytes on the pty.
    if (!m_process.waitForStarted(kTimeoutMs))
        return false;
    // If time runs out with fewer bytes than asked for, startsWith() fails, so a partial restore
    // does not count.
    const QByteArray sent = m_peer.readAtLeast(int(restored.size()), kTimeoutMs);
    return sent.startsWith(restored) && running();
}

QString PanelProgram::err()
{
    // Reading takes the bytes out of QProcess, so they are added to what came before; waitForErr()
    // can then find text that arrived in pieces.
    m_err += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_err);
}

bool PanelProgram::waitForErr(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Waiting in slices of 20 ms lets the deadline and the process state be checked again even
    // when nothing is written.
    while (!err().contains(text) && !deadline.hasExpired()
           && m_process.state() != QProcess::NotRunning)
        m_process.waitForReadyRead(20);
    // Looks once more, for output that came in during the last wait or just before the program
    // ended.
    return err().contains(text);
}

void PanelProgram::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kTimeoutMs);
    }
    // Often the finished handler has already done this during the wait; m_pid is then 0 and the
    // call does nothing.
    removeLocksIfKilled();
}

void PanelProgram::removeLocksIfKilled()
{
    // A program that ended by itself removed its own; one that is still
    // running holds them.
    if (m_pid <= 0 || m_process.state() != QProcess::NotRunning
        || m_process.exitStatus() != QProcess::CrashExit)
        return;
    // QProcess reports an end by a signal as CrashExit, so this is reached for kills from outside
    // as well.
    removeLocksOf(m_pid);
    m_pid = 0;
}
