// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// File names as bytes: every byte string comes back as it went in, and a
// message shows it readably.

#include "filename/file_name.h"

#include <QtTest>

// Each row's bytes go through fileNameFromBytes, and fileNameBytes must give them back from the
// resulting QString. Rows with readable text also check displayFileName, where bytes that are not
// valid UTF-8 appear one by one as \xNN.
class TestFileName : public QObject
{
    Q_OBJECT

private slots:
    void bytesComeBackAsTheyWere_data();
    void bytesComeBackAsTheyWere();
};

void TestFileName::bytesComeBackAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::addRow("plain ASCII") << QByteArray("/dev/ttyUSB0") << QStringLiteral("/dev/ttyUSB0");
    QTest::addRow("valid UTF-8 stays text")
        << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
    QTest::addRow("Latin-1 byte") << QByteArray("caf\xe9") << QStringLiteral("caf\\xe9");
    QTest::addRow("a lone continuation byte") << QByteArray("a\x80z") << QStringLiteral("a\\x80z");
    QTest::addRow("an overlong slash") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
    QTest::addRow("a surrogate written as UTF-8")
        << QByteArray("\xed\xb2\x80") << QStringLiteral("\\xed\\xb2\\x80");
    QTest::addRow("a cut four-byte sequence")
        << QByteArray("x\xf0\x9f\x98") << QStringLiteral("x\\xf0\\x9f\\x98");
    QTest::addRow("past U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
    QTest::addRow("a character beyond the BMP")
        << QByteArray("\xf0\x90\x82\x80") << QString::fromUtf8("\xf0\x90\x82\x80");
    QTest::addRow("ESC is shown, not sent to the terminal")
        << QByteArray("/tmp/x\x1b[2Jy") << QStringLiteral("/tmp/x\\x1b[2Jy");
    QTest::addRow("CR, TAB and DEL are shown")
        << QByteArray("a\rb\tc\x7f") << QStringLiteral("a\\x0db\\x09c\\x7f");
    QTest::addRow("a C1 control as UTF-8 is shown")
        << QByteArray("a\xc2\x9bz") << QStringLiteral("a\\u009bz");
    QTest::addRow("every byte from 1 to 255") << [] {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all.append(char(b));
        return all;
    }() << QString();
}

void TestFileName::bytesComeBackAsTheyWere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);

    const QString name = fileNameFromBytes(bytes);

    QCOMPARE(fileNameBytes(name), bytes);
    // An empty column means the row checks only the round trip.
    if (!shown.isEmpty())
        QCOMPARE(displayFileName(name), shown);
    // What Qt's own decoding makes of it differs exactly when the bytes
    // are not valid UTF-8.
    QCOMPARE(name == QString::fromUtf8(bytes), QString::fromUtf8(bytes).toUtf8() == bytes);
}

QTEST_GUILESS_MAIN(TestFileName)
#include "tst_file_name.moc"
