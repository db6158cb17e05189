// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The texts of the error boxes: the program title and the full-stop rule.

#include "ui/failure_text.h"

#include <QRegularExpression>
#include <QTest>

// Each slot runs once per row of the table its _data partner fills. The functions under test take
// and return standard strings, hence the conversions around each call.
class TestFailureText : public QObject
{
    Q_OBJECT

private slots:
    void programTitle_data();
    void programTitle();
    void fullStop_data();
    void fullStop();
    void startupText_data();
    void startupText();
};

// The rows fix three steps: drop the directory, cut at the first dot, lower everything after the
// first letter. The first letter keeps its case, so "sonvaro" stays as it is while "SONVARO"
// becomes "Sonvaro".
void TestFailureText::programTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addRow("built panel") << "/work/build/bin/sonvaro"
                                 << "sonvaro";
    QTest::addRow("capitals after the first are lowered") << "/opt/SONVARO"
                                                          << "Sonvaro";
    QTest::addRow("cut at the first dot") << "/usr/bin/Panel.Demo.exe"
                                          << "Panel";
    // Guards the order of the steps: cutting at the dot before dropping the directory would leave
    // "/home/a".
    QTest::addRow("dot in a directory does not count") << "/home/a.b/sonvaro"
                                                       << "sonvaro";
    QTest::addRow("no directory") << "sonvaro"
                                  << "sonvaro";
}

void TestFailureText::programTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    // The leading :: is needed because inside this class the plain name finds the test slot, not
    // the function under test.
    QCOMPARE(QString::fromStdString(::programTitle(path.toStdString())), title);
}

// The last character decides by its code: above the full stop (0x2E) one is added, otherwise the
// text stays. A slash (0x2F) and digits are above; a hyphen (0x2D), a closing parenthesis (0x29)
// and a space (0x20) are below.
void TestFailureText::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addRow("ends in a letter") << "File not found"
                                      << "File not found.";
    QTest::addRow("ends in a digit") << "I/O error 5"
                                     << "I/O error 5.";
    QTest::addRow("ends in a closing parenthesis") << "Invalid port number (COM2)"
                                                   << "Invalid port number (COM2)";
    QTest::addRow("ends in a space") << "Read data error - AfComPort1 "
                                     << "Read data error - AfComPort1 ";
    QTest::addRow("already ends in a full stop") << "Done."
                                                 << "Done.";
    QTest::addRow("ends in a slash, above the full stop") << "path a/"
                                                          << "path a/.";
    QTest::addRow("ends in a hyphen, below the full stop") << "a -"
                                                           << "a -";
    // With no last character to look at, the result must not become a lone full stop.
    QTest::addRow("empty stays empty") << ""
                                       << "";
}

void TestFailureText::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(errorBoxText(message.toStdString())), shown);
}

// Differs from the error box rule: here a closing parenthesis does get a full stop, and the other
// row shows that an existing one is not doubled.
void TestFailureText::startupText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("secondLine");
    QTest::addRow("message gets a full stop") << "Invalid port number (COM2)"
                                              << "Invalid port number (COM2).";
    QTest::addRow("no second full stop") << "Halted."
                                         << "Halted.";
}

void TestFailureText::startupText()
{
    QFETCH(QString, message);
    QFETCH(QString, secondLine);
    // Any address will do for the failure's place. It changes from run to run, so only its
    // hexadecimal form is matched below.
    int here = 0;
    const QString text = QString::fromStdString(
        startupFailureText("LinkError", "sonvaro", &here, message.toStdString()));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Exception LinkError in module sonvaro at 0x[0-9a-f]+\\.$"))
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), secondLine);
}

// These are plain string functions, so no application object is created.
QTEST_APPLESS_MAIN(TestFailureText)
#include "tst_failure_text.moc"
