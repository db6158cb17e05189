// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/desktop_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <csignal>

#include <sys/prctl.h>

namespace {

// An absolute path, because findExecutable() searches PATH and a libexec folder is not normally on
// it.
const char *const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";

// What the session's parts must not take from the caller: they would find
// the caller's desktop, buses and home through these.
const char *const kCallerVariables[] = {
    "DISPLAY",         "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
    "XAUTHORITY",      "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",          "XDG_CACHE_HOME",
    "XDG_DATA_HOME",   "XDG_STATE_HOME",  "XDG_SESSION_TYPE",         "QT_QPA_PLATFORM",
    "SESSION_MANAGER",
};

QString missing(const QString &program, const QString &package)
{
    return QStringLiteral("%1 is not installed; install the package %2 (scripts/test does)")
        .arg(program, package);
}

// One step of a polling loop. Handling events lets QProcess notice that a child has exited;
// without that, the state() checks in the loops would go on seeing Running until the deadline.
void waitABit()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
}

}  // namespace

DesktopSession::DesktopSession() = default;

// m_parts is in start order, so the reverse walk stops dependants first, and stop() waits for one
// before the next is signalled. m_dir is declared before m_parts and so is destroyed after it: the
// folder goes once the processes are done with it.
DesktopSession::~DesktopSession()
{
    // The window manager and the accessibility bus first, so none of them
    // sees its display or session bus vanish and lingers to report it.
    for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it)
        stop(**it);
}

QString DesktopSession::folder(const QString &name) const
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(path);
    return path;
}

// Inserts both values unconditionally, unlike environment(), so call it after start() has
// succeeded; earlier it would set empty strings.
void DesktopSession::addDesktopTo(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
}

// Built afresh on each call, so its content grows as start() proceeds: dbus-daemon gets neither
// address, Xvfb gets the bus, and the later parts get both. The caller's variables are removed
// first because several of the same names are then inserted with the session's values.
QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : kCallerVariables)
        env.remove(QString::fromLatin1(name));
    const QString home = folder(QStringLiteral("home"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("home/.cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("home/.local/share")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), folder(QStringLiteral("home/.local/state")));
    // Only the path is named here; start() creates this folder and narrows its permissions before
    // any part runs.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    // GLib programs would otherwise keep their settings in dconf's files.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // An empty value means that part is not up yet. The variable then stays unset, rather than
    // being set to an empty address.
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), m_display);
    if (!m_sessionBus.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionBus);
    return env;
}

QString DesktopSession::startPart(QProcess &process, const QString &program,
                                  const QStringList &arguments,
                                  const QProcessEnvironment &environment)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir.path());
    // A part that reads its standard input gets end of file at once instead of waiting on a pipe.
    process.setStandardInputFile(QProcess::nullDevice());
    // A test that crashes or is killed by ctest's timeout must not leave a
    // display or bus running.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Linux ties the parent-death signal to the thread that forks, not to the whole process, so
    // call this from a thread that outlives the part.
    process.start();
    // Success means only that the program was executed. Whether it is ready to serve is for the
    // caller to find out.
    if (!process.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
    return QString();
}

void DesktopSession::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // At worst this takes about six seconds: three for the part to end by itself and three after
    // the kill.
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString DesktopSession::firstLine(QProcess &process, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Waits in slices of 50 ms, so that the deadline and an early exit are both noticed.
    // canReadLine() needs a complete line, so text without a newline does not count.
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(50);
    // Checked again because a part may write its line and exit at once; the buffered line is still
    // returned. A blank line gives the same empty result as no line.
    return process.canReadLine() ? QString::fromLocal8Bit(process.readLine()).trimmed() : QString();
}

// The vector holds pointers, so references handed out earlier stay valid when it grows. The part
// is registered before it starts, which lets the destructor stop it even if its step fails later.
QProcess &DesktopSession::newPart()
{
    m_parts.push_back(std::make_unique<QProcess>());
    return *m_parts.back();
}

bool DesktopSession::fail(const QString &problem)
{
    m_problem = problem;
    return false;
}

bool DesktopSession::start()
{
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // The runtime folder must be the user's alone, or the parts refuse it.
    const QString runtime = folder(QStringLiteral("runtime"));
    if (!QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("cannot make the runtime folder private"));
    return startBus() && startDisplay() && startAccessibilityBus() && startWindowManager();
}

bool DesktopSession::startBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return fail(missing(QStringLiteral("dbus-daemon"), QStringLiteral("dbus")));
    QProcess &bus = newPart();
    // Its socket in our own folder, where nobody else's bus can be.
    const QString address = QStringLiteral("unix:dir=") + folder(QStringLiteral("bus"));
    // --nofork keeps the daemon our direct child, so stop() reaches it. With unix:dir= the daemon
    // picks the socket's name itself, so the usable address is known only from the line it prints
    // on descriptor 1, its standard output.
    const QString problem =
        startPart(bus, program,
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")},
                  environment());
    if (!problem.isEmpty())
        return fail(problem);
    m_sessionBus = firstLine(bus, kStartTimeoutMs);
    if (m_sessionBus.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave no address: %1")
                        .arg(QString::fromLocal8Bit(bus.readAllStandardError())));
    return true;
}

bool DesktopSession::startDisplay()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return fail(missing(QStringLiteral("Xvfb"), QStringLiteral("xvfb")));
    QProcess &server = newPart();
    // -displayfd: the server takes the first free display number and says
    // which, so runs beside each other (and beside real displays) never meet.
    const QString problem =
        startPart(server, program,
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1280x1024x24")},
                  environment());
    if (!problem.isEmpty())
        return fail(problem);
    const QString number = firstLine(server, kStartTimeoutMs);
    bool ok = false;
    // Only the flag matters: it rejects both a timeout, which gives an empty string, and output
    // that is not a number. A line "99" passes and becomes the display ":99".
    number.toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("Xvfb did not start: %1")
                        .arg(QString::fromLocal8Bit(server.readAllStandardError()).trimmed()));
    m_display = QLatin1Char(':') + number;
    return true;
}

bool DesktopSession::startAccessibilityBus()
{
    if (!QFileInfo(QString::fromLatin1(kBusLauncher)).isExecutable())
        return fail(missing(QString::fromLatin1(kBusLauncher), QStringLiteral("at-spi2-core")));
    QProcess &launcher = newPart();
    // Nothing reads its output, but standard error stays a pipe for the failure message below.
    launcher.setStandardOutputFile(QProcess::nullDevice());
    const QString problem = startPart(launcher, QString::fromLatin1(kBusLauncher),
                                      {QStringLiteral("--launch-immediately")}, environment());
    if (!problem.isEmpty())
        return fail(problem);

    // Asked only once the launcher owns its name: asking earlier would have
    // the session bus start a second launcher of its own.
    const QString connectionName = QUuid::createUuid().toString();
    QString address;
    {
        // A connection of its own by address, since QDBusConnection::sessionBus() would follow the
        // test process's environment to the caller's bus. The inner block ends this object's life
        // before disconnectFromBus(), because a connection closes only when its last reference is
        // gone.
        QDBusConnection session = QDBusConnection::connectToBus(m_sessionBus, connectionName);
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired() && launcher.state() == QProcess::Running) {
            // interface() is null when the connection failed, and the loop then just runs until
            // the deadline or the launcher's exit.
            if (session.interface()
                && session.interface()
                       ->isServiceRegistered(QStringLiteral("org.a11y.Bus"))
                       .value()) {
                const QDBusReply<QString> reply = session.call(QDBusMessage::createMethodCall(
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
                if (reply.isValid())
                    address = reply.value();
                // The question is put once: an error reply leaves the address empty, which is
                // reported as a failure below.
                break;
            }
            waitABit();
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    if (address.isEmpty())
        return fail(QStringLiteral("at-spi-bus-launcher gave no accessibility bus: %1")
                        .arg(QString::fromLocal8Bit(launcher.readAllStandardError()).trimmed()));
    m_accessibilityBus = address;
    return true;
}

bool DesktopSession::startWindowManager()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty())
        return fail(missing(QStringLiteral("openbox"), QStringLiteral("openbox")));
    QProcess &manager = newPart();
    manager.setStandardOutputFile(QProcess::nullDevice());
    manager.setStandardErrorFile(QProcess::nullDevice());
    // Openbox runs its start-up command once it manages the screen: the
    // file it makes is the sign that new windows will be given the focus.
    const QString ready = m_dir.filePath(QStringLiteral("window-manager-ready"));
    const QString problem = startPart(manager, program,
                                      {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                       QStringLiteral("touch '%1'").arg(ready)},
                                      environment());
    if (!problem.isEmpty())
        return fail(problem);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Gives up early when openbox exits, rather than waiting out the full ten seconds.
    while (!QFileInfo::exists(ready) && !deadline.hasExpired()
           && manager.state() == QProcess::Running)
        waitABit();
    // The file decides, not the reason the loop ended, so a file that appears during the last
    // pause still counts.
    if (!QFileInfo::exists(ready))
        return fail(QStringLiteral("openbox did not start on %1").arg(m_display));
    return true;
}
