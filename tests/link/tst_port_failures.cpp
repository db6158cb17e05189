// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Why a port cannot be opened: the box text stays the panel's own, and one
// line on stderr names the port, the device and the system's reason. The
// other program on the device is a separate process (port-holder).

#include "link/tafcomport.h"
#include "tests/support/link_open.h"
#include "tests/support/lock_files.h"
#include "tests/support/port_holder.h"
#include "tests/support/pty_peer.h"
#include "tests/support/stderr_capture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Cause { Missing, NoPermission, LockFile, Flock, Exclusive };

// The part of the convention another program holds, for the causes that
// are one.
std::optional<PortHolder::Hold> heldPart(Cause cause)
{
    switch (cause) {
    case Cause::LockFile: return PortHolder::Hold::LockFileOnly;
    case Cause::Flock: return PortHolder::Hold::FlockOnly;
    case Cause::Exclusive: return PortHolder::Hold::ExclusiveOnly;
    case Cause::Missing:
    case Cause::NoPermission: break;
    }
    return std::nullopt;
}

// Root may open any device, so the panel's link runs in a child that has
// dropped to user "nobody".
OpenOutcome openUnprivileged(const QString &device)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SONVARO_COM2"), device);
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(OPEN_AS_NOBODY), QStringList());
    if (!child.waitForFinished(10000))
        child.kill();
    child.waitForFinished(5000);
    return {QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(child.readAllStandardError())};
}

}  // namespace

class TestPortFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void refusedOpens_data();
    void refusedOpens();
    void openPortIsHeldAllThreeWays();
    void returningDeviceIsRetriedAndEachCauseSaidOnce();

private:
    std::unique_ptr<PtyPeer> m_peer;
};

void TestPortFailures::init()
{
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY2(m_peer->isValid(), "openpty failed; the tests need /dev/ptmx");
    qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
}

void TestPortFailures::refusedOpens_data()
{
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<QString>("failure");
    // %pid: the holder's process id, %lock: its lock file
    QTest::addColumn<QString>("reason");

    QTest::addRow("missing device") << Cause::Missing << "Invalid port number (COM2)"
                                    << "No such file or directory";
    QTest::addRow("no permission for an unprivileged user")
        << Cause::NoPermission << "Can't open device COM2"
        << "Permission denied; join the \"dialout\" group (sudo usermod -aG dialout \"$USER\") "
           "and log in again";
    QTest::addRow("lock file of another process")
        << Cause::LockFile << "Can't open device COM2"
        << "locked by process %pid (port-holder), lock file %lock";
    QTest::addRow("flock of another process")
        << Cause::Flock << "Can't open device COM2"
        << "locked by process %pid (port-holder) with flock()";
    QTest::addRow("exclusive mode set by another process")
        << Cause::Exclusive << "Can't open device COM2"
        << "Device or resource busy (another program has it in exclusive mode)";
}

void TestPortFailures::refusedOpens()
{
    QFETCH(Cause, cause);
    QFETCH(QString, failure);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QString device = m_peer->devicePath();
    if (cause == Cause::Missing) {
        device = dir.filePath(QStringLiteral("gone"));
        qputenv("SONVARO_COM2", device.toLocal8Bit());
    }

    PortHolder holder;
    if (const std::optional<PortHolder::Hold> part = heldPart(cause)) {
        QVERIFY2(holder.hold(device, *part), qPrintable(holder.problem()));
        reason.replace(QLatin1String("%pid"), QString::number(holder.pid()))
            .replace(QLatin1String("%lock"), holder.lockFile());
    }

    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    OpenOutcome outcome;
    if (cause == Cause::NoPermission && ::geteuid() == 0) {
        outcome = openUnprivileged(device);
    } else if (cause == Cause::NoPermission) {
        // Our own pty: without any permission bits its owner is refused too.
        const QByteArray path = QFile::encodeName(device);
        struct stat st
        {
        };
        QVERIFY(::stat(path.constData(), &st) == 0);
        QVERIFY(::chmod(path.constData(), 0) == 0);
        outcome = openHere(link);
        ::chmod(path.constData(), st.st_mode & 07777);
    } else {
        outcome = openHere(link);
    }

    QCOMPARE(outcome.failure, failure);
    QCOMPARE(outcome.stderrText,
             QStringLiteral("sonvaro: cannot open COM2 (%1): %2\n").arg(device, reason));
    QVERIFY(!link.isOpen());
    // No lock of the panel's under the device's own name outlives the try
    // (a dead stranger's from an earlier holder of the pty's number may).
    const QByteArray aliasLock = lockContents(lockFilePath(m_peer->ptyPath()));
    QVERIFY(aliasLock.left(aliasLock.indexOf('\n')).toLongLong()
            != QCoreApplication::applicationPid());

    // Nothing of the failed attempt stays behind: once the other program
    // lets go, the port opens.
    holder.release();
    if (cause != Cause::Missing) {
        QCOMPARE(openHere(link).failure, QString());
        QVERIFY(link.isOpen());
    }
}

void TestPortFailures::openPortIsHeldAllThreeWays()
{
    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    link.open();
    const QByteArray path = QFile::encodeName(m_peer->devicePath());
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Unprivileged, the kernel itself turns a second open away: that
        // is exclusive mode at work.
        QCOMPARE(errno, EBUSY);
    } else {
        int exclusive = 0;
        QVERIFY(::ioctl(fd, TIOCGEXCL, &exclusive) == 0);
        QCOMPARE(exclusive, 1);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        ::close(fd);
    }

    PortHolder holder;
    QVERIFY(!holder.hold(m_peer->devicePath(), PortHolder::Hold::LockFileOnly));

    // Closing gives all three back.
    link.close();
    PortHolder after;
    QVERIFY2(after.hold(m_peer->devicePath()), qPrintable(after.problem()));
}

// An adapter plugged in again while another program has it: tried again
// until it opens, with one stderr line for each reason it would not.
void TestPortFailures::returningDeviceIsRetriedAndEachCauseSaidOnce()
{
    if (lockFolder().isEmpty())
        QSKIP("no writable lock folder (/var/lock); run as a user who may write there");
    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    // Short, so that several tries come and go in a moment.
    constexpr int kRetryMs = 50;
    link.setReturnRetryMs(kRetryMs);
    link.open();
    QSignalSpy lost(&link, &TAfComPort::deviceLost);
    QSignalSpy returned(&link, &TAfComPort::deviceReturned);
    QSignalSpy tries(&link, &TAfComPort::openStarted);
    QVERIFY(lost.isValid() && returned.isValid() && tries.isValid());
    StderrCapture capture;

    m_peer->hangUp();
    QTRY_COMPARE(lost.count(), 1);
    PortHolder lockHolder;
    QVERIFY2(lockHolder.holdLock(lockFileName(m_peer->devicePath()), PortHolder::Form::AsciiWords),
             qPrintable(lockHolder.problem()));
    const qint64 lockHolderPid = lockHolder.pid();
    QVERIFY(m_peer->replug());
    QTRY_VERIFY(tries.count() >= 3);
    QVERIFY(!link.isOpen());
    // Another program, another way: exclusive mode, once the lock is gone.
    PortHolder exclusiveHolder;
    QVERIFY2(exclusiveHolder.hold(m_peer->devicePath(), PortHolder::Hold::ExclusiveOnly),
             qPrintable(exclusiveHolder.problem()));
    lockHolder.release();
    tries.clear();
    QTRY_VERIFY(tries.count() >= 3);
    QVERIFY(!link.isOpen());
    QCOMPARE(returned.count(), 0);
    exclusiveHolder.release();
    QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 20 * kRetryMs);
    QVERIFY(link.isOpen());

    const QString device = m_peer->devicePath();
    QCOMPARE(QString::fromLocal8Bit(capture.take()),
             QStringLiteral("sonvaro: cannot open COM2 (%1): locked by process %2 (port-holder), "
                            "lock file %3\n"
                            "sonvaro: cannot open COM2 (%1): Device or resource busy (another "
                            "program has it in exclusive mode)\n")
                 .arg(device)
                 .arg(lockHolderPid)
                 .arg(lockHolder.lockFile()));
}

QTEST_GUILESS_MAIN(TestPortFailures)
#include "tst_port_failures.moc"
