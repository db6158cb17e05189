// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Sharing the line with other serial programs through their lock files: a
// lock in any form in use keeps the panel out while its program lives and
// is left exactly as it was; a dead program's lock is taken over; the
// panel's own locks go when it lets go, and other programs read them. The
// other programs are separate processes: port-holder, and minicom itself.

#include "link/tafcomport.h"
#include "sim/pty_pair.h"
#include "tests/support/desktop_session.h"
#include "tests/support/link_open.h"
#include "tests/support/lock_files.h"
#include "tests/support/panel_program.h"
#include "tests/support/port_holder.h"
#include "tests/support/pty_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <string>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Which name another program gave its lock: after the path the panel was
// given (the test's link), after the device it leads to (minicom on
// /dev/pts/N: "LCK..pts_N"), or after that device's last part (cu: "LCK..N").
enum class LockName { Path, Device, DeviceLastPart };

namespace {

// The first line of a lock in QLockFile's form.
qint64 lockOwner(const QString &path)
{
    const QByteArray contents = lockContents(path);
    return contents.left(contents.indexOf('\n')).trimmed().toLongLong();
}

// A serial program (minicom, picocom, a Qt tool) on a terminal of the
// test's own, as a user would run it; killed when this goes out of scope.
class TerminalProgram
{
public:
    static QString find(const QString &name)
    {
        return name.startsWith(QLatin1Char('/')) ? name : QStandardPaths::findExecutable(name);
    }

    ~TerminalProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // A killed minicom leaves its lock.
        removeLocksOf(m_pid);
    }

    bool start(const QString &device)
    {
        return start(QStringLiteral("minicom"), {QStringLiteral("-D"), device});
    }

    bool start(const QString &program, const QStringList &arguments)
    {
        std::string error;
        if (!m_home.isValid() || !m_terminal.open(error))
            return false;
        const winsize size{24, 80, 0, 0};
        ::ioctl(m_terminal.slaveFd(), TIOCSWINSZ, &size);
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("TERM"), QStringLiteral("vt100"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(m_home.path());
        const int terminal = m_terminal.slaveFd();
        // The terminal becomes minicom's own, as in a terminal window.
        m_process.setChildProcessModifier([terminal] {
            ::setsid();
            ::ioctl(terminal, TIOCSCTTY, 0);
            ::dup2(terminal, STDIN_FILENO);
            ::dup2(terminal, STDOUT_FILENO);
            ::dup2(terminal, STDERR_FILENO);
        });
        m_process.start(find(program), arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        m_pid = m_process.processId();
        return true;
    }

    // Reads the program's screen until text shows or the time is up.
    bool waitForScreen(const QByteArray &text, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_screen.contains(text) && !deadline.hasExpired()) {
            char buf[4096];
            const ssize_t got = ::read(m_terminal.masterFd(), buf, sizeof buf);
            if (got > 0)
                m_screen.append(buf, got);
            else
                QThread::msleep(10);
        }
        return m_screen.contains(text);
    }

    bool waitForEnd() { return m_process.waitForFinished(5000); }
    void terminate() { ::kill(pid_t(m_pid), SIGTERM); }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_pid; }
    QByteArray screen() const { return m_screen; }

private:
    QTemporaryDir m_home;
    PtyPair m_terminal;
    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_screen;
};

// The two locks the real panel holds on the test's link to its pty: one
// named after the link, one after the pty.
QStringList ownLocks(PanelProgram &panel)
{
    return {lockFilePath(panel.peer().devicePath()), lockFilePath(panel.peer().ptyPath())};
}

// Starts the real panel on the test's link to its pty, with settings whose
// restore sends kRestoreBytes: once they came, the window is built and the
// port held. The platform is the caller's to set.
bool startHoldingThePort(PanelProgram &panel)
{
    if (!panel.writeSettings(kLooseSettings))
        return false;
    panel.env().insert(QStringLiteral("SONVARO_COM2"), panel.peer().devicePath());
    panel.start();
    return panel.windowCameUp(kRestoreBytes);
}

}  // namespace

class TestPortLocks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void foreignLocks_data();
    void foreignLocks();
    void ownLocksGoAtTheEndAndForeignOnesStay();
    void ownLocksGoWhenTheDisplayGoes();
    void killedPanelsLocksAreRemovedForIt();
    void otherProgramsRefuseThePortThePanelHolds_data();
    void otherProgramsRefuseThePortThePanelHolds();
    void panelRefusesThePortMinicomHolds();

private:
    std::unique_ptr<PtyPeer> m_peer;
    QStringList m_locksToRemove;
};

void TestPortLocks::init()
{
    if (lockFolder().isEmpty())
        QSKIP("no writable lock folder (/var/lock); run as a user who may write there");
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY2(m_peer->isValid(), "openpty failed; the tests need /dev/ptmx");
    qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
}

void TestPortLocks::cleanup()
{
    // A dead holder's lock the panel did not take over.
    for (const QString &path : std::as_const(m_locksToRemove))
        QFile::remove(path);
    m_locksToRemove.clear();
    m_peer.reset();
}

void TestPortLocks::foreignLocks_data()
{
    QTest::addColumn<PortHolder::Form>("form");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<LockName>("lockName");
    // The refusal's reason (%pid the holder's, %lock the lock's path), or
    // empty when the lock is taken over.
    QTest::addColumn<QString>("reason");

    const struct
    {
        const char *name;
        PortHolder::Form form;
    } forms[] = {
        {"QLockFile lines", PortHolder::Form::Qt},
        {"ten-column pid", PortHolder::Form::Ascii},
        // The lock says "minicom"; the kernel's name for the process counts.
        {"ten-column pid with program and user", PortHolder::Form::AsciiWords},
        {"binary pid", PortHolder::Form::Binary},
    };
    for (const auto &form : forms) {
        for (const LockName lockName : {LockName::Path, LockName::Device}) {
            const char *named = lockName == LockName::Device ? "named after the device"
                                                             : "named after the path";
            QTest::addRow("%s, %s, holder alive: refused", form.name, named)
                << form.form << true << lockName
                << QStringLiteral("locked by process %pid (port-holder), lock file %lock");
            QTest::addRow("%s, %s, holder gone: taken over", form.name, named)
                << form.form << false << lockName << QString();
        }
    }
    QTest::addRow("ten-column pid named as cu names a pty, holder alive: refused")
        << PortHolder::Form::Ascii << true << LockName::DeviceLastPart
        << QStringLiteral("locked by process %pid (port-holder), lock file %lock");
    QTest::addRow("ten-column pid named as cu names a pty, holder gone: removed")
        << PortHolder::Form::Ascii << false << LockName::DeviceLastPart << QString();
    // Nobody can tell whether its program lives, so it stays another's.
    QTest::addRow("lock in no known form, holder gone: refused")
        << PortHolder::Form::Junk << false << LockName::Path
        << QStringLiteral("locked by another program (lock file %lock in an unknown form)");
}

void TestPortLocks::foreignLocks()
{
    QFETCH(PortHolder::Form, form);
    QFETCH(bool, alive);
    QFETCH(LockName, lockName);
    QFETCH(QString, reason);

    const QString device = m_peer->devicePath();
    const QString name = lockName == LockName::Path ? lockFileName(m_peer->devicePath())
                         : lockName == LockName::Device
                             ? lockFileName(m_peer->ptyPath())
                             : QLatin1String("LCK..") + QFileInfo(m_peer->ptyPath()).fileName();
    PortHolder holder;
    QVERIFY2(holder.holdLock(name, form, !alive), qPrintable(holder.problem()));
    const QString lockPath = holder.lockFile();
    m_locksToRemove.append(lockPath);
    const QByteArray foreign = lockContents(lockPath);
    QVERIFY(!foreign.isEmpty());

    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    const OpenOutcome outcome = openHere(link);
    if (!reason.isEmpty()) {
        reason.replace(QLatin1String("%pid"), QString::number(holder.pid()))
            .replace(QLatin1String("%lock"), lockPath);
        QCOMPARE(outcome.failure, QStringLiteral("Can't open device COM2"));
        QCOMPARE(outcome.stderrText,
                 QStringLiteral("sonvaro: cannot open COM2 (%1): %2\n").arg(device, reason));
        QVERIFY(!link.isOpen());
        // Byte for byte the holder's still, and only the holder removes it.
        QCOMPARE(lockContents(lockPath), foreign);
        if (alive) {
            holder.release();
            QVERIFY(!QFile::exists(lockPath));
        }
        return;
    }

    QCOMPARE(outcome.failure, QString());
    QCOMPARE(outcome.stderrText, QString());
    QVERIFY(link.isOpen());
    if (lockName == LockName::DeviceLastPart) {
        // Removed as a dead program's; the panel writes no lock of that name.
        QVERIFY(!QFile::exists(lockPath));
        return;
    }
    // The dead program's lock is the panel's now, in the form every one of
    // them reads, and goes with the port.
    QCOMPARE(lockOwner(lockPath), QCoreApplication::applicationPid());
    link.close();
    QVERIFY(!QFile::exists(lockPath));
}

// The real program: its locks, under the path it was given and under the
// device's own name, carry its pid while it runs and are gone once it has
// ended; a live program's lock that kept it out is still there, unchanged,
// after it has ended.
void TestPortLocks::ownLocksGoAtTheEndAndForeignOnesStay()
{
    PanelProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    panel.setOffscreen();
    const QStringList own = ownLocks(panel);
    QVERIFY(startHoldingThePort(panel));
    for (const QString &path : own)
        QCOMPARE(lockOwner(path), panel.process().processId());
    // The end of a session: the panel ends by itself and lets go.
    QVERIFY(::kill(pid_t(panel.process().processId()), SIGTERM) == 0);
    QVERIFY(panel.process().waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    for (const QString &path : own)
        QVERIFY2(!QFile::exists(path), qPrintable(path));

    PortHolder holder;
    QVERIFY2(holder.holdLock(lockFileName(panel.peer().ptyPath()), PortHolder::Form::AsciiWords),
             qPrintable(holder.problem()));
    const QByteArray foreign = lockContents(holder.lockFile());
    panel.start();
    QVERIFY(panel.process().waitForStarted(PanelProgram::kTimeoutMs));
    QDeadlineTimer deadline(PanelProgram::kTimeoutMs);
    QByteArray err;
    while (!err.contains("locked by process") && !deadline.hasExpired()) {
        panel.process().waitForReadyRead(50);
        err += panel.process().readAllStandardError();
    }
    // Only the first line: the offscreen platform has its own words to say.
    QCOMPARE(
        QString::fromLocal8Bit(err.left(err.indexOf('\n') + 1)),
        QStringLiteral(
            "sonvaro: cannot open COM2 (%1): locked by process %2 (port-holder), lock file %3\n")
            .arg(panel.peer().devicePath())
            .arg(holder.pid())
            .arg(holder.lockFile()));
    // The start's failure box is up; ending the panel there leaves the lock.
    QVERIFY(::kill(pid_t(panel.process().processId()), SIGTERM) == 0);
    QVERIFY(panel.process().waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(lockContents(holder.lockFile()), foreign);
    QVERIFY(!QFile::exists(own.first()));
}

// A logout may take the X server away before any signal comes; Qt then ends
// the program at once through exit(), from inside its event loop, and no
// window or link is destroyed. The port's locks must go all the same.
void TestPortLocks::ownLocksGoWhenTheDisplayGoes()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed; scripts/test installs it (apt-get install xvfb)");
    QProcess display;
    display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY2(display.waitForStarted(PanelProgram::kTimeoutMs), "Xvfb did not start");
    const QString number = DesktopSession::firstLine(display, PanelProgram::kTimeoutMs).trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb did not say its display");

    PanelProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    panel.env().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    panel.env().insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
    // Under AddressSanitizer: libxkbcommon-x11 gives strndup() a buffer
    // without a terminating zero, which C allows and strict_string_checks
    // does not; and an end through exit() leaves every live object behind,
    // which the leak check would count as leaks.
    const QString asan = panel.env().value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        panel.env().insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + QStringLiteral(":strict_string_checks=0:detect_leaks=0"));
    const QStringList own = ownLocks(panel);
    QVERIFY(startHoldingThePort(panel));
    for (const QString &path : own)
        QCOMPARE(lockOwner(path), panel.process().processId());

    // Should they stay, the test must not leave them either.
    m_locksToRemove << own;
    DesktopSession::stop(display);
    QVERIFY(panel.process().waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    for (const QString &path : own)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
}

// What the suite does for a panel it kills: a killed program cannot remove
// its locks, and a test must not leave them in the system's lock folder.
void TestPortLocks::killedPanelsLocksAreRemovedForIt()
{
    PortHolder holder;
    QStringList own;
    {
        PanelProgram panel;
        QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
        panel.setOffscreen();
        own = ownLocks(panel);
        // Another program's lock on a device of the test's, which must stay.
        QVERIFY2(holder.holdLock(lockFileName(m_peer->devicePath()), PortHolder::Form::Qt),
                 qPrintable(holder.problem()));
        QVERIFY(startHoldingThePort(panel));
        for (const QString &path : own)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        panel.kill();
        QCOMPARE(panel.process().exitStatus(), QProcess::CrashExit);
        for (const QString &path : own)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
    }
    QCOMPARE(lockOwner(holder.lockFile()), holder.pid());
}

void TestPortLocks::otherProgramsRefuseThePortThePanelHolds_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");  // @: the device
    QTest::addColumn<QByteArray>("refusal");     // @: the device
    QTest::addColumn<QByteArray>("welcome");

    // Unprivileged, each is turned away by exclusive mode before it looks
    // at any lock; root passes that, so what stops it is the lock.
    const bool root = ::geteuid() == 0;
    QTest::addRow("minicom reads the lock file")
        << "minicom" << QStringList{"-D", "@"}
        << QByteArray(root ? "Device @ is locked." : "Device or resource busy")
        << QByteArray("Welcome to minicom");
    QTest::addRow("picocom tries flock()")
        << "picocom" << QStringList{"@"}
        << QByteArray(root ? "cannot lock @: Resource temporarily unavailable"
                           : "Device or resource busy")
        << QByteArray("Terminal ready");
    QTest::addRow("a Qt tool reads the lock file")
        << QStringLiteral(QT_SERIAL_OPEN) << QStringList{"@"} << QByteArray("refused: ")
        << QByteArray("opened");
}

void TestPortLocks::otherProgramsRefuseThePortThePanelHolds()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, refusal);
    QFETCH(QByteArray, welcome);
    if (TerminalProgram::find(program).isEmpty())
        QSKIP(qPrintable(program
                         + QStringLiteral(" is not installed; scripts/test installs it "
                                          "(apt-get install ")
                         + program + QLatin1Char(')')));
    // Each is given the pty's own name, as a user would give it the
    // device's, not the test's link that the panel opened.
    arguments.replaceInStrings(QStringLiteral("@"), m_peer->ptyPath());
    refusal.replace('@', m_peer->ptyPath().toLocal8Bit());
    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    link.open();
    TerminalProgram other;
    QVERIFY(other.start(program, arguments));
    QVERIFY2(other.waitForScreen(refusal), other.screen().constData());
    QVERIFY(other.waitForEnd());
    QVERIFY(link.isOpen());
    QCOMPARE(lockOwner(lockFilePath(m_peer->ptyPath())), QCoreApplication::applicationPid());

    // Once the panel lets go, the other program gets the port.
    link.close();
    TerminalProgram after;
    QVERIFY(after.start(program, arguments));
    QVERIFY2(after.waitForScreen(welcome), after.screen().constData());
}

void TestPortLocks::panelRefusesThePortMinicomHolds()
{
    if (TerminalProgram::find(QStringLiteral("minicom")).isEmpty())
        QSKIP("minicom is not installed; scripts/test installs it (apt-get install minicom)");
    TerminalProgram minicom;
    QVERIFY(minicom.start(m_peer->ptyPath()));
    QVERIFY2(minicom.waitForScreen("Welcome to minicom"), minicom.screen().constData());
    const QString lockPath = lockFilePath(m_peer->ptyPath());
    const QByteArray minicomsLock = lockContents(lockPath);
    QCOMPARE(lockOwner(lockPath), minicom.pid());

    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    const OpenOutcome outcome = openHere(link);
    QCOMPARE(outcome.failure, QStringLiteral("Can't open device COM2"));
    QCOMPARE(outcome.stderrText,
             QStringLiteral(
                 "sonvaro: cannot open COM2 (%1): locked by process %2 (minicom), lock file %3\n")
                 .arg(m_peer->devicePath())
                 .arg(minicom.pid())
                 .arg(lockPath));
    QCOMPARE(lockContents(lockPath), minicomsLock);
    QVERIFY(minicom.running());

    // minicom quits and removes its lock; then the port is the panel's.
    minicom.terminate();
    QVERIFY(minicom.waitForEnd());
    QVERIFY(!QFile::exists(lockPath));
    QCOMPARE(openHere(link).failure, QString());
    QVERIFY(link.isOpen());
}

QTEST_GUILESS_MAIN(TestPortLocks)
#include "tst_port_locks.moc"
