#include "file_faults.h"
#include "settings_error.h"
#include "settings_file.h"
#include "settings_format.h"

#include <QtTest>

#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kFileName = QStringLiteral("text.txt");

std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open: ") + file.errorString().toUtf8() + '>';
    return file.readAll();
}

bool putFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Everything the source hands out, up to its end.
QByteArray readThrough(const QString &path)
{
    SettingsFileSource source(path);
    QByteArray all;
    char buffer[1000];
    while (const std::size_t count = source.read(buffer, sizeof buffer))
        all.append(buffer, qsizetype(count));
    return all;
}

int openFileCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System
                                                               | QDir::NoDotAndDotDot).size());
}

// The text of the SettingsError the call throws, or a note saying it threw
// none, so a failing comparison shows what happened.
QString errorTextOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const SettingsError &error) {
        return QString::fromLatin1(error.what());
    }
    return QStringLiteral("<no error>");
}

void makeLayout(const QDir &dir, const QStringList &folders, const QStringList &files,
                const QStringList &pipes)
{
    for (const QString &folder : folders)
        QVERIFY(dir.mkpath(folder));
    for (const QString &file : files)
        QVERIFY(putFile(dir.filePath(file), QByteArray("old content\r\n")));
    for (const QString &pipe : pipes)
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(pipe)).constData(), 0600), 0);
}

// An empty name stands for the empty path itself.
QString pathIn(const QDir &dir, const QString &name)
{
    return name.isEmpty() ? QString() : dir.filePath(name);
}

void addPathErrorRows()
{
    const QString nul = QStringLiteral("text") + QChar(0) + QStringLiteral(".txt");
    QTest::addRow("path runs through a file")
        << QStringList{} << QStringList{"plain"} << QStringList{} << "plain/text.txt"
        << "Invalid filename";
    QTest::addRow("name longer than the system allows")
        << QStringList{} << QStringList{} << QStringList{} << QString(300, QLatin1Char('n'))
        << "Invalid filename";
    QTest::addRow("empty name") << QStringList{} << QStringList{} << QStringList{} << QString()
                                << "Invalid filename";
    QTest::addRow("NUL inside the name") << QStringList{} << QStringList{} << QStringList{} << nul
                                         << "Invalid filename";
    QTest::addRow("missing folder on the way")
        << QStringList{} << QStringList{} << QStringList{} << "missing/text.txt" << "File not found";
    QTest::addRow("folder in the file's place")
        << QStringList{kFileName} << QStringList{} << QStringList{} << kFileName
        << "File access denied";
}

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
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        QByteArray what = "<gone>";
        if (::lstat(nameOf(path).constData(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                what = "-> " + nameOf(QFile::symLinkTarget(path));
            else if (S_ISREG(info.st_mode))
                what = contentOf(path);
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

bool makeSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = nameOf(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

qint64 peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const std::string kFresh = "1\r\n2\r\n3";

} // namespace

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
    void lockedFolderIsWrittenInPlace_data();
    void lockedFolderIsWrittenInPlace();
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

    QCOMPARE(contentOf(path), content);
    QCOMPARE(readThrough(path), content);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{kFileName});
}

void TestSettingsFile::writeReplacesOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    QVERIFY(putFile(path, QByteArray(500, 'o')));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QByteArray fresh("63\r\n31\r\n31\r\n15\r\n15\r\n3\r\n0\r\n0\r\n1\r\n1");

    writeSettingsFile(path, toStd(fresh));

    QCOMPARE(contentOf(path), fresh);  // nothing of the longer old file left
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
    if (QTest::currentTestFailed())
        return;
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
        QVERIFY(putFile(path, old));
    const auto before = snapshot(dir.path());

    QString error;
    {
        FileSizeLimit limit(8);
        if (!limit.isActive())
            QSKIP(qPrintable(limit.failureReason()));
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

    QTest::addRow("read-only settings file") << false << true;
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
        QVERIFY(putFile(path, QByteArray("0\r\n0\r\n0")));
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
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner
                                                  | QFile::ExeOwner | QFile::ExeGroup
                                                  | QFile::ExeOther));
    const QString path = dir.filePath(kFileName);
    QVERIFY(putFile(path, QByteArray("0\r\n0\r\n0")));

    QString error;
    {
        ReadProtection protection(path);
        if (!protection.isActive())
            QSKIP(qPrintable(protection.failureReason()));
        error = errorTextOf([&] { readThrough(path); });
    }

    QCOMPARE(error, QStringLiteral("File access denied"));
}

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
        if (::geteuid() != 0)
            QSKIP("making a device node needs root; run the tests as root to cover it");
        const bool linked = layout.startsWith(QLatin1String("link"));
        // The same device as /dev/null, so a write through it would be harmless.
        QCOMPARE(::mknod(nameOf(linked ? other : path).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        if (linked)
            QVERIFY(QFile::link(other, path));
    } else {
        if (::geteuid() != 0)
            QSKIP("planting a link owned by another user needs root; run the tests as root");
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        QCOMPARE(::chmod(nameOf(shared).constData(), 01777), 0);
        QVERIFY(putFile(other, QByteArray("root's own file")));
        path = shared + QLatin1Char('/') + kFileName;
        QVERIFY(QFile::link(other, path));
        QCOMPARE(::lchown(nameOf(path).constData(), 65534, 65534), 0);
    }
    const auto before = snapshot(dir.path());

    QCOMPARE(errorTextOf([&] { writeSettingsFile(path, kFresh); }), QStringLiteral("File access denied"));
    QCOMPARE(snapshot(dir.path()), before);
}

void TestSettingsFile::ownSymlinkKeptAndTargetRewritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = dir.filePath(QStringLiteral("real/panel.txt"));
    QVERIFY(putFile(target, QByteArray("old content")));
    const QString path = dir.filePath(kFileName);
    QCOMPARE(::symlink("real/panel.txt", nameOf(path).constData()), 0);

    writeSettingsFile(path, kFresh);

    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFile::symLinkTarget(path), target);
    QCOMPARE(contentOf(target), QByteArray::fromStdString(kFresh));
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
    QVERIFY(putFile(path, QByteArray("old")));
    QCOMPARE(::chown(nameOf(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(nameOf(path).constData(), 0664), 0);
    struct stat old;
    QCOMPARE(::stat(nameOf(path).constData(), &old), 0);

    writeSettingsFile(path, kFresh);

    struct stat now;
    QCOMPARE(::stat(nameOf(path).constData(), &now), 0);
    QVERIFY(now.st_ino != old.st_ino);  // really replaced, not written over
    QCOMPARE(now.st_uid, uid_t(65534));
    QCOMPARE(now.st_gid, gid_t(65534));
    QCOMPARE(now.st_mode & 07777, mode_t(0664));
    QCOMPARE(contentOf(path), QByteArray::fromStdString(kFresh));
}

void TestSettingsFile::newFileTakesTheUmask()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    const mode_t saved = ::umask(027);
    writeSettingsFile(path, kFresh);
    ::umask(saved);

    struct stat info;
    QCOMPARE(::stat(nameOf(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void TestSettingsFile::backupOfTheOldFile_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("olderBackup");  // empty: none

    QByteArray binary(100000, 'n');
    binary[10] = '\0';
    binary[50000] = '\x1a';
    QTest::addRow("the operator's notes kept byte for byte")
        << true << QByteArray("call the studio\r\nvolume 12?\n") << QByteArray();
    QTest::addRow("larger than a read, with NUL and Ctrl-Z") << true << binary << QByteArray();
    QTest::addRow("an older backup is replaced")
        << true << QByteArray("abc") << QByteArray("older backup, much longer than the file");
    QTest::addRow("a file that read well leaves no backup")
        << false << QByteArray("0 0 0 8 8 0 1 0 0 0") << QByteArray();
}

void TestSettingsFile::backupOfTheOldFile()
{
    QFETCH(bool, keep);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, olderBackup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kFileName);
    const QString backup = path + QStringLiteral(".bak");
    QVERIFY(putFile(path, old));
    QCOMPARE(::chmod(nameOf(path).constData(), 0604), 0);
    if (!olderBackup.isEmpty())
        QVERIFY(putFile(backup, olderBackup));

    writeSettingsFile(path, kFresh, keep ? OldSettings::KeepAsBackup : OldSettings::Discard);

    QCOMPARE(contentOf(path), QByteArray::fromStdString(kFresh));
    if (!keep) {
        QCOMPARE(entriesOf(dir.path()), QStringList{kFileName});
        return;
    }
    QCOMPARE(contentOf(backup), old);
    QCOMPARE(QFileInfo(backup).permissions(), QFileInfo(path).permissions());
    QCOMPARE(entriesOf(dir.path()), (QStringList{kFileName, kFileName + QStringLiteral(".bak")}));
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
    QVERIFY(putFile(path, old));
    struct stat before;
    QCOMPARE(::stat(nameOf(path).constData(), &before), 0);

    QString error;
    {
        WriteProtection protection(folder);
        if (!protection.isActive())
            QSKIP(qPrintable(protection.failureReason()));
        error = errorTextOf([&] {
            writeSettingsFile(path, kFresh, backup ? OldSettings::KeepAsBackup : OldSettings::Discard);
        });
    }

    struct stat after;
    QCOMPARE(::stat(nameOf(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(entriesOf(folder), QStringList{kFileName});
    if (backup) {
        QCOMPARE(error, QStringLiteral("File access denied"));
        QCOMPARE(contentOf(path), old);
    } else {
        QCOMPARE(error, QStringLiteral("<no error>"));
        QCOMPARE(contentOf(path), QByteArray::fromStdString(kFresh));
    }
}

void TestSettingsFile::leftoverTemporariesAreRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir folder(dir.path());
    const QString stale = QStringLiteral(".text.txt.save-AbC123");
    const QString live = QStringLiteral(".text.txt.save-Live12");
    const QStringList usersOwn{"text.txt.backup", ".text.txt.save-longer1", "text.txt.AbC123"};
    QVERIFY(putFile(folder.filePath(stale), QByteArray("1\r\n2")));
    QVERIFY(putFile(folder.filePath(live), QByteArray("3\r\n4")));
    for (const QString &name : usersOwn)
        QVERIFY(putFile(folder.filePath(name), QByteArray("mine")));
    // Another save still writing holds the lock on its temporary.
    const int liveFd = ::open(nameOf(folder.filePath(live)).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(liveFd >= 0);
    QCOMPARE(::flock(liveFd, LOCK_EX), 0);

    writeSettingsFile(folder.filePath(kFileName), kFresh);
    ::close(liveFd);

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
    QVERIFY(QDir().rmdir(gone));

    const QString error = errorTextOf([] { writeSettingsFile(kFileName, kFresh); });
    QDir::setCurrent(previous);

    QCOMPARE(error, QStringLiteral("File not found"));
}

void TestSettingsFile::hugeFileReadsInBoundedMemory_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QList<int>>("values");  // as read, up to the first that does not convert
    QTest::addColumn<bool>("endsOnBadValue");

    QTest::addRow("2 GB sparse, values after the hole")
        << "sparse tail" << QList<int>{7, 8, 0, 0, 0, 0, 0, 0, 0, 0} << false;
    QTest::addRow("2 GB sparse, a hole between two values")
        << "sparse middle" << QList<int>{12, 34, 0, 0, 0, 0, 0, 0, 0, 0} << false;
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
    constexpr qint64 kTwoGb = qint64(2) << 30;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("sparse tail")) {
            QVERIFY(file.seek(kTwoGb));
            QVERIFY(file.write("7 8") == 3);
        } else if (kind == QLatin1String("sparse middle")) {
            QVERIFY(file.write("12") == 2);
            QVERIFY(file.seek(kTwoGb));
            QVERIFY(file.write("34") == 2);
        } else {
            const QByteArray digits(1 << 20, '7');
            for (int i = 0; i < 100; ++i)
                QVERIFY(file.write(digits) == digits.size());
        }
    }
    const qint64 peakBefore = peakResidentKb();
    QVERIFY(peakBefore > 0);

    QList<int> read;
    bool badValue = false;
    {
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
    QVERIFY2(grownKb < 2048, qPrintable(QStringLiteral("peak resident memory grew by %1 kB").arg(grownKb)));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
