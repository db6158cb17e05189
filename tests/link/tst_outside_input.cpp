// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// What another local user can put where the link looks: files of any kind
// under a lock's name, a process that looks dead but is not, a lock that
// changes under a take-over, a device link in a shared folder, names and
// contents with control bytes, and a user without inotify. Nothing of it
// may hang the link, take a live holder's lock or reach a device the user
// did not choose.

#include "link/link_error.h"
#include "link/port_device.h"
#include "link/port_locks.h"
#include "link/tafcomport.h"
#include "tests/support/link_open.h"
#include "tests/support/lock_files.h"
#include "tests/support/panel_program.h"
#include "tests/support/pty_peer.h"
#include "tests/support/stderr_capture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
// A link that waits on a FIFO never returns; the alarm ends the test run
// with a failure instead of a hang.
constexpr unsigned kWatchdogSeconds = 20;

enum class Planted { Fifo, Folder, Symlink };
enum class When { Start, Reconnect };

// A file with a dead program's pid, for a symlink to lead to: followed, it
// would read as a stale lock and be removed.
QByteArray deadPidLock()
{
    QProcess done;
    done.start(QStringLiteral("true"), {});
    done.waitForStarted();
    const qint64 pid = done.processId();
    done.waitForFinished();
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

bool plant(Planted kind, const QString &path, const QString &spare)
{
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Planted::Fifo: return ::mkfifo(name.constData(), 0666) == 0;
    case Planted::Folder: return ::mkdir(name.constData(), 0777) == 0;
    case Planted::Symlink: {
        QFile target(spare);
        if (!target.open(QIODevice::WriteOnly) || target.write(deadPidLock()) <= 0)
            return false;
        target.close();
        return ::symlink(QFile::encodeName(spare).constData(), name.constData()) == 0;
    }
    }
    return false;
}

void unplant(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0)
        ::rmdir(name.constData());
}

QByteArray procState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QByteArray() : text.mid(close + 2, 1);
}

// thread-holder: a lock with its pid, then its main thread ends.
class ThreadHolder
{
public:
    ~ThreadHolder() { release(); }

    bool start(const QString &lockPath, const QByteArray &name)
    {
        m_process.start(QStringLiteral(THREAD_HOLDER), {lockPath, QString::fromLatin1(name)});
        if (!m_process.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(5000);
        while (!m_process.readAllStandardOutput().contains("held") && !deadline.hasExpired())
            m_process.waitForReadyRead(50);
        return !deadline.hasExpired();
    }
    qint64 pid() const { return m_process.processId(); }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

}  // namespace

class TestOutsideInput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lockOfNoFileKindIsRefusedAtOnce_data();
    void lockOfNoFileKindIsRefusedAtOnce();
    void panelWithAFifoLockStillEndsAndSaves();
    void holderWhoseMainThreadEndedKeepsItsLock();
    void takeOverNeverRemovesALiveLock();
    void plantedDeviceLink_data();
    void plantedDeviceLink();
    void controlBytesAreShownEscaped();
    void reconnectWithoutInotifyLooksEachSecond();
    void lockRefusalsNameTheirFile();

private:
    std::unique_ptr<PtyPeer> m_peer;
    QStringList m_toRemove;
};

void TestOutsideInput::init()
{
    if (lockFolder().isEmpty())
        QSKIP("no writable lock folder (/var/lock); run as a user who may write there");
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY2(m_peer->isValid(), "openpty failed; the tests need /dev/ptmx");
    qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
    ::alarm(kWatchdogSeconds);
}

void TestOutsideInput::cleanup()
{
    ::alarm(0);
    for (const QString &path : std::as_const(m_toRemove))
        unplant(path);
    m_toRemove.clear();
    m_peer.reset();
}

void TestOutsideInput::lockOfNoFileKindIsRefusedAtOnce_data()
{
    QTest::addColumn<Planted>("kind");
    QTest::addColumn<When>("when");

    for (const When when : {When::Start, When::Reconnect}) {
        const char *at = when == When::Start ? "at the open" : "at a reconnect";
        QTest::addRow("a FIFO %s", at) << Planted::Fifo << when;
        QTest::addRow("a folder %s", at) << Planted::Folder << when;
        QTest::addRow("a symlink to a dead program's lock %s", at) << Planted::Symlink << when;
    }
}

void TestOutsideInput::lockOfNoFileKindIsRefusedAtOnce()
{
    QFETCH(Planted, kind);
    QFETCH(When, when);
    const QString device = m_peer->devicePath();
    const QString lock = lockFilePath(device);
    const QString spare = QFileInfo(device).path() + QStringLiteral("/dead-lock");
    const QString refusal =
        QStringLiteral("sonvaro: cannot open COM2 (%1): locked by another program (lock file %2 "
                       "in an unknown form)\n")
            .arg(device, lock);

    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    if (when == When::Start) {
        QVERIFY(plant(kind, lock, spare));
        m_toRemove.append(lock);
        const OpenOutcome outcome = openHere(link);
        QCOMPARE(outcome.failure, QStringLiteral("Can't open device COM2"));
        QCOMPARE(outcome.stderrText, refusal);
        QVERIFY(!link.isOpen());
    } else {
        link.open();
        QSignalSpy lost(&link, &TAfComPort::deviceLost);
        QSignalSpy returned(&link, &TAfComPort::deviceReturned);
        QVERIFY(lost.isValid() && returned.isValid());
        m_peer->hangUp();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(plant(kind, lock, spare));
        m_toRemove.append(lock);
        QVERIFY(m_peer->replug());
        // stderr is looked at a piece at a time, until the refusal is there.
        QByteArray said;
        QDeadlineTimer deadline(5000);
        while (!said.contains("in an unknown form") && !deadline.hasExpired()) {
            StderrCapture capture;
            QTest::qWait(20);
            said += capture.take();
        }
        QCOMPARE(QString::fromLocal8Bit(said), refusal);
        QCOMPARE(returned.count(), 0);
        // Gone again: the next look takes the device.
        unplant(lock);
        QTRY_COMPARE_WITH_TIMEOUT(returned.count(), 1, 3 * TAfComPort::kReturnRetryMs);
        QVERIFY(link.isOpen());
    }
    // Still what was planted, and nothing removed through it.
    QFileInfo planted(lock);
    QVERIFY(planted.exists() || planted.isSymLink() || when == When::Reconnect);
    if (kind == Planted::Symlink)
        QVERIFY(QFile::exists(spare));
}

// The whole program: a FIFO under the lock's name when the device comes
// back, and the panel still answers the session's end and saves.
void TestOutsideInput::panelWithAFifoLockStillEndsAndSaves()
{
    PanelProgram panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    const QString lock = lockFilePath(panel.peer().devicePath());
    const QString settings = panel.work() + QStringLiteral("/text.txt");
    panel.env().insert(QStringLiteral("SONVARO_COM2"), panel.peer().devicePath());
    panel.env().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    panel.start({QStringLiteral("--verbose")});
    QVERIFY(panel.process().waitForStarted(PanelProgram::kTimeoutMs));
    QByteArray err;
    auto waitForErr = [&](const QByteArray &text) {
        QDeadlineTimer deadline(PanelProgram::kTimeoutMs);
        while (!err.contains(text) && !deadline.hasExpired()) {
            panel.process().waitForReadyRead(50);
            err += panel.process().readAllStandardError();
        }
        return err.contains(text);
    };
    // The trace's line of an open that succeeded: the lock alone comes
    // before the device is opened, and a hang-up then would fail the start.
    QVERIFY2(waitForErr(" 38400 8N1"), err.constData());
    QVERIFY(!lockContents(lock).isEmpty());
    panel.peer().hangUp();
    QTRY_VERIFY(!QFileInfo::exists(lock));
    QVERIFY(plant(Planted::Fifo, lock, QString()));
    m_toRemove.append(lock);
    QVERIFY(panel.peer().replug());
    QVERIFY2(waitForErr("in an unknown form"), err.constData());
    QVERIFY(!QFileInfo::exists(settings));
    QVERIFY(::kill(pid_t(panel.process().processId()), SIGTERM) == 0);
    QVERIFY(panel.process().waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    QVERIFY(QFileInfo(settings).size() > 0);
    QVERIFY(QFileInfo(lock).exists());
}

void TestOutsideInput::holderWhoseMainThreadEndedKeepsItsLock()
{
    const QString lock = lockFilePath(m_peer->devicePath());
    ThreadHolder holder;
    QVERIFY(holder.start(lock, "holder"));
    m_toRemove.append(lock);
    // The leader is a zombie now; its other thread holds the device.
    QTRY_COMPARE(procState(holder.pid()), QByteArray("Z"));
    const QByteArray before = lockContents(lock);

    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    const OpenOutcome outcome = openHere(link);
    QCOMPARE(outcome.failure, QStringLiteral("Can't open device COM2"));
    QCOMPARE(outcome.stderrText,
             QStringLiteral("sonvaro: cannot open COM2 (%1): locked by process %2 (holder), lock "
                            "file %3\n")
                 .arg(m_peer->devicePath())
                 .arg(holder.pid())
                 .arg(lock));
    QCOMPARE(lockContents(lock), before);
    holder.release();
    QVERIFY(!QFile::exists(lock));
}

// Another program does what minicom does with a stale lock, over and over:
// removes it and writes its own. Whatever moment the link's take-over of
// the dead one meets, the live lock stays.
void TestOutsideInput::takeOverNeverRemovesALiveLock()
{
    const QString lock = lockFilePath(m_peer->devicePath());
    const QByteArray lockName = QFile::encodeName(lock);
    const QByteArray folder = QFile::encodeName(QFileInfo(lock).path());
    // A dead program's pid in the binary form, which QSerialPort's own lock
    // reading leaves alone: what is measured is the link's take-over.
    const qint32 deadPid = deadPidLock().trimmed().toInt();
    const QByteArray dead(reinterpret_cast<const char *>(&deadPid), sizeof deadPid);
    // The live holder's lock in QLockFile's own form, under its true program
    // name, which QSerialPort respects too: it takes any other form of a live
    // program's for stale, and that is why the link reads them all first.
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted(5000));
    const QByteArray live = QByteArray::number(holder.processId()) + "\nsleep\n"
                            + QSysInfo::machineHostName().toUtf8() + '\n';
    m_toRemove.append(lock);

    std::atomic<bool> stop{false};
    std::atomic<int> liveLocks{0};
    std::atomic<int> liveLocksRemoved{0};
    auto put = [&](const QByteArray &content, int &fd) {
        const QByteArray temporary =
            folder + "/.racer-" + QByteArray::number(::getpid()) + (&content == &dead ? "d" : "l");
        fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size())
            return false;
        const bool linked = ::link(temporary.constData(), lockName.constData()) == 0;
        ::unlink(temporary.constData());
        return linked;
    };
    std::thread racer([&] {
        while (!stop) {
            int deadFd = -1;
            const bool planted = put(dead, deadFd);
            struct stat deadInfo
            {
            };
            ::fstat(deadFd, &deadInfo);
            if (!planted) {
                ::close(deadFd);
                continue;  // the link's own lock is there
            }
            std::this_thread::yield();
            // Held open until here, so that no other file can get its inode
            // number and be taken for it. Moved aside first and removed only
            // when it is still this dead lock: between a look at the name and
            // an unlink of it the link may have taken the dead lock over and
            // made its own, and the racer would remove that one.
            const QByteArray aside = folder + "/.racer-" + QByteArray::number(::getpid()) + "a";
            if (::renameat2(AT_FDCWD, lockName.constData(), AT_FDCWD, aside.constData(),
                            RENAME_NOREPLACE)
                == 0) {
                struct stat moved
                {
                };
                if (::stat(aside.constData(), &moved) == 0 && moved.st_ino == deadInfo.st_ino)
                    ::unlink(aside.constData());
                else if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, lockName.constData(),
                                     RENAME_NOREPLACE)
                         != 0)
                    // The name is the link's again, for a session after the
                    // one whose lock this was.
                    ::unlink(aside.constData());
            }
            ::close(deadFd);
            struct stat now
            {
            };
            int liveFd = -1;
            if (put(live, liveFd)) {
                ++liveLocks;
                for (int i = 0; i < 50; ++i)
                    std::this_thread::yield();
                struct stat held
                {
                };
                ::fstat(liveFd, &held);
                if (held.st_nlink == 0)
                    ++liveLocksRemoved;
                else if (::stat(lockName.constData(), &now) == 0 && now.st_ino == held.st_ino)
                    ::unlink(lockName.constData());
            }
            ::close(liveFd);
        }
    });

    int attempts = 0;
    {
        StderrCapture capture;
        QDeadlineTimer deadline(3000);
        // The link's take-over alone, as every open runs it first: a whole
        // open also has QSerialPort's own lock, whose release removes
        // whatever file has its name by then, which no reading of ours
        // decides.
        while (!deadline.hasExpired()) {
            takeOverDeadLocks(m_peer->devicePath());
            ++attempts;
        }
        stop = true;
        racer.join();
    }
    // A live lock the take-over moved aside at the wrong moment and could
    // not put back is kept under the name it was given.
    const QStringList kept =
        QDir(QString::fromLocal8Bit(folder))
            .entryList(
                {QStringLiteral(".sonvaro-stale-%1-*").arg(QCoreApplication::applicationPid())},
                QDir::Hidden | QDir::Files);
    for (const QString &name : kept)
        QFile::remove(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
    qInfo("%d opens against %d live locks, %d kept aside", attempts, int(liveLocks),
          int(kept.size()));
    holder.kill();
    holder.waitForFinished(5000);
    QVERIFY(attempts > 100 && liveLocks > 0);
    QCOMPARE(int(liveLocksRemoved), 0);
}

void TestOutsideInput::plantedDeviceLink_data()
{
    QTest::addColumn<uid_t>("linkOwner");
    QTest::addColumn<uid_t>("folderOwner");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("refused");

    QTest::addRow("another user's link in a sticky folder everyone may write: refused")
        << kNobody << uid_t(0) << 01777 << true;
    QTest::addRow("the user's own link there: followed") << uid_t(0) << uid_t(0) << 01777 << false;
    QTest::addRow("the folder owner's link: followed") << kNobody << kNobody << 01777 << false;
    QTest::addRow("another user's link in a folder only its owner writes: followed")
        << kNobody << uid_t(0) << 0755 << false;
}

void TestOutsideInput::plantedDeviceLink()
{
    QFETCH(uid_t, linkOwner);
    QFETCH(uid_t, folderOwner);
    QFETCH(int, folderMode);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("giving a link to another user needs root (CI runs the suite as root)");

    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/tst_outside_input-XXXXXX"));
    QVERIFY(shared.isValid());
    const QByteArray folder = QFile::encodeName(shared.path());
    QVERIFY(::chown(folder.constData(), folderOwner, folderOwner) == 0);
    QVERIFY(::chmod(folder.constData(), mode_t(folderMode)) == 0);
    const QString device = shared.filePath(QStringLiteral("sonvaro-device"));
    const QByteArray link = QFile::encodeName(device);
    QVERIFY(::symlink(QFile::encodeName(m_peer->ptyPath()).constData(), link.constData()) == 0);
    QVERIFY(::lchown(link.constData(), linkOwner, linkOwner) == 0);
    qputenv("SONVARO_COM2", link);
    const termios before = m_peer->lineSettings();

    TAfComPort link2(nullptr, PortDevices::fromEnvironment());
    const OpenOutcome outcome = openHere(link2);
    if (!refused) {
        QCOMPARE(outcome.failure, QString());
        QVERIFY(link2.isOpen());
        link2.close();
        ::unlink(link.constData());
        return;
    }
    QCOMPARE(outcome.failure, QStringLiteral("Can't open device COM2"));
    QCOMPARE(outcome.stderrText,
             QStringLiteral("sonvaro: cannot open COM2 (%1): the symlink %1 belongs to another "
                            "user (nobody) in a folder everyone may write; not followed\n")
                 .arg(device));
    // The stranger's tty is as it was: not set raw, not written to.
    const termios after = m_peer->lineSettings();
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(m_peer->readFor(100), QByteArray());
    ::unlink(link.constData());
}

// A device named with ESC, a lock full of control bytes and a holder that
// gave itself an ESC in its name: stderr shows each as \xNN.
void TestOutsideInput::controlBytesAreShownEscaped()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("dev\x1b[31m"));
    QVERIFY(QFile::link(m_peer->ptyPath(), device));
    qputenv("SONVARO_COM2", QFile::encodeName(device));
    const QString lock = lockFilePath(device);
    QFile junk(lock);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray("\x1b]0;owned\x07\0\0", 12));
    junk.close();
    m_toRemove.append(lock);
    const QString shownDevice = dir.filePath(QStringLiteral("dev\\x1b[31m"));
    QString shownLock = lock;
    shownLock.replace(QChar(0x1b), QStringLiteral("\\x1b"));

    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    OpenOutcome outcome = openHere(link);
    QCOMPARE(outcome.stderrText,
             QStringLiteral("sonvaro: cannot open COM2 (%1): locked by another program (lock file "
                            "%2 in an unknown form)\n")
                 .arg(shownDevice, shownLock));
    unplant(lock);

    ThreadHolder holder;
    QVERIFY(holder.start(lock, "evil\x1b[2J"));
    outcome = openHere(link);
    QCOMPARE(outcome.stderrText,
             QStringLiteral("sonvaro: cannot open COM2 (%1): locked by process %2 (evil\\x1b[2J), "
                            "lock file %3\n")
                 .arg(shownDevice)
                 .arg(holder.pid())
                 .arg(shownLock));
    holder.release();
}

// A user whose inotify instances are all in use: the watch says so once and
// the device that comes back is found by the look each second.
void TestOutsideInput::reconnectWithoutInotifyLooksEachSecond()
{
    if (::geteuid() != 0)
        QSKIP("a user of its own for the inotify limit needs root (CI runs the suite as root)");
    // A uid nothing else runs as, so that the limit is this run's alone.
    const uid_t stranger = 0x7f000000u + uid_t(QCoreApplication::applicationPid() % 0x100000);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_peer->devicePath()).path());
    QVERIFY(::chmod(folder.constData(), 0755) == 0);
    auto share = [&] {
        return ::chmod(QFile::encodeName(m_peer->ptyPath()).constData(), 0666) == 0;
    };
    QVERIFY(share());

    QProcess process;
    process.start(QStringLiteral(LINK_AS_STRANGER), {QString::number(stranger)});
    QVERIFY(process.waitForStarted(5000));
    QByteArray out;
    QByteArray err;
    auto waitFor = [&](const QByteArray &word) {
        QDeadlineTimer deadline(5000);
        while (!out.contains(word) && !deadline.hasExpired()) {
            process.waitForReadyRead(50);
            out += process.readAllStandardOutput();
            err += process.readAllStandardError();
        }
        return out.contains(word);
    };
    QVERIFY2(waitFor("opened\n"), (out + err).constData());
    m_peer->hangUp();
    QVERIFY2(waitFor("lost\n"), out.constData());
    QVERIFY(m_peer->replug());
    QVERIFY(share());
    QVERIFY2(waitFor("returned\n"), (out + err).constData());
    QVERIFY(process.waitForFinished(5000));
    err += process.readAllStandardError();
    QCOMPARE(QString::fromLocal8Bit(err),
             QStringLiteral("sonvaro: cannot watch %1 for the device to come back (inotify: Too "
                            "many open files); checking once a second instead\n")
                 .arg(QString::fromLocal8Bit(folder)));
}

// A dead program's lock the user may not remove (another user's, in the
// sticky lock folder) and a lock name the folder cannot hold: each refusal
// says which file.
void TestOutsideInput::lockRefusalsNameTheirFile()
{
    if (::geteuid() != 0)
        QSKIP("another user's lock needs root (CI runs the suite as root)");
    const QString device = m_peer->devicePath();
    const QString lock = lockFilePath(device);
    QFile dead(lock);
    QVERIFY(dead.open(QIODevice::WriteOnly));
    dead.write(deadPidLock());
    dead.close();
    m_toRemove.append(lock);
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(device).path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_peer->ptyPath()).constData(), 0666) == 0);
    QProcess nobody;
    nobody.start(QStringLiteral(OPEN_AS_NOBODY), {});
    QVERIFY(nobody.waitForFinished(10000));
    QCOMPARE(QString::fromLocal8Bit(nobody.readAllStandardError()),
             QStringLiteral("sonvaro: cannot open COM2 (%1): a dead program's lock file %2 cannot "
                            "be removed: Operation not permitted\n")
                 .arg(device, lock));
    QVERIFY(QFile::exists(lock));
    unplant(lock);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString longName = dir.filePath(QString(240, QLatin1Char('x')));
    QVERIFY(QFile::link(m_peer->ptyPath(), longName));
    qputenv("SONVARO_COM2", QFile::encodeName(longName));
    TAfComPort link(nullptr, PortDevices::fromEnvironment());
    const OpenOutcome outcome = openHere(link);
    QCOMPARE(outcome.failure, QStringLiteral("Can't open device COM2"));
    QVERIFY2(
        outcome.stderrText.contains(QStringLiteral("(lock file %1)\n").arg(lockFilePath(longName))),
        qPrintable(outcome.stderrText));
}

QTEST_GUILESS_MAIN(TestOutsideInput)
#include "tst_outside_input.moc"
