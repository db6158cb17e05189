// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The byte trace in the "sonvaro.link" logging category: what a user sees
// with QT_LOGGING_RULES="sonvaro.link.debug=true", and nothing without it.

#include "tests/ui/panel_fixture.h"

#include "ui/Unit1.h"
#include "ui/controls/tedit.h"
#include "ui/controls/ttrackbar.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

namespace {

// Global because a Qt message handler is a plain function with no object to carry state.
QStringList g_lines;
QtMessageHandler g_previousHandler = nullptr;

// Takes the link's lines out of the normal output and passes all other messages on, so unrelated
// warnings still show up in the test log.
void catchTrace(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "sonvaro.link") == 0)
        g_lines.append(message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

}  // namespace

class TestLinkTrace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void sliderStepAndIncomingByte_data();
    void sliderStepAndIncomingByte();
};

void TestLinkTrace::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(catchTrace);
}

void TestLinkTrace::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

// Filter rules and collected lines both outlast a row, so without this the next row would start
// with this one's trace.
void TestLinkTrace::cleanup()
{
    QLoggingCategory::setFilterRules(QString());
    g_lines.clear();
}

void TestLinkTrace::sliderStepAndIncomingByte_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("expected");  // each line after its time of day

    // The bass line appears twice because a key click is a press and a release, and each sends the
    // position.
    QTest::addRow("trace on") << "sonvaro.link.debug=true"
                              << QStringList{
                                     // A pty has no modem lines.
                                     "COM2 open %dev, 38400 8N1, no flow control, "
                                     "raising DTR failed: Inappropriate ioctl for device, "
                                     "raising RTS failed: Inappropriate ioctl for device",
                                     "COM2 sent 0x6F bass 0 dB",
                                     "COM2 sent 0x6F bass 0 dB",
                                     "COM2 received 0x07 volume -7 dB",
                                     "COM2 close %dev",
                                 };
    QTest::addRow("off by default") << QString() << QStringList();
}

void TestLinkTrace::sliderStepAndIncomingByte()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, expected);

    // Set before the panel starts, since opening the port is already traced.
    QLoggingCategory::setFilterRules(rules);
    PanelFixture panel;
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    QVERIFY(panel.start());
    TTrackBar *bass = panel.trackBar(4);
    bass->setFocus();
    QTest::keyClick(bass, Qt::Key_Up);
    // Waiting for both bytes before writing one back keeps the sent lines ahead of the received
    // line.
    QCOMPARE(hexBytes(panel.peer().readAtLeast(2)), QStringLiteral("0x6F 0x6F"));
    QVERIFY(panel.peer().write(bytes({0x07})));
    // The incoming byte is handled in the event loop; once the field shows 7 it has been
    // processed.
    QTRY_COMPARE(panel.edit()->text(), QStringLiteral("7"));
    // Stopping closes the port, which has to happen before the lines are compared because the
    // close line is expected too.
    panel.stop();
    QCOMPARE(panel.boxes().texts(), QString());

    const QRegularExpression timeOfDay(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList lines;
    for (const QString &line : std::as_const(g_lines)) {
        QVERIFY2(timeOfDay.match(line).hasMatch(), qPrintable(line));
        // The time of day, such as "12:34:56.789", is 12 characters and the space after it makes
        // 13. The match above ensures that exactly this prefix is cut.
        lines.append(line.mid(13));
    }
    // The pty's path is known only at run time, so it is filled in here for the open and close
    // lines.
    expected.replaceInStrings(QStringLiteral("%dev"), panel.peer().devicePath());
    QCOMPARE(lines, expected);
}

QTEST_MAIN(TestLinkTrace)
#include "tst_link_trace.moc"
