// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Presets as files: the file name a typed name gives and back, and the
// folder of presets with their saves, loads and deletes.

#include "settings/preset_name.h"
#include "settings/preset_store.h"
#include "settings/settings_error.h"
#include "tests/support/file_contents.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Checks how presets are kept as files: presetFileName() and presetNameFromFile() must be exact
// inverses, and PresetStore builds on them to list, save, load and remove. The name tests work on
// strings alone. Those of the store that touch files each make a QTemporaryDir, which is deleted
// with its contents when the test returns, so they can run in any order. Failures of the store
// arrive as SettingsError, and the tests compare its text. The two sets of values here differ, so
// a load that returns the wrong preset shows up.
const SettingsValues kDesign = {0, 0, 0, 8, 8, 0, 1, 0, 0, 0};
const SettingsValues kTalk = {20, 5, 5, 3, 12, 2, 0, 1, 0, 1};
// The values of kTalk in the form save() writes: decimal numbers parted by CR LF, with no line end
// after the last. It must change together with kTalk, since saveAndLoad() compares the bytes.
const QByteArray kTalkFile = "20\r\n5\r\n5\r\n3\r\n12\r\n2\r\n0\r\n1\r\n0\r\n1";

// Turns the names into a QStringList, which QCOMPARE can print item by item when a test fails. The
// bytes are read as UTF-8.
QStringList namesOf(const std::vector<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list;
}

// The values as a list that QCOMPARE can print and that can serve as a data column.
QList<int> listOf(const SettingsValues &values)
{
    return QList<int>(values.begin(), values.end());
}

}  // namespace

class TestPresets : public QObject
{
    Q_OBJECT

private slots:
    void fileNames_data();
    void fileNames();
    void refusedNames_data();
    void refusedNames();
    void filesThatAreNoPreset_data();
    void filesThatAreNoPreset();

    void saveAndLoad_data();
    void saveAndLoad();
    void namesInMenuOrder();
    void namesThatDifferOnlyInCase();
    void handWrittenFileLoads_data();
    void handWrittenFileLoads();
    void badValueLoadsNothing();
    void handEditedFileIsKept();
    void deleteRemovesOnlyThatPreset();
    void failures_data();
    void failures();
    void xdgFolder();
};

void TestPresets::fileNames_data()
{
    // Both columns are bytes, since an escape stands for one byte and not one character: é is c3
    // a9 in UTF-8 and becomes %c3%a9.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("file");

    QTest::addRow("lower case stands for itself") << QByteArray("talk") << QByteArray("talk.txt");
    // T is byte 54 in hex, hence %54. With capitals escaped, Talk and talk stay two files even
    // where the file system ignores case.
    QTest::addRow("capitals are escaped") << QByteArray("Talk") << QByteArray("%54alk.txt");
    QTest::addRow("spaces, digits, dash and underscore")
        << QByteArray("late night-2_b") << QByteArray("late night-2_b.txt");
    // Left as it is, the slash would make "a" a folder in the path.
    QTest::addRow("a slash") << QByteArray("a/b") << QByteArray("a%2fb.txt");
    QTest::addRow("a leading dot") << QByteArray(".hidden") << QByteArray("%2ehidden.txt");
    // Only the leading dot is escaped: %2e, then the second dot, then .txt. The result neither is
    // hidden nor leads to the parent folder.
    QTest::addRow("dot dot") << QByteArray("..") << QByteArray("%2e..txt");
    QTest::addRow("a dot inside") << QByteArray("v1.2") << QByteArray("v1.2.txt");
    // The % must be escaped too, or a typed "%54alk" and a typed "Talk" would give the same file.
    // addRow() reads its first argument as a printf format, so the row's title spells the sign
    // out.
    QTest::addRow("the escape itself") << QByteArray("100%") << QByteArray("100%25.txt");
    QTest::addRow("UTF-8 bytes") << QByteArray("Caf\xc3\xa9") << QByteArray("%43af%c3%a9.txt");
    QTest::addRow("a line end") << QByteArray("a\nb") << QByteArray("a%0ab.txt");
    // The suffix is added even when the name already ends in it, and the way back takes off just
    // one.
    QTest::addRow("the suffix typed") << QByteArray("talk.txt") << QByteArray("talk.txt.txt");
    // 251 bytes and the 4 of ".txt" make 255, the longest file name Linux file systems commonly
    // allow.
    QTest::addRow("as long as a file name goes")
        << QByteArray(251, 'x') << QByteArray(251, 'x') + ".txt";
}

void TestPresets::fileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, file);

    const std::optional<std::string> made = presetFileName(name.toStdString());
    QVERIFY(made);
    QCOMPARE(QByteArray::fromStdString(*made), file);
    // And back to the very name typed.
    const std::optional<std::string> back = presetNameFromFile(*made);
    QVERIFY(back);
    QCOMPARE(QByteArray::fromStdString(*back), name);
}

void TestPresets::refusedNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addRow("empty") << QByteArray();
    // 252 + 4 = 256, one byte over the limit.
    QTest::addRow("a file name too long") << QByteArray(252, 'x');
    // The limit holds for the escaped name: 84 capitals of 3 bytes each are 252, and .txt makes
    // 256.
    QTest::addRow("too long once escaped") << QByteArray(84, 'X');
}

void TestPresets::refusedNames()
{
    QFETCH(QByteArray, name);
    QVERIFY(!presetFileName(name.toStdString()));
}

// Presets are only files whose names presetFileName() could have made. With a second spelling for
// a name, two files would stand for one preset.
void TestPresets::filesThatAreNoPreset_data()
{
    QTest::addColumn<QByteArray>("file");
    // The leading dot alone rules this out, as a name's own leading dot is written %2e.
    QTest::addRow("a save's temporary") << QByteArray(".talk.txt.save-AbC123");
    QTest::addRow("a backup") << QByteArray("talk.txt.bak");
    QTest::addRow("a numbered backup") << QByteArray("talk.txt.bak.1");
    QTest::addRow("no suffix") << QByteArray("talk");
    QTest::addRow("the suffix alone") << QByteArray(".txt");
    QTest::addRow("capitals as they are") << QByteArray("Talk.txt");
    // %74 is t, which is written plainly. If this were accepted, it would give the name talk, the
    // same as talk.txt.
    QTest::addRow("an escape of a letter that stands for itself") << QByteArray("%74alk.txt");
    QTest::addRow("an escape in capitals") << QByteArray("%2Fb.txt");
    QTest::addRow("an escape cut short") << QByteArray("a%2.txt");
    QTest::addRow("an escape at the end") << QByteArray("a%.txt");
    QTest::addRow("no hex after the escape") << QByteArray("a%zz.txt");
}

void TestPresets::filesThatAreNoPreset()
{
    QFETCH(QByteArray, file);
    QVERIFY(!presetNameFromFile(file.toStdString()));
}

void TestPresets::saveAndLoad_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addRow("Talk") << QByteArray("Talk") << QByteArray("%54alk.txt");
    QTest::addRow("a name with a slash")
        << QByteArray("AC/DC") << QByteArray("%41%43%2f%44%43.txt");
    QTest::addRow("a name with a leading dot") << QByteArray(".x") << QByteArray("%2ex.txt");
}

void TestPresets::saveAndLoad()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, file);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder does not exist yet: the first save makes it, for us alone.
    const QString folder = dir.filePath(QStringLiteral("sonvaro/presets"));
    PresetStore store(folder);
    // Listing a folder that does not exist gives no names and does not throw.
    QCOMPARE(namesOf(store.names()), QStringList());
    store.save(name.toStdString(), kTalk);

    // Hidden files are listed too, so a temporary file left over from the save would show here.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QString(file)});
    // Exactly text.txt's bytes.
    QCOMPARE(fileContents(QDir(folder).filePath(QString(file))), kTalkFile);
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type. The u makes both sides unsigned,
    // as QCOMPARE wants operands of one type.
    QCOMPARE(info.st_mode & 0777, 0700u);
    QCOMPARE(namesOf(store.names()), QStringList{QString::fromUtf8(name)});
    QCOMPARE(listOf(store.load(name.toStdString())), listOf(kTalk));

    // Saving again replaces it: the panel's own file needs no backup.
    store.save(name.toStdString(), kDesign);
    QCOMPARE(listOf(store.load(name.toStdString())), listOf(kDesign));
    // Still one file: a talk.txt.bak style copy beside it would fail this.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QString(file)});
}

void TestPresets::namesInMenuOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PresetStore store(dir.path());
    // Saved out of order on purpose. The expected list ignores case, with Talk before talk where
    // only case differs.
    for (const char *name : {"music", "Talk", "late night", "Rehearsal", "10 pm", "talk"})
        store.save(name, kDesign);
    // Stray files beside them are no presets.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("notes")), "x"));
    // The content is that of a good preset, so only the unescaped capital in the name keeps it
    // out.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Music.txt")), kTalkFile));
    // The name would do for a preset, but it is a folder, and neither names() nor contains() may
    // count it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    // The inner parentheses keep the commas of the braced list from being read as further
    // arguments of the macro.
    QCOMPARE(
        namesOf(store.names()),
        (QStringList{QStringLiteral("10 pm"), QStringLiteral("late night"), QStringLiteral("music"),
                     QStringLiteral("Rehearsal"), QStringLiteral("Talk"), QStringLiteral("talk")}));
    QVERIFY(store.contains("Talk"));
    QVERIFY(!store.contains("TALK"));
    QVERIFY(!store.contains("folder"));
}

void TestPresets::namesThatDifferOnlyInCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PresetStore store(dir.path());
    store.save("Talk", kTalk);
    store.save("talk", kDesign);
    // The first value, 63, tells this preset from the other two, which start with 20 and 0. Its
    // file is %54%41%4c%4b.txt.
    store.save("TALK", {63, 0, 0, 8, 8, 0, 1, 0, 0, 0});
    // Three files whose names no case-blind file system could take for one.
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QStringList folded;
    for (const QString &file : files)
        folded << file.toLower();
    // Names that differ only in case would fold into one here and bring the count below 3.
    folded.removeDuplicates();
    QCOMPARE(folded.size(), 3);
    QCOMPARE(listOf(store.load("Talk")), listOf(kTalk));
    QCOMPARE(listOf(store.load("talk")), listOf(kDesign));
    QCOMPARE(store.load("TALK")[0], 63);
}

void TestPresets::handWrittenFileLoads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("values");

    QTest::addRow("a copy of text.txt") << kTalkFile << listOf(kTalk);
    QTest::addRow("one line, tabs, a final line end")
        << QByteArray("20 5\t5 3 12 2 0 1 0 1\n") << listOf(kTalk);
    // Missing values are filled with 0 and are no fault: 20 and 5 are followed by eight zeros.
    QTest::addRow("short: the rest read as 0")
        << QByteArray("20\n5") << QList<int>{20, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    // Loading does not clamp: 100 and -1 come back as they stand. $F is a hexadecimal number, 15.
    QTest::addRow("out of range values as written")
        << QByteArray("100 -1 40 $F 8 9 2 1 0 7") << QList<int>{100, -1, 40, 15, 8, 9, 2, 1, 0, 7};
    // Byte 1a ends the text, so the 5 after it is not read and the second value is 0.
    QTest::addRow("Ctrl-Z ends it")
        << QByteArray("20\x1a 5") << QList<int>{20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void TestPresets::handWrittenFileLoads()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, values);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("rehearsal.txt")), content));
    PresetStore store(dir.path());
    QCOMPARE(namesOf(store.names()), QStringList{QStringLiteral("rehearsal")});
    QCOMPARE(listOf(store.load("rehearsal")), values);
}

void TestPresets::badValueLoadsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("broken.txt")), "20\r\n5\r\nabc\r\n8"));
    PresetStore store(dir.path());
    // Two good values come before "abc", yet load() must throw and not hand back a half-filled
    // set. QFAIL is reached only if it returned.
    try {
        store.load("broken");
        QFAIL("a bad value loaded");
    } catch (const SettingsError &error) {
        QCOMPARE(error.number(), kErrorInvalidNumber);
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("Invalid numeric input"));
    }
}

void TestPresets::handEditedFileIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The comment and the single line are not what save() writes, so the file counts as someone's
    // own work. The save must first keep it, byte for byte, as talk.txt.bak.
    const QByteArray edited = "# talk, as the speaker likes it\n20 5 5 3 12 2 0 1 0 1";
    QVERIFY(writeFile(dir.filePath(QStringLiteral("talk.txt")), edited));
    PresetStore store(dir.path());
    store.save("talk", kDesign);
    QCOMPARE(fileContents(dir.filePath(QStringLiteral("talk.txt.bak"))), edited);
    QCOMPARE(listOf(store.load("talk")), listOf(kDesign));
    // The backup is no preset of its own.
    QCOMPARE(namesOf(store.names()), QStringList{QStringLiteral("talk")});
}

void TestPresets::deleteRemovesOnlyThatPreset()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PresetStore store(dir.path());
    store.save("Talk", kTalk);
    store.save("talk", kDesign);
    // The file to go is %54alk.txt; talk.txt must stay with its values.
    store.remove("Talk");
    QCOMPARE(namesOf(store.names()), QStringList{QStringLiteral("talk")});
    QCOMPARE(listOf(store.load("talk")), listOf(kDesign));
}

void TestPresets::failures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");

    QTest::addRow("load of a preset that is not there")
        << QStringLiteral("load") << QByteArray("gone") << QStringLiteral("File not found");
    QTest::addRow("delete of a preset that is not there")
        << QStringLiteral("remove") << QByteArray("gone") << QStringLiteral("File not found");
    QTest::addRow("save under an empty name")
        << QStringLiteral("save") << QByteArray() << QStringLiteral("Invalid filename");
    QTest::addRow("load under an empty name")
        << QStringLiteral("load") << QByteArray() << QStringLiteral("Invalid filename");
    // 300 bytes are over the limit before the suffix is added, so the name is refused as an empty
    // one is.
    QTest::addRow("save under a name too long")
        << QStringLiteral("save") << QByteArray(300, 'a') << QStringLiteral("Invalid filename");
    QTest::addRow("save where the folder is a file")
        << QStringLiteral("save into a file") << QByteArray("talk")
        << QStringLiteral("Invalid filename");
}

void TestPresets::failures()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, name);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = dir.path();
    // A plain file takes the place of the folder, so the folder cannot be made. The operation then
    // runs the save in the last branch below.
    if (operation == QLatin1String("save into a file")) {
        folder = dir.filePath(QStringLiteral("presets"));
        QVERIFY(writeFile(folder, "x"));
    }
    PresetStore store(folder);
    try {
        if (operation == QLatin1String("load"))
            store.load(name.toStdString());
        else if (operation == QLatin1String("remove"))
            store.remove(name.toStdString());
        else
            store.save(name.toStdString(), kDesign);
        QFAIL("no failure");
    } catch (const SettingsError &error) {
        QCOMPARE(QString::fromStdString(error.what()), text);
    }
}

void TestPresets::xdgFolder()
{
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Asked apart from the value, because a variable that is set but empty must be put back as
    // empty and not be removed.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    const QString folder = PresetStore::xdgFolder();
    // The environment is put back before the comparison, since a failing QCOMPARE returns at once
    // and would leave the changed variable to later tests.
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(folder, QStringLiteral("/somewhere/config/sonvaro/presets"));
}

// Makes a QCoreApplication without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestPresets)
#include "tst_presets.moc"
