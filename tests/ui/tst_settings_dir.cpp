// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A settings directory given to the window: text.txt is read and written
// there, and the working directory's text.txt is never touched.

#include "tests/ui/panel_fixture.h"

#include "tests/support/file_contents.h"

#include "ui/Unit1.h"
#include "ui/controls/ttrackbar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Each test plants a user's own text.txt in the working directory, starts a TForm1, and then
// checks both files after the window closes. With a settings directory the form restores from it
// and saves there, and the planted file must come through byte for byte. Without one the planted
// file is itself read, rejected as non-numeric and replaced by the design values. PanelFixture
// must exist before the form, since it supplies the working directory and catches the boxes.
const QByteArray kUsersOwnFile = "Shopping list\nmilk\neggs\n";

QStringList boxTexts(PanelFixture &panel)
{
    QStringList texts;
    for (const ModalBoxes::Box &box : panel.boxes().takeAll())
        texts << box.text;
    return texts;
}

}  // namespace

class TestSettingsDir : public QObject
{
    Q_OBJECT

private slots:
    void readAndWrittenInTheDirectoryOnly_data();
    void readAndWrittenInTheDirectoryOnly();
    void withoutDirectoryTheWorkingDirectoryIsUsed();
};

void TestSettingsDir::readAndWrittenInTheDirectoryOnly_data()
{
    QTest::addColumn<QByteArray>("stored");  // empty: no file yet
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QByteArray>("sentAtStart");

    QTest::newRow("first start, no file yet")
        << QByteArray() << QStringList{QStringLiteral("File not found.")} << QByteArray();
    // Only the first value differs from the design settings, so one byte goes out: 20 is 0x14.
    QTest::newRow("saved settings are restored from there")
        << QByteArray("20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0") << QStringList()
        << bytes({0x14});
}

void TestSettingsDir::readAndWrittenInTheDirectoryOnly()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, boxes);
    QFETCH(QByteArray, sentAtStart);

    PanelFixture panel;  // working directory, pty and box catcher
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    panel.writeSettings(kUsersOwnFile);
    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    const QString file = settings.filePath(QStringLiteral("text.txt"));
    if (!stored.isEmpty())
        QVERIFY(writeFile(file, stored));

    auto form = std::make_unique<TForm1>(nullptr, settings.path());
    form->show();
    QCOMPARE(boxTexts(panel), boxes);
    QCOMPARE(hexBytes(panel.sent()), hexBytes(sentAtStart));

    form->findChild<TTrackBar *>(QStringLiteral("TrackBar1"))->setPosition(30);
    QVERIFY(form->close());
    QCOMPARE(fileContents(file), QByteArray("30\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0"));
    QCOMPARE(panel.settingsFile(), kUsersOwnFile);
    QCOMPARE(
        QDir(settings.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
        QStringList{QStringLiteral("text.txt")});
}

// The behaviour of a start from a terminal stays: the file in the working
// directory is the settings file.
void TestSettingsDir::withoutDirectoryTheWorkingDirectoryIsUsed()
{
    PanelFixture panel;
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    panel.writeSettings(kUsersOwnFile);
    auto form = std::make_unique<TForm1>();
    // Checked before show(): the constructor has already read the file and raised the box.
    QCOMPARE(boxTexts(panel), QStringList{QStringLiteral("Invalid numeric input.")});
    form->show();
    QVERIFY(form->close());
    QCOMPARE(panel.settingsFile(), PanelFixture::designSettings());
}

QTEST_MAIN(TestSettingsDir)
#include "tst_settings_dir.moc"
