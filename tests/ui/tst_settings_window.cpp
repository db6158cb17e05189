// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The settings file as the operator meets it: restored and re-sent at start,
// saved when the window closes, and never lost when a save fails.

#include "tests/ui/panel_fixture.h"

#include "tests/support/file_contents.h"

#include "tests/support/file_faults.h"
#include "ui/Unit1.h"
#include "ui/controls/tedit.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTest>

namespace {

// Joins the values with CRLF and puts none after the last, which is the form the saves here are
// compared against byte for byte.
QByteArray lines(std::initializer_list<const char *> values)
{
    QByteArrayList parts;
    for (const char *v : values)
        parts.append(v);
    return parts.join("\r\n");
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the rows
// of its namesake. The usual path through a test is to prepare text.txt before start(), since the
// restore happens during start-up, then compare the bytes sent and the control positions, and
// finally close the window and compare the file it wrote. A message box that a test expects has to
// be taken by that test, because cleanup() fails on leftovers.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row as well as before each plain test, so no row sees
    // the settings file or controls of another.
    void init();
    void cleanup();

    void restoreSendsEachChangedValue_data();
    void restoreSendsEachChangedValue();
    void restoreThatUnchecksEveryInput();
    void missingFileIsReportedAndDesignValuesStay();
    void badValueStopsTheRestoreThere_data();
    void badValueStopsTheRestoreThere();
    void closeAndStartAgainBringsEverythingBack();
    void designValuesAreSavedAsTheyWereAlways();
    void failedSaveKeepsTheWindowAndTheOldFile_data();
    void failedSaveKeepsTheWindowAndTheOldFile();
    void unreadableFileIsKeptAsBackup_data();
    void unreadableFileIsKeptAsBackup();
    void lockedFolderSavesIntoTheFile();

private:
    // The ten values come in the order of the file: sliders 1 to 6, inputs 1 to 3 as 0 or 1, then
    // Loudness. That is why a list of them can be joined and compared with a saved file.
    QList<int> controlValues() const;
    std::unique_ptr<PanelFixture> m_panel;
};

void TestSettingsWindow::init()
{
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
}

void TestSettingsWindow::cleanup()
{
    // A box nobody took shows up here as text and fails the test. Tests that never mention boxes
    // thereby also check that none appeared.
    if (m_panel)
        QCOMPARE(m_panel->boxes().texts(), QString());
    m_panel.reset();
}

QList<int> TestSettingsWindow::controlValues() const
{
    return m_panel->controlValues();
}

void TestSettingsWindow::restoreSendsEachChangedValue_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<int>>("controls");
    QTest::addColumn<QStringList>("panels");

    // Eight bytes for ten values: one for each of the six sliders, one for input 2 and one for
    // Loudness; the flags that are 0 send nothing. The last three bytes show one value being built
    // up: 0x54 after slider 6 goes to 2, 0x55 once input 2 is checked, 0x51 once Loudness is on.
    QTest::addRow("every control moved: sent in file order, device ends as shown")
        << lines({"20", "5", "5", "3", "12", "2", "0", "1", "0", "1"})
        << bytes({0x14, 0x85, 0xA5, 0x6B, 0x73, 0x54, 0x55, 0x51})
        << QList<int>{20, 5, 5, 3, 12, 2, 0, 1, 0, 1}
        << QStringList{"Status:", "Volume: -20dB", "Bass:  8dB", "Treble: -8dB"};
    // These values equal what the controls already hold at start, so nothing changes, nothing is
    // sent and the panels keep their initial texts.
    QTest::addRow("design values send nothing and keep the design texts")
        << PanelFixture::designSettings() << QByteArray()
        << QList<int>{0, 0, 0, 8, 8, 0, 1, 0, 0, 0}
        << QStringList{"Status:", "Volume:", "Bass: ", "Treble"};
    QTest::addRow("volume 100 is clamped to 63")
        << lines({"100", "0", "0", "8", "8", "0", "1", "0", "0", "0"}) << bytes({0x3F})
        << QList<int>{63, 0, 0, 8, 8, 0, 1, 0, 0, 0}
        << QStringList{"Status:", "Volume: -63dB", "Bass: ", "Treble"};
    // A flag counts as set only when it is 1 in these rows: 2 clears input 1 and -1 leaves
    // Loudness off. Unchecking input 1 sends nothing, so the single byte comes from input 3.
    QTest::addRow("flag 2 unchecks input 1, flag -1 leaves Loudness off; input 3 sent")
        << lines({"0", "0", "0", "8", "8", "0", "2", "0", "1", "-1"}) << bytes({0x46})
        << QList<int>{0, 0, 0, 8, 8, 0, 0, 0, 1, 0}
        << QStringList{"Status:", "Volume:", "Bass: ", "Treble"};
    // Values may be separated by a space or a tab instead of a line break. $14 is hexadecimal 20,
    // and +5 and 0x3 read as 5 and 3, so the expectations match those of the first row.
    QTest::addRow("all on one line with hex and signs reads the same")
        << QByteArray("$14 5\t+5 0x3 12 2 0 1 0 1")
        << bytes({0x14, 0x85, 0xA5, 0x6B, 0x73, 0x54, 0x55, 0x51})
        << QList<int>{20, 5, 5, 3, 12, 2, 0, 1, 0, 1}
        << QStringList{"Status:", "Volume: -20dB", "Bass:  8dB", "Treble: -8dB"};
}

void TestSettingsWindow::restoreSendsEachChangedValue()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QFETCH(QList<int>, controls);
    QFETCH(QStringList, panels);
    m_panel->writeSettings(file);
    QVERIFY(m_panel->start());
    COMPARE_SENT(*m_panel, expected);
    QCOMPARE(controlValues(), controls);
    QCOMPARE(m_panel->statusBar()->panelTexts().mid(0, 4), panels);
    // A complete restore leaves the edit empty, whereas a missing file or a bad value leaves it at
    // "Edit1", as the tests below check.
    QCOMPARE(m_panel->edit()->text(), QString());
}

void TestSettingsWindow::restoreThatUnchecksEveryInput()
{
    // An empty file reads as ten zeros.
    m_panel->writeSettings(QByteArray());
    QVERIFY(m_panel->start());
    // Bass and treble go from 8 to 0 and send one byte each. The other sliders are at 0 already,
    // and clearing input 1 sends nothing.
    COMPARE_SENT(*m_panel, bytes({0x68, 0x78}));
    QCOMPARE(m_panel->panel(2), QStringLiteral("Bass:  14dB"));
    QCOMPARE(m_panel->panel(3), QStringLiteral("Treble:  14dB"));
    QCOMPARE(controlValues(), (QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // No input button is a Tab stop now.
    m_panel->trackBar(5)->setFocus();
    QTest::keyClick(m_panel->trackBar(5), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_panel->loudness());
}

void TestSettingsWindow::missingFileIsReportedAndDesignValuesStay()
{
    // remove() returns false when there is no file, so this also confirms that the fixture had put
    // one there.
    QVERIFY(QFile::remove(m_panel->settingsPath()));
    QVERIFY(m_panel->start());
    // Taking the boxes empties the catcher; without that, cleanup() would fail on the expected
    // box.
    const QList<ModalBoxes::Box> boxes = m_panel->boxes().takeAll();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, QStringLiteral("File not found."));
    QCOMPARE(boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(boxes.at(0).title, QStringLiteral("tst_settings_window"));
    QCOMPARE(controlValues(), (QList<int>{0, 0, 0, 8, 8, 0, 1, 0, 0, 0}));
    QCOMPARE(m_panel->panel(0), QStringLiteral("Status:"));
    QCOMPARE(m_panel->edit()->text(), QStringLiteral("Edit1"));
    QCOMPARE(hexBytes(m_panel->sent()), QString());
    // The rest of start-up went on: the connection start state is set.
    QVERIFY(m_panel->menuItem("COM11")->isChecked());
}

void TestSettingsWindow::badValueStopsTheRestoreThere_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<int>>("controls");
    QTest::addRow("first value abc: nothing applied")
        << lines({"abc", "5", "5", "3", "12", "2", "0", "1", "0", "1"}) << QByteArray()
        << QList<int>{0, 0, 0, 8, 8, 0, 1, 0, 0, 0};
    // 20 and 5 are applied and sent as 0x14 and 0x85. 5x ends the restore, so the third slider
    // stays at 0 and the rest keep their design values, although the remaining entries are valid.
    QTest::addRow("third value bad: the first two stay applied and sent")
        << lines({"20", "5", "5x", "3", "12", "2", "0", "1", "0", "1"}) << bytes({0x14, 0x85})
        << QList<int>{20, 5, 0, 8, 8, 0, 1, 0, 0, 0};
}

void TestSettingsWindow::badValueStopsTheRestoreThere()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QFETCH(QList<int>, controls);
    m_panel->writeSettings(file);
    QVERIFY(m_panel->start());
    const QList<ModalBoxes::Box> boxes = m_panel->boxes().takeAll();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, QStringLiteral("Invalid numeric input."));
    COMPARE_SENT(*m_panel, expected);
    QCOMPARE(controlValues(), controls);
    QCOMPARE(m_panel->edit()->text(), QStringLiteral("Edit1"));

    // Closing writes a fresh file from the controls.
    m_panel->form()->close();
    QVERIFY(!m_panel->form()->isVisible());
    // The expected file is built from the controls, not from the input: after the row with 5x it
    // starts 20, 5, 0, 8, 8.
    QByteArrayList saved;
    for (int v : controls)
        saved.append(QByteArray::number(v));
    QCOMPARE(m_panel->settingsFile(), saved.join("\r\n"));
}

void TestSettingsWindow::closeAndStartAgainBringsEverythingBack()
{
    QVERIFY(m_panel->start());
    // Move every control the way an operator would.
    const struct
    {
        int slider;
        Qt::Key key;
    } moves[] = {{1, Qt::Key_End},  {2, Qt::Key_PageDown}, {3, Qt::Key_Down},
                 {4, Qt::Key_Home}, {5, Qt::Key_End},      {6, Qt::Key_Right}};
    for (const auto &move : moves) {
        m_panel->trackBar(move.slider)->setFocus();
        QTest::keyClick(m_panel->trackBar(move.slider), move.key);
    }
    QTest::mouseClick(m_panel->radioButton(3), Qt::LeftButton);
    QTest::mouseClick(m_panel->loudness(), Qt::LeftButton);
    // Drains the bytes sent by these moves, so that the comparison after the restart sees the
    // restore alone.
    m_panel->sent();
    // From the design values, End takes slider 1 to 63, Page Down moves slider 2 by two, Down
    // moves slider 3 up by one, Home takes slider 4 from 8 to 0, End takes slider 5 from 8 to 15
    // and Right moves slider 6 by one. Clicking input 3 also unchecks input 1.
    const QList<int> moved{63, 2, 1, 0, 15, 1, 0, 0, 1, 1};
    QCOMPARE(controlValues(), moved);

    // Closing is what saves, so it comes before stop(); the second start() then reads this file.
    m_panel->form()->close();
    QCOMPARE(m_panel->settingsFile(), lines({"63", "2", "1", "0", "15", "1", "0", "0", "1", "1"}));
    m_panel->stop();

    QVERIFY(m_panel->start());
    QCOMPARE(controlValues(), moved);
    // Re-sent in file order; input 3 goes out before Loudness is restored,
    // and Loudness then sends it again with the loudness bit.
    COMPARE_SENT(*m_panel, bytes({0x3F, 0x82, 0xA1, 0x68, 0x70, 0x4C, 0x4E, 0x4A}));
}

void TestSettingsWindow::designValuesAreSavedAsTheyWereAlways()
{
    QVERIFY(QFile::remove(m_panel->settingsPath()));
    QVERIFY(m_panel->start());
    QCOMPARE(m_panel->boxes().takeAll().size(), 1);  // "File not found."
    m_panel->form()->close();
    const QByteArray saved = m_panel->settingsFile();
    QCOMPARE(saved, PanelFixture::designSettings());
    // Ten single digits and nine CRLF pairs make 10 + 18 = 28 bytes, which leaves no room for a
    // final line break.
    QCOMPARE(saved.size(), 28);
    QVERIFY(!saved.endsWith('\n'));
}

void TestSettingsWindow::failedSaveKeepsTheWindowAndTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown");
    QTest::addRow("read-only settings file") << "file"
                                             << "File access denied.";
    QTest::addRow("disk full part-way") << "size"
                                        << "Disk full.";
}

void TestSettingsWindow::failedSaveKeepsTheWindowAndTheOldFile()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    const QByteArray old = lines({"20", "5", "5", "3", "12", "2", "0", "1", "0", "1"});
    m_panel->writeSettings(old);
    QVERIFY(m_panel->start());
    m_panel->sent();
    // Makes the controls differ from the file, so old and new contents can be told apart: 20
    // against 40 in the first line.
    m_panel->trackBar(1)->setPosition(40);

    const QString dir = QFileInfo(m_panel->settingsPath()).absolutePath();
    {
        // Both guards live in this block so that the fault ends at its closing brace, before the
        // second close() that has to succeed.
        std::unique_ptr<WriteProtection> protection;
        std::unique_ptr<FileSizeLimit> limit;
        if (fault == QLatin1String("folder"))
            protection = std::make_unique<WriteProtection>(dir);
        else if (fault == QLatin1String("file"))
            protection = std::make_unique<WriteProtection>(m_panel->settingsPath());
        else
            limit = std::make_unique<FileSizeLimit>(8);
        // Where the fault cannot be set up, the save would succeed and the checks below would mean
        // nothing, so the row is skipped.
        if (protection && !protection->isActive())
            QSKIP(qPrintable(protection->failureReason()));
        if (limit && !limit->isActive())
            QSKIP(qPrintable(limit->failureReason()));

        m_panel->form()->close();
        const QList<ModalBoxes::Box> boxes = m_panel->boxes().takeAll();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).text, shown);
        // The window has to stay open after a failed save, as it still holds the unsaved position
        // 40.
        QVERIFY(m_panel->form()->isVisible());
    }
    QCOMPARE(m_panel->settingsFile(), old);
    // Hidden files are listed too, so a leftover temporary file or backup would fail this check.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"text.txt"});

    // With the fault gone, closing again saves and closes.
    m_panel->form()->close();
    QVERIFY(!m_panel->form()->isVisible());
    QCOMPARE(m_panel->settingsFile(), lines({"40", "5", "5", "3", "12", "2", "0", "1", "0", "1"}));
}

void TestSettingsWindow::unreadableFileIsKeptAsBackup_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");  // empty: no box
    QTest::addColumn<QByteArray>("saved");

    QTest::addRow("the operator's notes: box, fresh file, notes kept")
        << QByteArray("abc\r\nstudio B, keep the bass low\r\n") << "Invalid numeric input."
        << PanelFixture::designSettings();
    // The restore stops at 5x, so the save holds 20 and 5 followed by design values. The typed
    // text survives only in the backup.
    QTest::addRow("one typo after two good values: those two saved, the file kept")
        << lines({"20", "5", "5x", "3"}) << "Invalid numeric input."
        << lines({"20", "5", "0", "8", "8", "0", "1", "0", "0", "0"});
    QTest::addRow("a file that read well leaves no backup")
        << lines({"20", "5", "5", "3", "12", "2", "0", "1", "0", "1"}) << QString()
        << lines({"20", "5", "5", "3", "12", "2", "0", "1", "0", "1"});
}

void TestSettingsWindow::unreadableFileIsKeptAsBackup()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QByteArray, saved);
    m_panel->writeSettings(file);
    QVERIFY(m_panel->start());
    const QList<ModalBoxes::Box> boxes = m_panel->boxes().takeAll();
    QCOMPARE(boxes.size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty())
        QCOMPARE(boxes.at(0).text, shown);
    const QString backup = m_panel->settingsPath() + QStringLiteral(".bak");

    m_panel->form()->close();
    QVERIFY(!m_panel->form()->isVisible());
    QCOMPARE(m_panel->settingsFile(), saved);
    const QDir dir = QFileInfo(m_panel->settingsPath()).absoluteDir();
    // With no box there must be no backup either, and the second save below has nothing to check.
    if (shown.isEmpty()) {
        QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), QStringList{"text.txt"});
        return;
    }
    QCOMPARE(fileContents(backup), file);
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden), (QStringList{"text.txt", "text.txt.bak"}));

    // Only the save that replaced the unreadable file keeps it; the next
    // one, from the same window, leaves the backup alone.
    m_panel->form()->show();
    // A second save that made a backup again would copy the file just written over the operator's
    // original text; the new position makes this save differ from the first.
    m_panel->trackBar(1)->setPosition(9);
    m_panel->form()->close();
    QCOMPARE(fileContents(backup), file);
}

void TestSettingsWindow::lockedFolderSavesIntoTheFile()
{
    m_panel->writeSettings(lines({"20", "5", "5", "3", "12", "2", "0", "1", "0", "1"}));
    QVERIFY(m_panel->start());
    m_panel->sent();
    m_panel->trackBar(1)->setPosition(40);
    const QString dir = QFileInfo(m_panel->settingsPath()).absolutePath();
    {
        // In a write-protected folder no file can be created or renamed, but text.txt itself stays
        // writable, so the save has to go straight into it. Compare the read-only file above,
        // where the save is refused.
        WriteProtection protection(dir);
        if (!protection.isActive())
            QSKIP(qPrintable(protection.failureReason()));
        m_panel->form()->close();
    }
    // The save counts as a success: the window closes, and cleanup() confirms that no box was
    // shown.
    QVERIFY(!m_panel->form()->isVisible());
    QCOMPARE(m_panel->settingsFile(), lines({"40", "5", "5", "3", "12", "2", "0", "1", "0", "1"}));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"text.txt"});
}

// QTEST_MAIN supplies main() with the application object that the widgets need. The moc include
// follows because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestSettingsWindow)
#include "tst_settings_window.moc"
