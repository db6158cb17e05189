#include "file_faults.h"
#include "settings_error.h"
#include "settings_file.h"
#include "settings_format.h"

#include <QtTest>

#include <functional>
#include <sys/stat.h>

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

// Everything under a folder, names with their content, so that comparing
// two snapshots also catches a temporary file left behind or a folder
// replaced by a file.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        entries.insert(name, it.fileInfo().isDir() ? QByteArray("<folder>") : contentOf(path));
    }
    return entries;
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

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
