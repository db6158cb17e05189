// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/device_choice_file.h"
#include "settings/settings_error.h"
#include "settings/settings_file.h"
#include "settings/settings_format.h"
#include "tests/support/file_contents.h"
#include "tests/support/file_faults.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("text.txt");

// The size is passed along with the pointer, so a NUL inside the bytes does not end the string.
// The binary rows of writtenFileReadsBack rely on this.
std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Everything the source hands out, up to its end.
QByteArray readThrough(const QString &path)
{
    // Failures leave this function as exceptions from the source; the callers that expect one wrap
    // the call in errorTextOf.
    SettingsFileSource source(path);
    QByteArray all;
    char buffer[1000];
    // A count of zero is taken as the end of the file. With 1000 bytes of buffer, the 100000-byte
    // row needs at least a hundred rounds, so it also covers what happens between two reads.
    while (const std::size_t count = source.read(buffer, sizeof buffer))
        all.append(buffer, qsizetype(count));
    return all;
}

// Counts the open descriptors of this process as entries of its fd folder in /proc. The listing
// may open a descriptor of its own, so a single number says little; the tests compare one taken
// before a call with one taken after it.
int openFileCount()
{
    // QDir::System is needed because the entries for pipes and sockets are links whose targets do
    // not exist as paths, and QDir leaves such links out otherwise.
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// The text of the SettingsError the call throws, or a note saying it threw
// none, so a failing comparison shows what happened.
QString errorTextOf(const std::function<void()> &call)
{
    // SettingsError is the one type caught here. Another exception passes through and fails the
    // test as unexpected, instead of being taken for one of the error texts.
    try {
        call();
    } catch (const SettingsError &error) {
        return QString::fromLatin1(error.what());
    }
    return QStringLiteral("<no error>");
}

// Builds the folders first, since a row may put a file inside one of them, as
// "text.txt/inner/kept" does. A failing QVERIFY returns from this helper alone, not from the test
// that called it, so callers must look at QTest::currentTestFailed() before they go on.
void makeLayout(const QDir &dir, const QStringList &folders, const QStringList &files,
                const QStringList &pipes)
{
    for (const QString &folder : folders)
        QVERIFY(dir.mkpath(folder));
    for (const QString &file : files)
        QVERIFY(writeFile(dir.filePath(file), QByteArray("old content\r\n")));
    for (const QString &pipe : pipes)
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(pipe)).constData(), 0600), 0);
}

// An empty name stands for the empty path itself.
QString pathIn(const QDir &dir, const QString &name)
{
    // Joining an empty name to the folder would give the folder's own path, which is a different
    // case with a different error.
    return name.isEmpty() ? QString() : dir.filePath(name);
}

// Rows shared by readErrors_data and writeErrors_data. Both must first declare the columns
// folders, files, pipes, name and error in that order, because the values are streamed by
// position.
void addPathErrorRows()
{
    // Handed on as a C string, this name would end at the NUL and mean a file called "text", so
    // the call has to refuse it before it gets that far.
    const QString nul = QStringLiteral("text") + QChar(0) + QStringLiteral(".txt");
    // "plain" is a regular file, so nothing can lie below it.
    QTest::addRow("path runs through a file")
        << QStringList{} << QStringList{"plain"} << QStringList{} << "plain/text.txt"
        << "Invalid filename";
    // Linux file systems commonly allow 255 bytes in one name; 300 is over that while the path as
    // a whole is still short.
    QTest::addRow("name longer than the system allows")
        << QStringList{} << QStringList{} << QStringList{} << QString(300, QLatin1Char('n'))
        << "Invalid filename";
    QTest::addRow("empty name") << QStringList{} << QStringList{} << QStringList{} << QString()
                                << "Invalid filename";
    QTest::addRow("NUL inside the name")
        << QStringList{} << QStringList{} << QStringList{} << nul << "Invalid filename";
    QTest::addRow("missing folder on the way")
        << QStringList{} << QStringList{} << QStringList{} << "missing/text.txt"
        << "File not found";
    QTest::addRow("folder in the file's place")
        << QStringList{kFileName} << QStringList{} << QStringList{} << kFileName
        << "File access denied";
}

// The result is a temporary at most of the calls below, so the pointer from constData() is good
// only until the end of the full expression it stands in. Keep the array in a variable, as
// attributesAndAclCarriedOver does, when the pointer is needed for longer.
QByteArray nameOf(const QString &path)
{
    return QFile::encodeName(path);
}

// Everything under a folder, names with their content, so that comparing
// two snapshots also catches a temporary file left behind or a folder
// replaced by a file. Nothing is followed or opened that is not a regular
// file: a pipe would block the look, a device must not be read.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // The map sorts by path, so two snapshots compare equal whatever order the file system lists
    // the entries in.
    QMap<QString, QByteArray> entries;
    // Hidden brings in names that start with a dot, as the temporaries of a save do; System brings
    // in pipes, sockets, devices and links that lead nowhere. Links to folders are not descended
    // into, as FollowSymlinks is not given.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        // Stays as it is when the entry vanishes between the listing and the lstat below.
        QByteArray what = "<gone>";
        // lstat looks at the link itself; stat would report on what it points to, and a link
        // replaced by a copy of its target would go unnoticed.
        if (::lstat(nameOf(path).constData(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                what = "-> " + nameOf(QFile::symLinkTarget(path));
            else if (S_ISREG(info.st_mode))
                what = fileContents(path);
            else if (S_ISDIR(info.st_mode))
                what = "<folder>";
            else
                what = "<special " + QByteArray::number(info.st_mode & S_IFMT, 8) + " "
                       + QByteArray::number(qulonglong(info.st_rdev)) + ">";
        }
        entries.insert(QDir(root).relativeFilePath(path), what);
    }
    return entries;
}

// Binding is what creates the entry in the file system. Closing the descriptor afterwards does not
// remove it, so the socket file stays in place for the test with nobody listening.
bool makeSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = nameOf(path);
    // A name as long as sun_path is refused too, since a byte must remain for the closing NUL,
    // which the zeroed structure supplies.
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The most physical memory this process has held so far, in kB, or -1 if it cannot be told. The
// figure does not fall when memory is given back, so the difference between two calls is the
// growth of the peak.
qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From a line such as "VmHWM:     5124 kB", mid(6) drops the label, trimmed() the blanks
        // around the rest, and the first part before a space is 5124.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The names directly in a folder, hidden and special ones included, so that a temporary left
// behind shows up in a comparison. Unlike snapshot, it neither looks into subfolders nor at
// contents.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot);
}

// Three values and seven bytes. The save is handed plain text and is expected to write it as it
// stands, so the tests that use this need not supply ten values.
const std::string kFresh = "1\r\n2\r\n3";
// The extended attribute that marks a file as a temporary of a save. leftoverTemporariesAreRemoved
// puts it on files by hand, and attributesAndAclCarriedOver checks that a finished file does not
// bear it.
const char *const kTemporaryMark = "user.org.sonvaro.temporary";

// Serves as user and as group number. The tests that use it need an identity other than root's,
// not an account with this number.
const uid_t kNobody = 65534;

// Looks for a marker symbol among the libraries loaded into the process, which includes a
// preloaded one. Without that library the SONVARO_FAULT_ variables have no effect and a save would
// run through undisturbed, so the tests that depend on it skip.
bool faultLibraryPresent()
{
    return ::dlsym(RTLD_DEFAULT, "sonvaro_fault_library_present") != nullptr;
}

const char *const kNoFaultLibrary =
    "the fault library is not preloaded; run the test through ctest, which preloads it";

// Sets environment variables for the fault library for one scope.
class FaultScope
{
public:
    // The environment belongs to the whole process, so the settings hold for whatever runs until
    // the scope ends. Tests that work in a child process set the variables there instead, where
    // they vanish with the child.
    explicit FaultScope(const QList<QPair<QByteArray, QByteArray>> &values)
    {
        for (const auto &value : values) {
            qputenv(value.first.constData(), value.second);
            m_names.append(value.first);
        }
    }
    // The variables are removed, not set back to an earlier value, so scopes that name the same
    // variable must not be nested.
    ~FaultScope()
    {
        for (const QByteArray &name : m_names)
            qunsetenv(name.constData());
    }

private:
    QList<QByteArray> m_names;
};

// How a child of runInChild ended. The initial values are also what the caller gets when the pipe
// cannot be made, and then the -1 keeps that from passing for a success.
struct ChildEnd
{
    // True for SIGKILL alone, the signal the "kill" fault is expected to raise. A crash by another
    // signal leaves this false and status at -1, so the kill loops report it as a failure.
    bool killed = false;
    // The exit code: 0 when the work ended quietly, 1 when there is a text to report, -1 when the
    // child did not exit by itself.
    int status = -1;
    QByteArray text;  // what the child reported: an error text, or nothing
};

// Runs work in a child process, as user nobody when asked and possible
// (root only); what it throws comes back as text.
ChildEnd runInChild(const std::function<void()> &work, bool asNobody)
{
    int pipeFds[2];
    ChildEnd end;
    if (::pipe(pipeFds) != 0)
        return end;
    // The child works on its own copy of the process, so the environment, user and limits it
    // changes do not touch the test that goes on in the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string text;
        // The order matters: groups can be changed only while the process is still root, so the
        // user number goes last. Setting the real, effective and saved numbers together leaves no
        // way back to root. A caller that is not root skips this and keeps its own user.
        if (asNobody && ::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0)) {
            text = "cannot become nobody";
        } else {
            // The exception must not leave the child: it would unwind into the copied test code,
            // and two processes would then carry on with the same test run.
            try {
                work();
            } catch (const std::exception &failure) {
                text = failure.what();
            }
        }
        // The text goes out before _exit, which runs no destructors and flushes no streams. An
        // ordinary return or exit could delete the temporary folder the parent still uses, or
        // print the test output a second time.
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(text.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    char buffer[512];
    ssize_t count;
    // Reads until the pipe closes, which happens only because the parent has just closed its own
    // writing end. Reading comes before waitpid so that a child with more text than the pipe holds
    // is not left blocked while the parent waits for it.
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        end.text.append(buffer, qsizetype(count));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so the two fields are taken from the wait status
    // separately.
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return end;
}

// The ten values a file restores as; empty if one does not read.
QList<int> valuesOf(const QByteArray &content)
{
    // One value that does not convert empties the whole list. Values missing at the end are
    // another matter: the rows of hugeFileReadsInBoundedMemory show that they read as 0, so "7 8"
    // becomes 7, 8 and eight zeros.
    SettingsReader reader(toStd(content));
    QList<int> values;
    for (int i = 0; i < kSettingsValueCount; ++i) {
        int value = 0;
        if (!reader.readInt(value))
            return {};
        values.append(value);
    }
    return values;
}

// Leaving out empty parts drops the piece after the last newline, so an index in the list is the
// position of a call in the log.
QStringList logLines(const QString &path)
{
    return QString::fromUtf8(fileContents(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The first line at or after `from` that starts with prefix, or -1.
qsizetype lineStarting(const QStringList &lines, const QString &prefix, qsizetype from = 0)
{
    // A search that continues from a result of -1 by adding 1 starts at 0 again.
    // syncsComeInTheirOrder does this and then compares the positions, so a missing line still
    // fails there.
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

// A settings file holding old in a folder that takes no new file from a
// child run as nobody (runInChild(..., true)): as root the folder stays
// root's and the file becomes nobody's, so the refusal is EACCES as for any
// user; otherwise the folder's mode refuses. Returns the file's path, or an
// empty one with errno set; the test unlocks the folder when it is done.
QString fileInLockedFolder(const QTemporaryDir &dir, const QByteArray &old)
{
    const QString folder = dir.filePath(QStringLiteral("locked"));
    const QString path = folder + QLatin1Char('/') + kFileName;
    const bool asRoot = ::geteuid() == 0;
    // QTemporaryDir makes its folder for the owner alone, so it is opened first or nobody could
    // not reach the file. The file is written before the folder's mode changes, as 0555 would no
    // longer let an ordinary user create it. The chain stops at the first step that fails.
    const bool made = ::chmod(nameOf(dir.path()).constData(), 0755) == 0 && QDir().mkdir(folder)
                      && writeFile(path, old)
                      && (!asRoot || ::chown(nameOf(path).constData(), kNobody, kNobody) == 0)
                      && ::chmod(nameOf(folder).constData(), asRoot ? 0755 : 0555) == 0;
    return made ? path : QString();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot without that ending, which then runs once per row. The tests work in
// temporary folders of their own. What they change for the whole process, such as the umask or the
// current folder, they must put back.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void writtenFileReadsBack_data();
    void writtenFileReadsBack();
    void writeReplacesOldFile();
    void readErrors_data();
    void readErrors();
    void writeErrors_data();
    void writeErrors();
    void diskFullKeepsOldFile_data();
    void diskFullKeepsOldFile();
    void writeProtectedIsRefused_data();
    void writeProtectedIsRefused();
    void unreadableFileIsRefused();
    void onlyRegularFilesAreReplaced_data();
    void onlyRegularFilesAreReplaced();
    void ownSymlinkKeptAndTargetRewritten();
    void replacedFileKeepsOwnerGroupAndMode();
    void newFileTakesTheUmask();
    void backupOfTheOldFile_data();
    void backupOfTheOldFile();
    void backupTakesTheFirstFreeNumber();
    void fileChangedDuringTheSaveIsKeptToo();
    void lockedFolderIsWrittenInPlace_data();
    void lockedFolderIsWrittenInPlace();
    void inPlaceSaveKilledAtEachStep_data();
    void inPlaceSaveKilledAtEachStep();
    void deviceChoicesSurviveAKillAtEachStep_data();
    void deviceChoicesSurviveAKillAtEachStep();
    void deviceChoicesKeepTheUsersLines();
    void deviceChoicesThatCannotBeReadAreKeptFirst();
    void deviceNamesRoundTripThroughTheFile_data();
    void deviceNamesRoundTripThroughTheFile();
    void inPlaceSaveThatRunsOutOfRoomKeepsTheOldValues();
    void syncsComeInTheirOrder_data();
    void syncsComeInTheirOrder();
    void folderSyncFailureAfterTheRenameSaysSaved();
    void protectedLinkRule_data();
    void protectedLinkRule();
    void attributesAndAclCarriedOver();
    void leftoverTemporariesAreRemoved();
    void removedWorkingFolderIsFileNotFound();
    void hugeFileReadsInBoundedMemory_data();
    void hugeFileReadsInBoundedMemory();
};

void TestSettingsFile::writtenFileReadsBack_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::addRow("design values")
        << QByteArray::fromStdString(formatSettings({0, 0, 0, 8, 8, 0, 1, 0, 0, 0}));
    QTest::addRow("empty") << QByteArray();
    // The length 9 takes in the eight bytes written out and the literal's own closing NUL, so
    // there is one NUL in the middle and another at the end. Without a length the array would stop
    // after the fourth byte.
    QTest::addRow("bytes kept as they are, no line-end translation")
        << QByteArray("1\r\n\x1a\0\xff\n\r", 9);
    QTest::addRow("larger than one read") << QByteArray(100000, 'x');
}

void TestSettingsFile::writtenFileReadsBack()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);

    writeSettingsFile(path, toStd(content));

    // The content is checked twice: with the helper, which does not go through the settings code,
    // and then through SettingsFileSource. Reading back with the source alone would miss a mistake
    // that the writer and the reader share.
    QCOMPARE(fileContents(path), content);
    QCOMPARE(readThrough(path), content);
    // Hidden entries count as well, so a temporary file that was not removed fails the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kFileName});
}

void TestSettingsFile::writeReplacesOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    // 500 bytes against the 33 of the new content, so leftovers of the old file would show.
    QVERIFY(writeFile(path, QByteArray(500, 'o')));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QByteArray fresh("63\r\n31\r\n31\r\n15\r\n15\r\n3\r\n0\r\n0\r\n1\r\n1");

    writeSettingsFile(path, toStd(fresh));

    QCOMPARE(fileContents(path), fresh);  // nothing of the longer old file left
    // permissions() also reports what the current user may do, hence the two User flags beside the
    // owner's, which are the same rights seen from the other side.
    QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                           | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kFileName});
}

void TestSettingsFile::readErrors_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("pipes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    // Stands here and not in addPathErrorRows because for a save a missing file is no error: it
    // creates the file.
    QTest::addRow("no file") << QStringList{} << QStringList{} << QStringList{} << kFileName
                             << "File not found";
    addPathErrorRows();
    // Would otherwise block until some writer turns up.
    QTest::addRow("pipe in the file's place")
        << QStringList{} << QStringList{} << QStringList{kFileName} << kFileName
        << "File access denied";
}

void TestSettingsFile::readErrors()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, pipes);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    makeLayout(QDir(dir.path()), folders, files, pipes);
    // makeLayout can only return from itself when one of its checks fails. Without this the test
    // would go on with a half-built layout and report a misleading error.
    if (QTest::currentTestFailed())
        return;
    // Counted after the layout is built, so the later comparison is about the read alone: a source
    // that throws must have closed whatever it had opened.
    const int openBefore = openFileCount();

    QCOMPARE(errorTextOf([&] { readThrough(pathIn(QDir(dir.path()), name)); }), error);
    QCOMPARE(openFileCount(), openBefore);
}

void TestSettingsFile::writeErrors_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("pipes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    addPathErrorRows();
    // Goes with the empty folder from addPathErrorRows: this one holds a file, so the snapshot
    // also shows that nothing inside the folder was touched.
    QTest::addRow("folder with content in the file's place")
        << QStringList{kFileName + QStringLiteral("/inner")}
        << QStringList{kFileName + QStringLiteral("/inner/kept")} << QStringList{} << kFileName
        << "File access denied";
}

void TestSettingsFile::writeErrors()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QStringList, pipes);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    makeLayout(QDir(dir.path()), folders, files, pipes);
    if (QTest::currentTestFailed())
        return;
    // Both are taken once the layout stands. A refused save must leave no new entry, no changed
    // content and no open descriptor.
    const auto before = snapshot(dir.path());
    const int openBefore = openFileCount();

    QCOMPARE(errorTextOf([&] { writeSettingsFile(pathIn(QDir(dir.path()), name), "1\r\n2"); }),
             error);
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(openFileCount(), openBefore);
}

void TestSettingsFile::diskFullKeepsOldFile_data()
{
    QTest::addColumn<QByteArray>("old");  // empty: no file before

    // The limit in the test is 8 bytes. The old file of 40 is above it, "1 2 3" with its 5 is
    // below, and the empty entry stands for no file at all. Ten values with their separators take
    // more than 8, so the save fails in each row.
    QTest::addRow("replacing a file larger than the limit") << QByteArray(40, 'o');
    QTest::addRow("replacing a file within the limit") << QByteArray("1 2 3");
    QTest::addRow("creating a new file") << QByteArray();
}

void TestSettingsFile::diskFullKeepsOldFile()
{
    QFETCH(QByteArray, old);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    if (!old.isEmpty())
        QVERIFY(writeFile(path, old));
    const auto before = snapshot(dir.path());

    QString error;
    {
        // The limit holds for the whole process, so it is confined to this block. The comparisons
        // after it, and whatever Qt Test writes for them, run without it.
        FileSizeLimit limit(8);
        if (!limit.isActive())
            QSKIP(qPrintable(limit.failureReason()));
        // The error is only recorded here and compared once the limit is gone.
        error = errorTextOf([&] {
            writeSettingsFile(path, formatSettings({0, 0, 0, 8, 8, 0, 1, 0, 0, 0}));
        });
    }

    QCOMPARE(error, QStringLiteral("Disk full"));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestSettingsFile::writeProtectedIsRefused_data()
{
    QTest::addColumn<bool>("protectFolder");
    QTest::addColumn<bool>("fileExists");

    // Renaming a new file over an old one needs rights in the folder, not on the file. The system
    // would therefore let a replacement through here, and the refusal has to come from the save
    // looking at the file itself.
    QTest::addRow("read-only settings file") << false << true;
    // With a file already there, a locked folder leads to another result, which
    // lockedFolderIsWrittenInPlace covers.
    QTest::addRow("locked folder, new file") << true << false;
}

void TestSettingsFile::writeProtectedIsRefused()
{
    QFETCH(bool, protectFolder);
    QFETCH(bool, fileExists);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QLatin1Char('/') + kFileName;
    if (fileExists)
        QVERIFY(writeFile(path, QByteArray("0\r\n0\r\n0")));
    // Taken before the protection is set and compared after it is lifted, so the snapshot can read
    // everything both times.
    const auto before = snapshot(dir.path());

    QString error;
    {
        WriteProtection protection(protectFolder ? folder : path);
        if (!protection.isActive())
            QSKIP(qPrintable(protection.failureReason()));
        error = errorTextOf([&] { writeSettingsFile(path, "1\r\n2"); });
    }

    QCOMPARE(error, QStringLiteral("File access denied"));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestSettingsFile::unreadableFileIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // ReadProtection may look at the file as another user, who must get as
    // far as the file for the test to be about the file.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ExeGroup | QFile::ExeOther));
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, QByteArray("0\r\n0\r\n0")));

    QString error;
    {
        ReadProtection protection(path);
        if (!protection.isActive())
            QSKIP(qPrintable(protection.failureReason()));
        // The read has to happen while the protection is in force; the comparison can wait until
        // it has been lifted.
        error = errorTextOf([&] { readThrough(path); });
    }

    QCOMPARE(error, QStringLiteral("File access denied"));
}

// Each layout is a word that the test takes apart: both device rows end in "device", and "planted
// link" is whatever remains for the last branch.
void TestSettingsFile::onlyRegularFilesAreReplaced_data()
{
    QTest::addColumn<QString>("layout");

    QTest::addRow("pipe at the name") << "pipe";
    QTest::addRow("socket at the name") << "socket";
    QTest::addRow("symlink to a pipe") << "link to pipe";
    QTest::addRow("symlink to a folder") << "link to folder";
    QTest::addRow("device node at the name") << "device";
    QTest::addRow("symlink to a device node") << "link to device";
    QTest::addRow("another user's link in a shared sticky folder") << "planted link";
}

void TestSettingsFile::onlyRegularFilesAreReplaced()
{
    QFETCH(QString, layout);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(kFileName);
    const QString other = dir.filePath(QStringLiteral("elsewhere"));

    if (layout == QLatin1String("pipe")) {
        // Opening a pipe for writing waits for a reader, so a save that did not check the type
        // first would hang here instead of failing.
        QCOMPARE(::mkfifo(nameOf(path).constData(), 0600), 0);
    } else if (layout == QLatin1String("socket")) {
        QVERIFY(makeSocket(path));
    } else if (layout == QLatin1String("link to pipe")) {
        QCOMPARE(::mkfifo(nameOf(other).constData(), 0600), 0);
        QVERIFY(QFile::link(other, path));
    } else if (layout == QLatin1String("link to folder")) {
        QVERIFY(QDir().mkdir(other));
        QVERIFY(QFile::link(other, path));
    } else if (layout.endsWith(QLatin1String("device"))) {
        // Catches "device" and "link to device" alike; the start of the word then decides whether
        // the node sits at the settings file's name or behind a link.
        if (::geteuid() != 0)
            QSKIP("making a device node needs root; run the tests as root to cover it");
        const bool linked = layout.startsWith(QLatin1String("link"));
        // The same device as /dev/null, so a write through it would be harmless.
        QCOMPARE(::mknod(nameOf(linked ? other : path).constData(), S_IFCHR | 0666, makedev(1, 3)),
                 0);
        if (linked)
            QVERIFY(QFile::link(other, path));
    } else {
        if (::geteuid() != 0)
            QSKIP("planting a link owned by another user needs root; run the tests as root");
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        // Set with chmod because the mode given to a new folder is cut by the umask, which would
        // usually take away the write right for others that this case depends on.
        QCOMPARE(::chmod(nameOf(shared).constData(), 01777), 0);
        QVERIFY(writeFile(other, QByteArray("root's own file")));
        path = shared + QLatin1Char('/') + kFileName;
        QVERIFY(QFile::link(other, path));
        // lchown changes the link itself. chown would follow it and give away the file it points
        // to, and the link would still be root's own.
        QCOMPARE(::lchown(nameOf(path).constData(), 65534, 65534), 0);
    }
    const auto before = snapshot(dir.path());

    // The snapshot taken before still has to match after the refusal, so neither the special file
    // nor the target of a link may have been replaced.
    QCOMPARE(errorTextOf([&] { writeSettingsFile(path, kFresh); }),
             QStringLiteral("File access denied"));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestSettingsFile::ownSymlinkKeptAndTargetRewritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/panel.txt"));
    QVERIFY(writeFile(target, QByteArray("old content")));
    const QString path = dir.filePath(kFileName);
    // The target is relative and counts from the folder that holds the link, not from the current
    // one. A save that resolved it in the wrong place would look for "real" where the tests run.
    QCOMPARE(::symlink("real/panel.txt", nameOf(path).constData()), 0);

    writeSettingsFile(path, kFresh);

    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFile::symLinkTarget(path), target);
    QCOMPARE(fileContents(target), QByteArray::fromStdString(kFresh));
    // Both folders are checked, since the temporary could have been made beside the link or beside
    // its target.
    QCOMPARE(entriesOf(dir.path()), (QStringList{"real", kFileName}));
    QCOMPARE(entriesOf(dir.filePath(QStringLiteral("real"))), QStringList{"panel.txt"});
}

void TestSettingsFile::replacedFileKeepsOwnerGroupAndMode()
{
    if (::geteuid() != 0)
        QSKIP("only root may give a file to another user; run the tests as root to cover it");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, QByteArray("old")));
    QCOMPARE(::chown(nameOf(path).constData(), 65534, 65534), 0);
    // 0664 differs from the 0644 a new file gets under the common umask 022, so the mode can only
    // match if it was carried over.
    QCOMPARE(::chmod(nameOf(path).constData(), 0664), 0);
    struct stat old;
    QCOMPARE(::stat(nameOf(path).constData(), &old), 0);

    writeSettingsFile(path, kFresh);

    struct stat now;
    QCOMPARE(::stat(nameOf(path).constData(), &now), 0);
    // The owner, group and mode would be kept for free if the old file were merely overwritten. A
    // different inode number shows that a new file took the name, so they had to be set on it.
    QVERIFY(now.st_ino != old.st_ino);  // really replaced, not written over
    QCOMPARE(now.st_uid, uid_t(65534));
    QCOMPARE(now.st_gid, gid_t(65534));
    QCOMPARE(now.st_mode & 07777, mode_t(0664));
    QCOMPARE(fileContents(path), QByteArray::fromStdString(kFresh));
}

void TestSettingsFile::newFileTakesTheUmask()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    // A new file asks for 0666, and a umask of 027 leaves 0640 of that. The umask belongs to the
    // process, so it is put back straight after the save.
    const mode_t saved = ::umask(027);
    writeSettingsFile(path, kFresh);
    ::umask(saved);

    struct stat info;
    QCOMPARE(::stat(nameOf(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TestSettingsFile::backupOfTheOldFile_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("bakHolder");  // what holds the name text.txt.bak before the save

    // The old content is judged by its bytes, not by the values it yields: the same ten numbers
    // with spaces between them count as somebody else's work and are kept, while exactly these
    // bytes are not.
    const QByteArray panelBytes =
        QByteArray::fromStdString(formatSettings({20, 5, 5, 3, 12, 2, 0, 1, 0, 1}));
    // 100000 bytes with a NUL and a Ctrl-Z on the way, so a copy that stops at either of them, or
    // after its first read, comes out short.
    QByteArray binary(100000, 'n');
    binary[10] = '\0';
    binary[50000] = '\x1a';
    const struct
    {
        const char *name;
        QByteArray content;
        bool kept;
    } olds[] = {
        {"exactly the panel's bytes", panelBytes, false},
        {"ten values and the operator's notes", panelBytes + "\r\ncall the studio\r\n", true},
        {"eleven values", panelBytes + "\r\n7", true},
        {"other separators", QByteArray("20 5 5 3 12 2 0 1 0 1"), true},
        {"a value that does not read", QByteArray("20 x volume 12?\n"), true},
        {"larger than a read, with NUL and Ctrl-Z", binary, true},
    };
    // Six old contents times five holders of the backup's name make 30 rows.
    for (const auto &old : olds) {
        for (const char *holder : {"nothing", "the user's file", "a symlink", "a FIFO", "a folder"})
            QTest::addRow("%s, text.txt.bak held by %s", old.name, holder)
                << old.content << old.kept << holder;
    }
}

void TestSettingsFile::backupOfTheOldFile()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, kept);
    QFETCH(QString, bakHolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    const QString backup = path + QStringLiteral(".bak");
    QVERIFY(writeFile(path, old));
    // An unusual mode, which a new file would not get by chance, so the comparison of permissions
    // at the end means something.
    QCOMPARE(::chmod(nameOf(path).constData(), 0604), 0);
    if (bakHolder == QLatin1String("the user's file")) {
        QVERIFY(writeFile(backup, QByteArray("the user's own backup")));
    } else if (bakHolder == QLatin1String("a symlink")) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("elsewhere")), QByteArray("linked to")));
        // A relative link, resolved beside the backup. A backup that wrote through it would change
        // "elsewhere", and the snapshot would show it.
        QVERIFY(QFile::link(QStringLiteral("elsewhere"), backup));
    } else if (bakHolder == QLatin1String("a FIFO")) {
        QCOMPARE(::mkfifo(nameOf(backup).constData(), 0600), 0);
    } else if (bakHolder == QLatin1String("a folder")) {
        QVERIFY(QDir().mkdir(backup));
        QVERIFY(writeFile(backup + QStringLiteral("/inside"), QByteArray("in the folder")));
    }
    // The expected state starts as the present one and is changed in just two places below, so the
    // holder of the name, the target of a link and the file inside the folder must all come
    // through unchanged.
    auto expected = snapshot(dir.path());

    writeSettingsFile(path, kFresh, OldSettings::KeepUnlessPanelWritten);

    expected[kFileName] = QByteArray::fromStdString(kFresh);
    // Whatever holds the plain name makes the backup move on to the first number, even a link, a
    // pipe or a folder.
    const QString keptAs = bakHolder == QLatin1String("nothing") ? QStringLiteral("text.txt.bak")
                                                                 : QStringLiteral("text.txt.bak.1");
    if (kept)
        expected[keptAs] = old;
    QCOMPARE(snapshot(dir.path()), expected);
    if (kept)
        QCOMPARE(QFileInfo(dir.filePath(keptAs)).permissions(), QFileInfo(path).permissions());
}

void TestSettingsFile::backupTakesTheFirstFreeNumber()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, QByteArray("notes 1")));
    QVERIFY(writeFile(path + QStringLiteral(".bak"), QByteArray("taken")));
    QVERIFY(writeFile(path + QStringLiteral(".bak.2"), QByteArray("taken too")));

    const std::string own = formatSettings({0, 0, 0, 8, 8, 0, 1, 0, 0, 0});
    // The first save finds text.txt.bak taken and uses .bak.1 for "notes 1". The second finds
    // .bak, .bak.1 and .bak.2 taken and uses .bak.3 for "notes 2".
    writeSettingsFile(path, own, OldSettings::KeepUnlessPanelWritten);
    QVERIFY(writeFile(path, QByteArray("notes 2")));
    writeSettingsFile(path, own, OldSettings::KeepUnlessPanelWritten);
    // The panel's own file from here on: replaced without another copy.
    writeSettingsFile(path, own, OldSettings::KeepUnlessPanelWritten);

    QCOMPARE(fileContents(path + QStringLiteral(".bak")), QByteArray("taken"));
    QCOMPARE(fileContents(path + QStringLiteral(".bak.1")), QByteArray("notes 1"));
    QCOMPARE(fileContents(path + QStringLiteral(".bak.2")), QByteArray("taken too"));
    QCOMPARE(fileContents(path + QStringLiteral(".bak.3")), QByteArray("notes 2"));
    QCOMPARE(entriesOf(dir.path()), (QStringList{"text.txt", "text.txt.bak", "text.txt.bak.1",
                                                 "text.txt.bak.2", "text.txt.bak.3"}));
}

// Another program (an editor, another panel) puts its own file in place
// while the save is writing: that file is looked at again, not replaced
// unseen.
void TestSettingsFile::fileChangedDuringTheSaveIsKeptToo()
{
    if (!faultLibraryPresent())
        QSKIP(kNoFaultLibrary);
    QTemporaryDir dir;
    // The log and the resume file live in a folder of their own, so they stay out of the one whose
    // calls are recorded.
    QTemporaryDir logDir;
    QVERIFY(dir.isValid() && logDir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, QByteArray("the first notes")));
    const QString log = logDir.filePath(QStringLiteral("calls"));
    const QString resume = logDir.filePath(QStringLiteral("resume"));

    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    // The child does the save and is held in the middle of it, while the parent plays the other
    // program. The variables are set in the child only, so the parent's own writes are not held
    // up.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        qputenv("SONVARO_FAULT_FOLDER", nameOf(dir.path()));
        qputenv("SONVARO_FAULT_LOG", nameOf(log));
        // Once, at the new file's write: the backup is made by then.
        qputenv("SONVARO_FAULT_AT", "pwrite:.text.txt.save-*");
        qputenv("SONVARO_FAULT_DO", "hold");
        qputenv("SONVARO_FAULT_RESUME", nameOf(resume));
        std::string text;
        try {
            writeSettingsFile(path, kFresh, OldSettings::KeepUnlessPanelWritten);
        } catch (const std::exception &failure) {
            text = failure.what();
        }
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // One allowance of ten seconds for the whole exchange, shared by both waiting loops.
    QDeadlineTimer deadline(10000);
    // The line in the log tells that the child has reached the write of its temporary. Changing
    // the file earlier could come before the first backup, and the test would then not cover the
    // case it is for.
    while (lineStarting(logLines(log), QStringLiteral("pwrite .text.txt.save-")) < 0
           && !deadline.hasExpired())
        QTest::qWait(5);
    // The editor's save: a new file renamed over the old one.
    const QString edited = dir.filePath(QStringLiteral("edited"));
    QVERIFY(writeFile(edited, QByteArray("the second notes")));
    QCOMPARE(::rename(nameOf(edited).constData(), nameOf(path).constData()), 0);
    // The appearance of this file lets the child go on. It must come after the rename, or the save
    // could finish before the other program's file is in place.
    QVERIFY(writeFile(resume, QByteArray()));
    int status = 0;
    // Asks without blocking, so a child that stays stuck runs into the deadline and is killed and
    // collected below instead of hanging the test.
    while (::waitpid(pid, &status, WNOHANG) == 0 && !deadline.hasExpired())
        QTest::qWait(5);
    if (deadline.hasExpired()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    char buffer[256];
    // The child has ended by now and its writing end is closed, so after a successful save this
    // reads nothing and returns 0.
    const ssize_t count = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);

    QVERIFY(!deadline.hasExpired());
    // A failed read returns -1, which max turns into a length of 0.
    QCOMPARE(QByteArray(buffer, int(std::max<ssize_t>(count, 0))), QByteArray());
    QCOMPARE(fileContents(path), QByteArray::fromStdString(kFresh));
    QCOMPARE(fileContents(path + QStringLiteral(".bak")), QByteArray("the first notes"));
    QCOMPARE(fileContents(path + QStringLiteral(".bak.1")), QByteArray("the second notes"));
}

void TestSettingsFile::lockedFolderIsWrittenInPlace_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addRow("written in place") << false;
    // The backup needs a new file in the folder; without it the old file
    // is not given up.
    QTest::addRow("a backup cannot be made, so nothing is written") << true;
}

void TestSettingsFile::lockedFolderIsWrittenInPlace()
{
    QFETCH(bool, backup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + QLatin1Char('/') + kFileName;
    const QByteArray old(300, 'o');  // longer than the new content: the rest must go
    QVERIFY(writeFile(path, old));
    struct stat before;
    QCOMPARE(::stat(nameOf(path).constData(), &before), 0);

    QString error;
    {
        // Only the folder is locked and the file may still be written, so overwriting it in place
        // is the one way left to save.
        WriteProtection protection(folder);
        if (!protection.isActive())
            QSKIP(qPrintable(protection.failureReason()));
        error = errorTextOf([&] {
            writeSettingsFile(path, kFresh,
                              backup ? OldSettings::KeepUnlessPanelWritten : OldSettings::Discard);
        });
    }

    struct stat after;
    QCOMPARE(::stat(nameOf(path).constData(), &after), 0);
    // The same inode means the file was overwritten, not replaced, which is what a folder that
    // takes no new entry allows.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(entriesOf(folder), QStringList{kFileName});
    if (backup) {
        QCOMPARE(error, QStringLiteral("File access denied"));
        QCOMPARE(fileContents(path), old);
    } else {
        QCOMPARE(error, QStringLiteral("<no error>"));
        QCOMPARE(fileContents(path), QByteArray::fromStdString(kFresh));
    }
}

void TestSettingsFile::inPlaceSaveKilledAtEachStep_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("fresh");

    // The five two-digit values make this text longer than the old file of the second row, which
    // has 19 bytes, so an in-place save has to grow the file.
    const QByteArray wide =
        QByteArray::fromStdString(formatSettings({63, 31, 31, 15, 15, 3, 0, 0, 1, 1}));
    QTest::addRow("old file longer, notes after the tenth value")
        << QByteArray::fromStdString(formatSettings({20, 5, 5, 3, 12, 2, 0, 1, 0, 1})) + "\r\n"
               + QByteArray(300, 'n')
        << QByteArray::fromStdString(formatSettings({2, 0, 0, 8, 8, 0, 1, 0, 0, 0}));
    // Nothing separates the last 1 from what is written after it. Bytes added there first would
    // become part of the tenth value: a 5 would turn the 1 into 15.
    QTest::addRow("old file shorter, ending inside a value")
        << QByteArray("1 2 3 4 5 1 0 1 0 1") << wide;
    QTest::addRow("same length")
        << QByteArray::fromStdString(formatSettings({1, 2, 3, 4, 5, 0, 1, 0, 0, 1}))
        << QByteArray::fromStdString(formatSettings({5, 4, 3, 2, 1, 3, 0, 0, 1, 0}));
}

void TestSettingsFile::inPlaceSaveKilledAtEachStep()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, fresh);
    if (!faultLibraryPresent())
        QSKIP(kNoFaultLibrary);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = fileInLockedFolder(dir, old);
    QVERIFY2(!path.isEmpty(), std::strerror(errno));
    const QString folder = QFileInfo(path).path();
    const QList<int> oldValues = valuesOf(old);
    const QList<int> freshValues = valuesOf(fresh);
    // Equal or unreadable lists would let the check in the loop pass whatever the save had done.
    QVERIFY(!oldValues.isEmpty() && oldValues != freshValues);

    int kills = 0;
    bool done = false;
    // Step n is meant to stop the save before its nth call. Once n is past the last one, the save
    // runs to its end, which finishes the loop; the bound of 100 ends it if that does not happen.
    for (int step = 1; step < 100 && !done; ++step) {
        // The killed save may have left either content, so each step starts again from the old
        // one.
        QVERIFY(writeFile(path, old));
        const QByteArray at = "#" + QByteArray::number(step);
        const ChildEnd end = runInChild(
            [&] {
                qputenv("SONVARO_FAULT_FOLDER", nameOf(folder));
                qputenv("SONVARO_FAULT_AT", at);
                qputenv("SONVARO_FAULT_DO", "kill");
                writeSettingsFile(path, toStd(fresh));
            },
            true);
        const QByteArray left = fileContents(path);
        if (end.killed) {
            ++kills;
            const QList<int> values = valuesOf(left);
            // A mixture is what must not be found. With the shorter old file, for instance,
            // "63\r\n3 4 5 1 0 1 0 1" would read as 63, 3, 4, 5 and so on, which is neither list.
            QVERIFY2(values == oldValues || values == freshValues,
                     qPrintable(QStringLiteral("killed before call %1: the file holds %2")
                                    .arg(step)
                                    .arg(QString::fromLatin1(left.toPercentEncoding()))));
        } else {
            QVERIFY2(end.status == 0, end.text.constData());
            QCOMPARE(left, fresh);
            done = true;
        }
    }
    ::chmod(nameOf(folder).constData(), 0755);
    QVERIFY(done);
    // At least the write, the cut and the sync were each stopped before.
    QVERIFY2(kills >= 3, qPrintable(QString::number(kills)));
}

namespace {

const QString kChoicesName = QStringLiteral("devices.conf");

// Port 1 becomes the com1 line of the file and port 2 the com2 line.
DeviceChoices choicesOf(const std::string &com1, const std::string &com2)
{
    DeviceChoices choices;
    choices.setDevice(1, com1);
    choices.setDevice(2, com2);
    return choices;
}

// devices.conf holding content in a folder of its own: writable, or (in
// place) one that takes no new file, with the file nobody's to write.
QString choicesFile(const QTemporaryDir &dir, const QByteArray &content, bool inPlace)
{
    const QString folder = dir.filePath(QStringLiteral("config"));
    const QString path = folder + QLatin1Char('/') + kChoicesName;
    const bool asRoot = ::geteuid() == 0;
    // The same arrangement as in fileInLockedFolder, but the last two steps count only for an
    // in-place case. Otherwise the folder stays writable and the save can put a new file there.
    const bool made =
        ::chmod(nameOf(dir.path()).constData(), 0755) == 0 && QDir().mkdir(folder)
        && writeFile(path, content)
        && (!inPlace || !asRoot || ::chown(nameOf(path).constData(), kNobody, kNobody) == 0)
        && (!inPlace || ::chmod(nameOf(folder).constData(), asRoot ? 0755 : 0555) == 0);
    return made ? path : QString();
}

}  // namespace

void TestSettingsFile::deviceChoicesSurviveAKillAtEachStep_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QByteArray>("fresh");

    const QByteArray shorter("/dev/ttyS1");
    const QByteArray longer(
        "/dev/serial/by-id/usb-Maker_Two_Adapter_With_A_Long_Name_B-if00-port0");
    QTest::addRow("replaced, the file grows") << false << longer;
    QTest::addRow("replaced, the file shrinks") << false << shorter;
    QTest::addRow("in place, the file grows") << true << longer;
    QTest::addRow("in place, the file shrinks") << true << shorter;
}

// Whatever call of the save a kill comes before, the next start reads the
// old choices or the new ones, the user's comment with them; a temporary the
// kill left is swept by the save that completes.
void TestSettingsFile::deviceChoicesSurviveAKillAtEachStep()
{
    QFETCH(bool, inPlace);
    QFETCH(QByteArray, fresh);
    if (!faultLibraryPresent())
        QSKIP(kNoFaultLibrary);
    const QByteArray old = "# my adapters\ncom1=/dev/ttyUSB0\ncom2=/dev/serial/by-id/"
                           "usb-Maker_One_Adapter_A-if00-port0\n";
    const DeviceChoices oldChoices =
        choicesOf("/dev/ttyUSB0", "/dev/serial/by-id/usb-Maker_One_Adapter_A-if00-port0");
    // Only the second port changes, so the com1 line and the comment must come through while the
    // com2 line grows or shrinks.
    const DeviceChoices freshChoices = choicesOf("/dev/ttyUSB0", fresh.toStdString());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = choicesFile(dir, old, inPlace);
    QVERIFY2(!path.isEmpty(), std::strerror(errno));
    const QString folder = QFileInfo(path).path();

    int kills = 0;
    bool done = false;
    for (int step = 1; step < 100 && !done; ++step) {
        QVERIFY(writeFile(path, old));
        const QByteArray at = "#" + QByteArray::number(step);
        const ChildEnd end = runInChild(
            [&] {
                qputenv("SONVARO_FAULT_FOLDER", nameOf(folder));
                qputenv("SONVARO_FAULT_AT", at);
                qputenv("SONVARO_FAULT_DO", "kill");
                QString problem;
                // writeDeviceChoices reports a failure by its result and a text. runInChild passes
                // on what is thrown, so the text is turned into an exception here.
                if (!writeDeviceChoices(path, freshChoices, problem))
                    throw std::runtime_error(problem.toStdString());
            },
            inPlace);
        QString problem;
        // Read by the parent after the child is gone, as the next start of the program would. A
        // problem reported at this point counts as a failure even if the choices happen to match.
        const DeviceChoices read = readDeviceChoices(path, problem);
        const QByteArray left = fileContents(path);
        const QString shown = QStringLiteral("killed before call %1: %2, the file holds %3")
                                  .arg(step)
                                  .arg(problem, QString::fromLatin1(left.toPercentEncoding()));
        QVERIFY2(problem.isEmpty(), qPrintable(shown));
        QVERIFY2(read == oldChoices || read == freshChoices, qPrintable(shown));
        QVERIFY2(left.startsWith("# my adapters\n"), qPrintable(shown));
        if (end.killed) {
            ++kills;
        } else {
            QVERIFY2(end.status == 0, end.text.constData());
            QCOMPARE(left, "# my adapters\ncom1=/dev/ttyUSB0\ncom2=" + fresh + "\n");
            done = true;
        }
    }
    ::chmod(nameOf(folder).constData(), 0755);
    QVERIFY(done);
    qInfo("%d kills, each read back as the old choices or the new", kills);
    QVERIFY2(kills >= 3, qPrintable(QString::number(kills)));
    // Checked after the one save that was not stopped, so the temporaries of the killed ones must
    // be gone by then.
    QCOMPARE(entriesOf(folder), QStringList{kChoicesName});
}

// A line the panel does not know, comments, blank lines and CR line ends
// stay as they are; only the changed choice's line is new.
void TestSettingsFile::deviceChoicesKeepTheUsersLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path =
        choicesFile(dir, "# mine\nbaud=38400\r\n\ncom2 = /dev/ttyUSB0 \r\n  # indented\n", false);
    QVERIFY(!path.isEmpty());
    QString problem;
    QVERIFY2(writeDeviceChoices(path, choicesOf("/dev/ttyACM0", "/dev/ttyUSB1"), problem),
             qPrintable(problem));
    // com2 gets its new line in its old place, without the blanks and the CR the old one had. com1
    // had no line before, so it is added at the end.
    QCOMPARE(
        fileContents(path),
        QByteArray("# mine\nbaud=38400\r\n\ncom2=/dev/ttyUSB1\n  # indented\ncom1=/dev/ttyACM0\n"));
    QCOMPARE(entriesOf(QFileInfo(path).path()), QStringList{kChoicesName});
}

// NUL bytes: not a text the panel can carry over line by line, so the
// whole file is kept beside before the new one replaces it.
void TestSettingsFile::deviceChoicesThatCannotBeReadAreKeptFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 18 bytes of the first line, two NULs and 14 bytes of notes make 34. Without the length the
    // array would end at the first NUL and the file would be an ordinary one.
    const QByteArray old("com2=/dev/ttyUSB0\n\0\0notes of mine\n", 34);
    const QString path = choicesFile(dir, old, false);
    QVERIFY(!path.isEmpty());
    QString problem;
    QVERIFY2(writeDeviceChoices(path, choicesOf("", "/dev/ttyUSB1"), problem), qPrintable(problem));
    QCOMPARE(fileContents(path + QStringLiteral(".bak")), old);
    QCOMPARE(readDeviceChoices(path, problem), choicesOf("", "/dev/ttyUSB1"));
    QVERIFY(problem.isEmpty());
}

// Names whose last bytes a reader could take for part of the line end or for stray blanks, and one
// that does not convert to text and back without loss. They have to return byte for byte.
void TestSettingsFile::deviceNamesRoundTripThroughTheFile_data()
{
    QTest::addColumn<QByteArray>("device");

    QTest::addRow("a CR at the end") << QByteArray("/dev/ttyUSB0\r");
    QTest::addRow("blanks at the end") << QByteArray("/dev/ttyUSB0 \t ");
    QTest::addRow("ESC and a byte that is not UTF-8") << QByteArray("/dev/\x1b[2J\xff");
}

void TestSettingsFile::deviceNamesRoundTripThroughTheFile()
{
    QFETCH(QByteArray, device);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kChoicesName);
    QString problem;
    for (const char *other : {"/dev/ttyS0", "/dev/ttyS1"}) {
        // Once into a new file, once over a line of its own.
        QVERIFY2(writeDeviceChoices(path, choicesOf(other, device.toStdString()), problem),
                 qPrintable(problem));
        QCOMPARE(readDeviceChoices(path, problem), choicesOf(other, device.toStdString()));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// A write that stops part-way (no room for the file to grow) must not
// leave the start of the new text over the whole of a shorter old file.
void TestSettingsFile::inPlaceSaveThatRunsOutOfRoomKeepsTheOldValues()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old("1 2 3 4 5 1 0 1 0 1");
    const QString path = fileInLockedFolder(dir, old);
    QVERIFY2(!path.isEmpty(), std::strerror(errno));
    const QString folder = QFileInfo(path).path();
    const std::string fresh = formatSettings({63, 31, 31, 15, 15, 3, 0, 0, 1, 1});

    const ChildEnd end = runInChild(
        [&] {
            // The limit leaves room for the 19 old bytes but not for the whole new text, so the
            // write gets part of the way. It is set in the child, where it cannot hinder the
            // parent.
            FileSizeLimit limit(28);
            // QSKIP has no use in a child, so the reason travels back as the error text and fails
            // the comparison with "Disk full".
            if (!limit.isActive())
                throw std::runtime_error(limit.failureReason().toStdString());
            writeSettingsFile(path, fresh);
        },
        true);
    ::chmod(nameOf(folder).constData(), 0755);

    QCOMPARE(end.text, QByteArray("Disk full"));
    // Compares what the file restores as, not its bytes.
    QCOMPARE(valuesOf(fileContents(path)), valuesOf(old));
}

void TestSettingsFile::syncsComeInTheirOrder_data()
{
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("temporary");
    QTest::addColumn<QString>("finalName");

    QTest::addRow("the new file") << false << ".text.txt.save-"
                                  << "text.txt";
    QTest::addRow("the backup") << true << ".text.txt.bak.save-"
                                << "text.txt.bak";
}

// Synced before the rename, or a power cut may leave the new name on an
// empty file; the folder synced after it, or the name may not survive.
void TestSettingsFile::syncsComeInTheirOrder()
{
    QFETCH(bool, backup);
    QFETCH(QString, temporary);
    QFETCH(QString, finalName);
    if (!faultLibraryPresent())
        QSKIP(kNoFaultLibrary);
    QTemporaryDir dir;
    QTemporaryDir logDir;
    QVERIFY(dir.isValid() && logDir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, backup ? QByteArray("the operator's notes") : QByteArray("0 0 0")));
    const QString log = logDir.filePath(QStringLiteral("calls"));
    {
        // No fault is asked for here; the folder and the log are named so that the calls are only
        // recorded.
        FaultScope faults(
            {{"SONVARO_FAULT_FOLDER", nameOf(dir.path())}, {"SONVARO_FAULT_LOG", nameOf(log)}});
        writeSettingsFile(path, kFresh,
                          backup ? OldSettings::KeepUnlessPanelWritten : OldSettings::Discard);
    }

    const QStringList lines = logLines(log);
    qsizetype write = lineStarting(lines, QStringLiteral("pwrite ") + temporary);
    // A copy may be made inside the kernel with copy_file_range instead of being written by the
    // program, so either call counts as the one that fills the temporary.
    if (write < 0)
        write = lineStarting(lines, QStringLiteral("copy_file_range ") + temporary);
    const qsizetype sync = lineStarting(lines, QStringLiteral("fsync ") + temporary, write + 1);
    qsizetype rename = -1;
    for (qsizetype i = sync + 1; i < lines.size() && rename < 0; ++i) {
        // "renameat" also matches renameat2. The blank before the final name makes sure that the
        // whole last word of the line is compared.
        if (lines.at(i).startsWith(QLatin1String("renameat")) && lines.at(i).contains(temporary)
            && lines.at(i).endsWith(QLatin1Char(' ') + finalName))
            rename = i;
    }
    // The prefix also fits the sync of a temporary, whose name starts with a dot too. The exact
    // comparison at the end tells them apart, so in the backup row the folder must be synced
    // before the new file's temporary is.
    const qsizetype folderSync = lineStarting(lines, QStringLiteral("fsync ."), rename + 1);
    const QString shown = lines.join(QLatin1Char('\n'));
    QVERIFY2(write >= 0, qPrintable(shown));
    QVERIFY2(sync > write, qPrintable(shown));
    QVERIFY2(rename > sync, qPrintable(shown));
    QVERIFY2(folderSync > rename, qPrintable(shown));
    QCOMPARE(lines.at(folderSync), QStringLiteral("fsync ."));
}

void TestSettingsFile::folderSyncFailureAfterTheRenameSaysSaved()
{
    if (!faultLibraryPresent())
        QSKIP(kNoFaultLibrary);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, QByteArray("0 0 0")));

    std::string note;
    QString error;
    {
        // Makes the sync of the folder fail with EIO. The rename has been done by then, so
        // reporting an error would wrongly tell the user that the old file is still in place.
        FaultScope faults({{"SONVARO_FAULT_FOLDER", nameOf(dir.path())},
                           {"SONVARO_FAULT_AT", "fsync:."},
                           {"SONVARO_FAULT_DO", QByteArray::number(EIO)}});
        error = errorTextOf([&] { note = writeSettingsFile(path, kFresh); });
    }

    QCOMPARE(error, QStringLiteral("<no error>"));
    // The save returns the trouble as a note instead of throwing, ending with the system's own
    // text for EIO.
    QCOMPARE(
        QString::fromStdString(note),
        QStringLiteral("the folder could not be synced, so the new file may not survive a power "
                       "cut: Input/output error"));
    QCOMPARE(fileContents(path), QByteArray::fromStdString(kFresh));
    QCOMPARE(entriesOf(dir.path()), QStringList{kFileName});
}

// Linux can refuse links in a folder that is both sticky and world-writable, unless the link
// belongs to whoever follows it or to the folder's owner. The rows drop one of the two conditions
// at a time: 0777 lacks the sticky bit, 01775 the write right for others.
void TestSettingsFile::protectedLinkRule_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("followed");

    QTest::addRow("sticky and world-writable, like /tmp: refused") << 01777 << false;
    QTest::addRow("world-writable but not sticky: followed") << 0777 << true;
    QTest::addRow("sticky but not world-writable: followed") << 01775 << true;
}

// A link that another user put in the folder, to a file of root's.
void TestSettingsFile::protectedLinkRule()
{
    QFETCH(int, folderMode);
    QFETCH(bool, followed);
    if (::geteuid() != 0)
        QSKIP("planting a link owned by another user needs root; run the tests as root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(nameOf(shared).constData(), mode_t(folderMode)), 0);
    const QString other = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(other, QByteArray("root's own file")));
    const QString path = shared + QLatin1Char('/') + kFileName;
    QVERIFY(QFile::link(other, path));
    QCOMPARE(::lchown(nameOf(path).constData(), kNobody, kNobody), 0);

    const QString error = errorTextOf([&] { writeSettingsFile(path, kFresh); });

    QCOMPARE(error, followed ? QStringLiteral("<no error>") : QStringLiteral("File access denied"));
    QCOMPARE(fileContents(other),
             followed ? QByteArray::fromStdString(kFresh) : QByteArray("root's own file"));
    // Followed or refused, the link itself must still be there; a save that replaced the name
    // would have turned it into a regular file.
    QVERIFY(QFileInfo(path).isSymLink());
}

void TestSettingsFile::attributesAndAclCarriedOver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(writeFile(path, QByteArray("0 0 0")));
    const QByteArray name = nameOf(path);
    // Eight bytes, without the closing NUL. The call also serves as the test of whether the file
    // system supports user attributes.
    if (::setxattr(name.constData(), "user.note", "studio B", 8, 0) != 0)
        QSKIP("the file system has no user extended attributes; put TMPDIR on ext4, xfs or btrfs");
    QProcess setfacl;
    setfacl.start(QStringLiteral("setfacl"),
                  {QStringLiteral("-m"), QStringLiteral("u:65534:rw"), path});
    if (!setfacl.waitForFinished(5000) || setfacl.exitCode() != 0)
        QSKIP("setfacl did not run; install the package acl (scripts/test does)");
    char acl[256];
    // The list is compared as the raw bytes the kernel hands out, so the test needs no parser for
    // it.
    const ssize_t aclSize =
        ::getxattr(name.constData(), "system.posix_acl_access", acl, sizeof acl);
    QVERIFY(aclSize > 0);
    struct stat before;
    // Taken after setfacl, because an access list changes the group bits of the mode, which then
    // show its mask.
    QCOMPARE(::stat(name.constData(), &before), 0);

    writeSettingsFile(path, kFresh);

    struct stat after;
    QCOMPARE(::stat(name.constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino);  // a new file, not the old one written over
    char note[64];
    const ssize_t noteSize = ::getxattr(name.constData(), "user.note", note, sizeof note);
    QCOMPARE(QByteArray(note, int(std::max<ssize_t>(noteSize, 0))), QByteArray("studio B"));
    char newAcl[256];
    const ssize_t newAclSize =
        ::getxattr(name.constData(), "system.posix_acl_access", newAcl, sizeof newAcl);
    QCOMPARE(QByteArray(newAcl, int(std::max<ssize_t>(newAclSize, 0))),
             QByteArray(acl, int(aclSize)));
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    // With a size of 0 getxattr only tells how long the value is, so -1 means it could not be
    // found. The attributes carried over must not include the mark of the temporary that became
    // this file.
    QCOMPARE(::getxattr(name.constData(), kTemporaryMark, nullptr, 0), ssize_t(-1));
}

void TestSettingsFile::leftoverTemporariesAreRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    const QString stale = QStringLiteral(".text.txt.save-AbC123");
    const QString live = QStringLiteral(".text.txt.save-Live12");
    // The user's own ".text.txt.save-Notes1" has a name the panel could
    // have made, but not the panel's mark.
    const QStringList usersOwn{"text.txt.backup", ".text.txt.save-longer1", "text.txt.AbC123",
                               ".text.txt.save-Notes1"};
    QVERIFY(writeFile(folder.filePath(stale), QByteArray("1\r\n2")));
    QVERIFY(writeFile(folder.filePath(live), QByteArray("3\r\n4")));
    // Both files get the mark, so the lock taken below is the one thing that tells the live one
    // from the stale one.
    for (const QString &name : {stale, live}) {
        if (::setxattr(nameOf(folder.filePath(name)).constData(), kTemporaryMark, "1", 1, 0) != 0)
            QSKIP("the file system has no user extended attributes; put TMPDIR on ext4, xfs or "
                  "btrfs");
    }
    for (const QString &name : usersOwn)
        QVERIFY(writeFile(folder.filePath(name), QByteArray("mine")));
    // Another save still writing holds the lock on its temporary.
    const int liveFd = ::open(nameOf(folder.filePath(live)).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(liveFd >= 0);
    // A flock lock belongs to the opened file, not to the process. The save opens the temporary
    // anew and so runs into this lock although it is the same process that holds it.
    QCOMPARE(::flock(liveFd, LOCK_EX), 0);

    writeSettingsFile(folder.filePath(kFileName), kFresh);
    ::close(liveFd);

    // Everything but the stale file. Both lists are sorted the same way because entryList has an
    // order of its own.
    QStringList expected = usersOwn + QStringList{live, kFileName};
    expected.sort();
    QStringList found = entriesOf(dir.path());
    found.sort();
    QCOMPARE(found, expected);
}

void TestSettingsFile::removedWorkingFolderIsFileNotFound()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(gone));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(gone));
    // Linux lets a process remove the folder it is working in. The relative name in the save then
    // has no folder to start from.
    QVERIFY(QDir().rmdir(gone));

    const QString error = errorTextOf([] { writeSettingsFile(kFileName, kFresh); });
    // Comes before the comparison, which returns from the test when it fails and would leave the
    // following tests in a folder that no longer exists.
    QDir::setCurrent(previous);

    QCOMPARE(error, QStringLiteral("File not found"));
}

void TestSettingsFile::hugeFileReadsInBoundedMemory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("values");  // as read, up to the first that does not convert
    QTest::addColumn<bool>("endsOnBadValue");

    // A hole reads as zero bytes, and the reader has to pass over them as it does over separators.
    // The file ends after 8, so the other values are 0.
    QTest::addRow("2 GB sparse, values after the hole")
        << "sparse tail" << QList<int>{7, 8, 0, 0, 0, 0, 0, 0, 0, 0} << false;
    QTest::addRow("2 GB sparse, a hole between two values")
        << "sparse middle" << QList<int>{12, 34, 0, 0, 0, 0, 0, 0, 0, 0} << false;
    // The run of digits is far too large for an int, so already the first value fails and the list
    // stays empty.
    QTest::addRow("100 MB of digits") << "digits" << QList<int>{} << true;
}

void TestSettingsFile::hugeFileReadsInBoundedMemory()
{
    QFETCH(QString, kind);
    QFETCH(QList<int>, values);
    QFETCH(bool, endsOnBadValue);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    // 2147483648 bytes, one more than a signed 32-bit number can hold, so an offset kept in an int
    // would overflow as well.
    constexpr qint64 kTwoGb = qint64(2) << 30;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("sparse tail")) {
            // Writing after a seek past the end leaves a hole, which takes no room on file systems
            // that support sparse files.
            QVERIFY(file.seek(kTwoGb));
            QVERIFY(file.write("7 8") == 3);
        } else if (kind == QLatin1String("sparse middle")) {
            QVERIFY(file.write("12") == 2);
            QVERIFY(file.seek(kTwoGb));
            QVERIFY(file.write("34") == 2);
        } else {
            // One MiB of digits, written a hundred times, so that building the file does not
            // itself raise the memory peak by its full size.
            const QByteArray digits(1 << 20, '7');
            for (int i = 0; i < 100; ++i)
                QVERIFY(file.write(digits) == digits.size());
        }
    }
    // Taken once the file is written and closed, so memory used to build it is already part of the
    // starting figure.
    const qint64 peakBefore = peakResidentKb();
    QVERIFY(peakBefore > 0);

    QList<int> read;
    bool badValue = false;
    {
        // The reader draws from the source as it goes, where valuesOf hands it a finished text.
        // That difference is what the memory check below is about.
        SettingsFileSource source(path);
        SettingsReader reader(source);
        for (int i = 0; i < kSettingsValueCount && !badValue; ++i) {
            int value = 0;
            if (reader.readInt(value))
                read.append(value);
            else
                badValue = true;
        }
    }

    QCOMPARE(read, values);
    QCOMPARE(badValue, endsOnBadValue);
    // Reading the whole file first costs its size in memory; a few pages
    // more than before are the most reading ten values may take.
    const qint64 grownKb = peakResidentKb() - peakBefore;
    // 2048 kB is far below the 102400 kB of the digits file and the 2 GB of the sparse ones, so
    // holding a whole file in memory cannot stay under it.
    QVERIFY2(grownKb < 2048,
             qPrintable(QStringLiteral("peak resident memory grew by %1 kB").arg(grownKb)));
}

// Supplies main with a core application and no display, so the tests run without a desktop. The
// moc output is included after it because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
