// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A session that ends without the window being closed: the real program
// under a signal, a save killed or stalled at its worst moment, and a quit
// request from outside (what a session manager's "die" becomes).

#include "tests/ui/panel_fixture.h"

#include "app/session_end.h"
#include "link/port_exclusive.h"
#include "link/port_locks.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"
#include "tests/support/panel_program.h"
#include "ui/Unit1.h"
#include "ui/controls/ttrackbar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock file QSerialPort writes for a device: named after the path it
// was given, in the first lock folder this user may write.
QString portLockFilePath(const QString &devicePath)
{
    for (const QString &path : portLockFilePaths(devicePath)) {
        const QFileInfo folder(QFileInfo(path).path());
        if (folder.isReadable() && folder.isWritable())
            return path;
    }
    return QString();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// The real program on the offscreen platform with port 2 on the test's pty.
class PanelProcess : public PanelProgram
{
public:
    PanelProcess()
    {
        setOffscreen();
        env().insert(QStringLiteral("SONVARO_COM2"), peer().devicePath());
    }

    // Starts the program and waits until its window is built: the restore's
    // bytes have arrived, so the signal handling is in place.
    bool start(const QByteArray &restored = kRestoreBytes, const QStringList &arguments = {})
    {
        PanelProgram::start(arguments);
        return windowCameUp(restored);
    }

    bool signal(int number) { return ::kill(pid_t(process().processId()), number) == 0; }

    QString lockFile() { return portLockFilePath(peer().devicePath()); }

    bool waitForEnd() { return process().waitForFinished(kTimeoutMs); }
};

}  // namespace

class TestSessionEnd : public QObject
{
    Q_OBJECT

private slots:
    void signalSavesAndEnds_data();
    void signalSavesAndEnds();
    void failedSaveAtSignalEnds_data();
    void failedSaveAtSignalEnds();
    void boxAtTheStartDoesNotHoldTheEndUp();
    void killedSaveLeavesTheFileWholeAndTheNextSaveTidies();
    void twoPanelsOnOneFileKeepTheNotes_data();
    void twoPanelsOnOneFileKeepTheNotes();
    void folderSyncFailureStillSaysSaved();
    void namesThatAreNotUtf8AreUsedAsGiven();
    void quitFromOutsideSavesWithoutABox_data();
    void quitFromOutsideSavesWithoutABox();
};

void TestSessionEnd::signalSavesAndEnds_data()
{
    QTest::addColumn<QList<int>>("sequence");  // 0: wait a millisecond
    QTest::addColumn<bool>("slowSave");        // the later signals come while the save waits

    QTest::addRow("SIGTERM: the user session stopped") << QList<int>{SIGTERM} << false;
    QTest::addRow("SIGHUP: the terminal or the session went away") << QList<int>{SIGHUP} << false;
    QTest::addRow("SIGINT: Ctrl+C in the terminal") << QList<int>{SIGINT} << false;
    QTest::addRow("SIGTERM and SIGHUP at once, as a logout sends them")
        << QList<int>{SIGTERM, SIGHUP} << false;
    QTest::addRow("two SIGTERMs 1 ms apart") << QList<int>{SIGTERM, 0, SIGTERM} << false;
    QTest::addRow("SIGTERM, SIGCONT, SIGHUP") << QList<int>{SIGTERM, SIGCONT, SIGHUP} << false;
    QList<int> burst;
    for (int i = 0; i < 100; ++i)
        burst.append(SIGTERM);
    QTest::addRow("a burst of 100 SIGTERMs") << burst << false;
    QTest::addRow("SIGINTs while the save is held up before its rename")
        << QList<int>{SIGINT, SIGINT, SIGTERM, SIGHUP, SIGINT} << true;
}

void TestSessionEnd::signalSavesAndEnds()
{
    QFETCH(QList<int>, sequence);
    QFETCH(bool, slowSave);
    PanelProcess panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(writeFile(panel.settingsPath(), kLooseSettings));
    if (slowSave) {
        panel.env().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SONVARO_RENAME_FAULTS));
        panel.env().insert(QStringLiteral("SONVARO_FAULT_FOLDER"), panel.work());
        panel.env().insert(QStringLiteral("SONVARO_FAULT_AT"),
                           QStringLiteral("renameat:.text.txt.save-*"));
        panel.env().insert(QStringLiteral("SONVARO_FAULT_DO"), QStringLiteral("hold"));
        panel.env().insert(QStringLiteral("SONVARO_FAULT_RESUME"),
                           panel.root() + QStringLiteral("/resume"));
    }
    QVERIFY(panel.start());
    const QString lock = panel.lockFile();
    QVERIFY2(!lock.isEmpty() && QFile::exists(lock), qPrintable(lock));

    if (slowSave) {
        // The first one starts the save, which is held before its rename;
        // the rest arrive while it waits.
        QVERIFY(panel.signal(sequence.constFirst()));
        QVERIFY2(panel.waitForErr("stalled at renameat"), qPrintable(panel.err()));
        for (int i = 1; i < sequence.size(); ++i)
            QVERIFY(panel.signal(sequence.at(i)));
        QTest::qWait(20);
        QVERIFY(writeFile(panel.root() + QStringLiteral("/resume"), QByteArray()));
    } else {
        for (int signal : sequence) {
            if (signal == 0) {
                const timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            } else {
                QVERIFY(panel.signal(signal));
            }
        }
    }
    QVERIFY(panel.waitForEnd());

    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.process().exitCode(), 0);
    QCOMPARE(fileContents(panel.settingsPath()), kSavedSettings);
    QCOMPARE(fileContents(panel.settingsPath() + QStringLiteral(".bak")), kLooseSettings);
    QVERIFY2(!panel.err().contains("not saved"), qPrintable(panel.err()));
    QCOMPARE(entriesOf(panel.work()), (QStringList{"text.txt", "text.txt.bak"}));
    QVERIFY2(!QFile::exists(lock), qPrintable(lock));
}

void TestSessionEnd::failedSaveAtSignalEnds_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("reported");
    QTest::addRow("read-only settings file") << "read-only" << QByteArray("File access denied");
    QTest::addRow("disk full") << "size" << QByteArray("Disk full");
    // The box's number, and beside it on stderr what the system said.
    QTest::addRow("I/O error while writing")
        << "eio" << QByteArray("I/O error 5 (Input/output error)\n");
}

void TestSessionEnd::failedSaveAtSignalEnds()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, reported);
    PanelProcess panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(writeFile(panel.settingsPath(), kLooseSettings));
    const bool diskFull = fault == QLatin1String("size");
    if (diskFull)
        panel.process().setChildProcessModifier([] { ::signal(SIGXFSZ, SIG_IGN); });
    std::unique_ptr<WriteProtection> protection;
    if (fault == QLatin1String("eio")) {
        panel.env().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SONVARO_RENAME_FAULTS));
        panel.env().insert(QStringLiteral("SONVARO_FAULT_FOLDER"), panel.work());
        panel.env().insert(QStringLiteral("SONVARO_FAULT_AT"),
                           QStringLiteral("pwrite:.text.txt.save-*"));
        panel.env().insert(QStringLiteral("SONVARO_FAULT_DO"), QString::number(EIO));
    }
    if (fault == QLatin1String("read-only")) {
        protection = std::make_unique<WriteProtection>(panel.settingsPath());
        if (!protection->isActive())
            QSKIP(qPrintable(protection->failureReason()));
    }
    QVERIFY(panel.start());
    if (diskFull) {
        // Only now: the port's lock file must still be written at the start.
        // From here a write past 8 bytes into any file fails with EFBIG.
        struct rlimit limit;
        const pid_t pid = pid_t(panel.process().processId());
        QCOMPARE(::prlimit(pid, RLIMIT_FSIZE, nullptr, &limit), 0);
        limit.rlim_cur = 8;
        QCOMPARE(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
    }

    QVERIFY(panel.signal(SIGTERM));
    QVERIFY(panel.waitForEnd());
    protection.reset();

    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.process().exitCode(), 1);
    QVERIFY2(panel.err().contains("sonvaro: the settings were not saved: " + reported),
             qPrintable(panel.err()));
    QCOMPARE(fileContents(panel.settingsPath()), kLooseSettings);
    // Only the backup, made before the write that failed, is new.
    const QStringList left = fault == QLatin1String("eio") ? QStringList{"text.txt", "text.txt.bak"}
                                                           : QStringList{"text.txt"};
    QCOMPARE(entriesOf(panel.work()), left);
}

void TestSessionEnd::boxAtTheStartDoesNotHoldTheEndUp()
{
    PanelProcess panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    const QByteArray typo("20 x");
    QVERIFY(writeFile(panel.settingsPath(), typo));
    // The volume goes out, then "Invalid numeric input." waits for an answer.
    QVERIFY(panel.start(QByteArray("\x14")));

    QVERIFY(panel.signal(SIGTERM));
    QVERIFY(panel.waitForEnd());

    QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.process().exitCode(), 0);
    QCOMPARE(fileContents(panel.settingsPath()),
             QByteArray("20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0"));
    QCOMPARE(fileContents(panel.settingsPath() + QStringLiteral(".bak")), typo);
}

void TestSessionEnd::killedSaveLeavesTheFileWholeAndTheNextSaveTidies()
{
    PanelProcess killed;
    QVERIFY2(killed.problem().isEmpty(), qPrintable(killed.problem()));
    QVERIFY(writeFile(killed.settingsPath(), kLooseSettings));
    killed.env().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SONVARO_RENAME_FAULTS));
    killed.env().insert(QStringLiteral("SONVARO_FAULT_AT_RENAME"), QStringLiteral("kill"));
    QVERIFY(killed.start());

    QVERIFY(killed.signal(SIGTERM));
    QVERIFY(killed.waitForEnd());

    QCOMPARE(killed.process().exitStatus(), QProcess::CrashExit);
    QCOMPARE(killed.process().exitCode(), int(SIGKILL));
    QCOMPARE(fileContents(killed.settingsPath()), kLooseSettings);
    // Killed with the new content complete beside the old file and its
    // backup.
    QStringList left = entriesOf(killed.work());
    QCOMPARE(left.size(), 3);
    QVERIFY(left.removeOne(QStringLiteral("text.txt")));
    QVERIFY(left.removeOne(QStringLiteral("text.txt.bak")));
    const QString temporary = left.constFirst();
    QVERIFY2(temporary.startsWith(QLatin1String(".text.txt.save-")), qPrintable(temporary));
    QCOMPARE(fileContents(QDir(killed.work()).filePath(temporary)), kSavedSettings);

    // The next panel in the same folder saves and takes the leftover away.
    PanelProcess next;
    QVERIFY2(next.problem().isEmpty(), qPrintable(next.problem()));
    next.process().setWorkingDirectory(killed.work());
    QVERIFY(next.start());
    QVERIFY(next.signal(SIGTERM));
    QVERIFY(next.waitForEnd());
    QCOMPARE(next.process().exitCode(), 0);
    QCOMPARE(fileContents(killed.settingsPath()), kSavedSettings);
    // Still not the panel's own file, so it is kept again, beside the first copy.
    QCOMPARE(entriesOf(killed.work()), (QStringList{"text.txt", "text.txt.bak", "text.txt.bak.1"}));
}

void TestSessionEnd::twoPanelsOnOneFileKeepTheNotes_data()
{
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QByteArray>("restored");
    QTest::addColumn<QByteArray>("saved");

    QTest::addRow("ten values, then the operator's notes")
        << kSavedSettings + "\r\ncall the studio about the hum" << kRestoreBytes << kSavedSettings;
    // Each start stops at the second value behind "Invalid numeric input."
    QTest::addRow("a file that does not read")
        << QByteArray("20 hum at 50 Hz, call the studio") << QByteArray("\x14")
        << QByteArray("20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0");
}

void TestSessionEnd::twoPanelsOnOneFileKeepTheNotes()
{
    QFETCH(QByteArray, notes);
    QFETCH(QByteArray, restored);
    QFETCH(QByteArray, saved);
    PanelProcess first;
    PanelProcess second;
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    QVERIFY2(second.problem().isEmpty(), qPrintable(second.problem()));
    QVERIFY(writeFile(first.settingsPath(), notes));
    second.process().setWorkingDirectory(first.work());
    QVERIFY(first.start(restored));
    QVERIFY(second.start(restored));

    QVERIFY(first.signal(SIGTERM));
    QVERIFY(first.waitForEnd());
    QVERIFY(second.signal(SIGTERM));
    QVERIFY(second.waitForEnd());

    QCOMPARE(first.process().exitCode(), 0);
    QCOMPARE(second.process().exitCode(), 0);
    // The second one found the first one's save, the panel's own bytes:
    // replaced without a copy, and the notes' copy left alone.
    QCOMPARE(fileContents(first.settingsPath()), saved);
    QCOMPARE(fileContents(first.settingsPath() + QStringLiteral(".bak")), notes);
    QCOMPARE(entriesOf(first.work()), (QStringList{"text.txt", "text.txt.bak"}));
}

void TestSessionEnd::folderSyncFailureStillSaysSaved()
{
    PanelProcess panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    QVERIFY(writeFile(panel.settingsPath(), kLooseSettings));
    panel.env().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SONVARO_RENAME_FAULTS));
    panel.env().insert(QStringLiteral("SONVARO_FAULT_FOLDER"), panel.work());
    // The backup's folder sync comes first and goes through; the one after
    // the settings' own rename fails.
    panel.env().insert(QStringLiteral("SONVARO_FAULT_AT"), QStringLiteral("fsync:.#2"));
    panel.env().insert(QStringLiteral("SONVARO_FAULT_DO"), QString::number(EIO));
    QVERIFY(panel.start());

    QVERIFY(panel.signal(SIGTERM));
    QVERIFY(panel.waitForEnd());

    const QString said = panel.err();
    QVERIFY2(panel.process().exitStatus() == QProcess::NormalExit
                 && panel.process().exitCode() == 0,
             qPrintable(said));
    QCOMPARE(fileContents(panel.settingsPath()), kSavedSettings);
    QVERIFY2(said.contains(
                 "sonvaro: the settings were saved, but the folder could not be synced, so the "
                 "new file may not survive a power cut: Input/output error\n"),
             qPrintable(said));
    QVERIFY2(!said.contains("not saved"), qPrintable(said));
}

// A settings folder and a device whose names are Latin-1, given on the
// command line and in the environment as the bytes they are.
void TestSessionEnd::namesThatAreNotUtf8AreUsedAsGiven()
{
    PanelProcess panel;
    QVERIFY2(panel.problem().isEmpty(), qPrintable(panel.problem()));
    const QByteArray root = QFile::encodeName(panel.root());
    const QByteArray folder = root + "/caf\xe9";
    const QByteArray device = root + "/port\xe9";
    // QTemporaryDir would not find these names to remove them.
    struct Tidy
    {
        QByteArray folder, device;
        ~Tidy()
        {
            ::unlink((folder + "/text.txt").constData());
            ::unlink((folder + "/text.txt.bak").constData());
            ::rmdir(folder.constData());
            ::unlink(device.constData());
        }
    } tidy{folder, device};
    QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    {
        const int fd =
            ::open((folder + "/text.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, kLooseSettings.constData(), size_t(kLooseSettings.size())),
                 ssize_t(kLooseSettings.size()));
        ::close(fd);
    }
    QCOMPARE(::symlink(QFile::encodeName(panel.peer().ptyPath()).constData(), device.constData()),
             0);
    // QProcess passes only text; the shell makes the bytes.
    panel.process().setProgram(QStringLiteral("/bin/sh"));
    panel.env().insert(QStringLiteral("SONVARO_TEST_ROOT"), panel.root());
    const QString script =
        QStringLiteral("SONVARO_COM2=\"$SONVARO_TEST_ROOT/$(printf 'port\\351')\" exec \"$0\" "
                       "--settings-dir \"$SONVARO_TEST_ROOT/$(printf 'caf\\351')\"");
    QVERIFY(panel.start(kRestoreBytes, {QStringLiteral("-c"), script, PanelProgram::path()}));
    const QString lock = portLockFilePath(panel.peer().ptyPath());
    QVERIFY2(QFile::exists(lock), qPrintable(lock));

    QVERIFY(panel.signal(SIGTERM));
    QVERIFY(panel.waitForEnd());

    QCOMPARE(panel.process().exitCode(), 0);
    QByteArray savedBytes;
    {
        const int fd = ::open((folder + "/text.txt").constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        savedBytes = QByteArray(buffer, int(std::max<ssize_t>(count, 0)));
    }
    QCOMPARE(savedBytes, kSavedSettings);
    // Not a new folder under the name Qt's decoding would have made of it.
    QList<QByteArray> named;
    if (DIR *listing = ::opendir(root.constData())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (QByteArray(entry->d_name).startsWith("caf"))
                named.append(entry->d_name);
        }
        ::closedir(listing);
    }
    QCOMPARE(named, QList<QByteArray>{"caf\xe9"});
    QVERIFY(!QFile::exists(lock));
}

void TestSessionEnd::quitFromOutsideSavesWithoutABox_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<int>("status");
    QTest::addRow("saved, status 0") << false << 0;
    QTest::addRow("save fails: no box, old file kept, status 1") << true << 1;
}

void TestSessionEnd::quitFromOutsideSavesWithoutABox()
{
    QFETCH(bool, readOnly);
    QFETCH(int, status);
    PanelFixture panel;
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    QVERIFY(panel.start());
    QList<int> ended;
    SessionEnd sessionEnd([&ended](int code) { ended.append(code); });
    std::string error;
    QVERIFY2(sessionEnd.install(error), error.c_str());
    sessionEnd.attach(panel.form()->core(), panel.form());
    panel.trackBar(1)->setPosition(30);

    {
        std::unique_ptr<WriteProtection> protection;
        if (readOnly) {
            protection = std::make_unique<WriteProtection>(panel.settingsPath());
            if (!protection->isActive())
                QSKIP(qPrintable(protection->failureReason()));
        }
        QEvent quit(QEvent::Quit);
        QVERIFY(QCoreApplication::sendEvent(qApp, &quit));
    }

    QCOMPARE(ended, QList<int>{status});
    QCOMPARE(panel.boxes().texts(), QString());
    QCOMPARE(panel.settingsFile(),
             readOnly ? PanelFixture::designSettings()
                      : QByteArray("30\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0"));
}

QTEST_MAIN(TestSessionEnd)
#include "tst_session_end.moc"
