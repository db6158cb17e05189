// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/settings_error.h"
#include "settings/settings_format.h"

#include <QtTest>

#include <cerrno>
#include <climits>

namespace {

// Keeps embedded NULs, which a plain const char * would cut off.
template <std::size_t N>
QByteArray raw(const char (&text)[N])
{
    // N counts the terminating NUL of the literal, so N - 1 leaves it out while a NUL in the
    // middle, as in "5\0" followed by "6 ", stays in the content.
    return QByteArray(text, N - 1);
}

// The explicit size carries embedded NULs across to the reader; building the string from the
// pointer alone would stop at the first one.
std::string toStd(const QByteArray &bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// std::copy does not check the target's size, so the list must not hold more entries than
// SettingsValues. The rows that come through here give ten each. A shorter list would leave the
// remaining values at 0 because of the empty braces.
SettingsValues toValues(const QList<int> &list)
{
    SettingsValues values{};
    std::copy(list.begin(), list.end(), values.begin());
    return values;
}

// Ten one-digit values with nine CR LF pairs between them make 10 + 18 = 28 bytes, the length
// named in the first formatting row. The reading and round-trip tests use the same list.
const QList<int> kDesignValues{0, 0, 0, 8, 8, 0, 1, 0, 0, 0};

// Hands the content out at most `piece` bytes a read, or, with `endless`,
// repeats it for ever; counts what it handed out.
class PieceSource : public SettingsByteSource
{
public:
    // A piece of 0 would make each read return 0, which looks like the end of the content, so
    // callers pass at least 1.
    PieceSource(QByteArray content, std::size_t piece, bool endless = false)
        : m_content(std::move(content))
        , m_piece(piece)
        , m_endless(endless)
    {
    }

    // Fills the buffer up to the smaller of the requested size and the piece, and returns the
    // number of bytes written. Without `endless`, a call made after the last byte returns 0, and
    // that is how the end is signalled.
    std::size_t read(char *buffer, std::size_t size) override
    {
        std::size_t count = 0;
        // The isEmpty test matters for endless empty content: the position would wrap from 0 to 0
        // and the index below would then run outside the array.
        while (count < std::min(size, m_piece) && !m_content.isEmpty()) {
            // Checked before each byte, so a single read can wrap several times: "12 " with room
            // for 7 bytes gives "12 12 1", and the next read goes on with "2".
            if (m_position == std::size_t(m_content.size())) {
                if (!m_endless)
                    break;
                m_position = 0;
            }
            buffer[count++] = m_content[qsizetype(m_position++)];
        }
        // Counts the bytes delivered, not the bytes asked for, so the total shows how far the
        // reader has really consumed the source.
        m_handedOut += count;
        return count;
    }

    std::size_t handedOut() const { return m_handedOut; }

private:
    QByteArray m_content;
    std::size_t m_piece;
    bool m_endless;
    // Kept between calls, so each read continues where the previous one stopped.
    std::size_t m_position = 0;
    std::size_t m_handedOut = 0;
};

}  // namespace

// Qt Test runs each slot whose name ends in _data first, then the slot of the same name once per
// row. A slot without such a partner, like readerTakesOnlyWhatItUses, runs once.
class TestSettingsFormat : public QObject
{
    Q_OBJECT

private slots:
    void formatGivesExactBytes_data();
    void formatGivesExactBytes();
    void readGood_data();
    void readGood();
    void readGoodOneByteAtATime_data();
    void readGoodOneByteAtATime();
    void readerTakesOnlyWhatItUses();
    void readErrors_data();
    void readErrors();
    void formattedValuesReadBack_data();
    void formattedValuesReadBack();
    void errorTexts_data();
    void errorTexts();
    void errnoMapping_data();
    void errnoMapping();
};

void TestSettingsFormat::formatGivesExactBytes_data()
{
    // QFETCH looks columns up by name and type, so the strings and types here must match the
    // QFETCH lines in the test itself.
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("design values are 28 bytes, CR LF between, none after")
        << kDesignValues << QByteArray("0\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0");
    QTest::addRow("multi-digit values have no padding or leading zeros")
        << QList<int>{63, 31, 31, 15, 15, 3, 0, 0, 1, 1}
        << QByteArray("63\r\n31\r\n31\r\n15\r\n15\r\n3\r\n0\r\n0\r\n1\r\n1");
    QTest::addRow("negatives get a minus, positives no plus")
        << QList<int>{-1, -63, 10, -10, 0, 0, 0, 0, 0, 100}
        << QByteArray("-1\r\n-63\r\n10\r\n-10\r\n0\r\n0\r\n0\r\n0\r\n0\r\n100");
    // The magnitude of INT_MIN does not fit in an int, so a formatter that negated the value
    // before printing digits would overflow on this row. The extremes stand at both ends of the
    // list to cover the first and last position.
    QTest::addRow("32-bit extremes")
        << QList<int>{INT_MIN, INT_MAX, 0, 0, 0, 0, 0, 0, INT_MAX, INT_MIN}
        << QByteArray("-2147483648\r\n2147483647\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"
                      "2147483647\r\n-2147483648");
}

void TestSettingsFormat::formatGivesExactBytes()
{
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, expected);

    // The whole string is compared, so a line end after the last value would fail as surely as a
    // wrong digit.
    QCOMPARE(QByteArray::fromStdString(formatSettings(toValues(values))), expected);
}

void TestSettingsFormat::readGood_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("expected");  // one read per entry, in order

    // Two more reads than the ten values of a settings list, to show that reading past the end
    // keeps succeeding with 0.
    const QList<int> twelveZeros(12, 0);
    const QString zeros31(31, QLatin1Char('0'));

    QTest::addRow("empty file reads zeros, and keeps doing so") << QByteArray() << twelveZeros;
    QTest::addRow("only separators read zeros") << raw(" \r\n\t\r\n") << twelveZeros;
    // The added 0 is an eleventh read, made after the content has run out.
    QTest::addRow("one value per line with CR LF")
        << QByteArray("0\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0")
        << (kDesignValues + QList<int>{0});
    QTest::addRow("all values on one line")
        << QByteArray("1 2 3 4 5 6 7 8 9 10") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
    QTest::addRow("LF only, blank lines and a final line end")
        << QByteArray("\n\n1\n\n\n2\r\n\r\n3\n") << QList<int>{1, 2, 3, 0, 0};
    // The literal is cut into pieces because a hex escape swallows any hex digits after it: "\x01"
    // and "3" written together would become one escape. Likewise "\0" followed directly by "6"
    // would be read as octal 6.
    QTest::addRow("tabs, NUL and other codes up to 32 separate")
        << raw("1\t2\x01"
               "3\x1b"
               "4\x1f"
               "5\0"
               "6 \x0b\x0c"
               "7\x19"
               "8")
        << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 0};
    // Ctrl-Z is code 26, inside the range that otherwise separates values, so it has to be told
    // apart from the separators. Treated as one of them, it would let 3 and 4 through where zeros
    // are expected.
    QTest::addRow("Ctrl-Z ends the file, values after it read 0") << raw("1 2\r\n\x1a"
                                                                         "3 4")
                                                                  << QList<int>{1, 2, 0, 0, 0};
    QTest::addRow("Ctrl-Z straight after a value ends it and the file") << raw("5\x1a"
                                                                               "6")
                                                                        << QList<int>{5, 0, 0};
    QTest::addRow("Ctrl-Z as the first byte") << raw("\x1a"
                                                     "1 2")
                                              << QList<int>{0, 0, 0};
    QTest::addRow("last value without line end") << QByteArray("7") << QList<int>{7, 0};
    // Thirty zeros and "42" make exactly 32 characters, the longest run taken as one value.
    QTest::addRow("run of 32 characters is one value")
        << (zeros31.left(30) + QStringLiteral("42")).toLatin1() << QList<int>{42, 0};
    // The first 32 characters are 31 zeros and "1", giving 1. The 33rd, "7", is then read as a
    // value of its own although no separator stands before it.
    QTest::addRow("run of 33: 32 taken, the rest is the next value")
        << (zeros31 + QStringLiteral("17")).toLatin1() << QList<int>{1, 7, 0};
    // 31 zeros and "1" fill the first 32 characters, 31 zeros and "2" the next 32, and "3" is left
    // over, so the reads give 1, 2, 3 and then 0 at the end.
    QTest::addRow("run of 65 splits into three values")
        << (zeros31 + QStringLiteral("1") + zeros31 + QStringLiteral("23")).toLatin1()
        << QList<int>{1, 2, 3, 0};
    QTest::addRow("zero") << QByteArray("0") << QList<int>{0};
    QTest::addRow("three digits") << QByteArray("100") << QList<int>{100};
    QTest::addRow("plus sign") << QByteArray("+7") << QList<int>{7};
    QTest::addRow("minus sign") << QByteArray("-5") << QList<int>{-5};
    QTest::addRow("minus zero") << QByteArray("-0") << QList<int>{0};
    QTest::addRow("leading zeros in decimal") << QByteArray("007 -007") << QList<int>{7, -7};
    QTest::addRow("largest 32-bit value") << QByteArray("2147483647") << QList<int>{INT_MAX};
    QTest::addRow("smallest 32-bit value") << QByteArray("-2147483648") << QList<int>{INT_MIN};
    // Hex gives the 32-bit pattern, so values above INT_MAX are accepted and come out negative,
    // whereas decimal 2147483648 is an error in readErrors_data.
    QTest::addRow("$ hex of all ones is -1") << QByteArray("$FFFFFFFF") << QList<int>{-1};
    QTest::addRow("0x hex") << QByteArray("0x1F") << QList<int>{31};
    QTest::addRow("0X hex, lower-case digits") << QByteArray("0X1f") << QList<int>{31};
    QTest::addRow("x hex") << QByteArray("x1f") << QList<int>{31};
    QTest::addRow("X hex") << QByteArray("X1F") << QList<int>{31};
    // Nine or more digits are fine as long as no more than eight remain after the leading zeros;
    // here only FF remains, which is 255. The failing counterpart is $123456789.
    QTest::addRow("hex leading zero does not count as significant")
        << QByteArray("$0000000FF") << QList<int>{255};
    QTest::addRow("hex with many leading zeros")
        << QByteArray("0x000000000000000012345678") << QList<int>{0x12345678};
    QTest::addRow("hex top bit set reads negative")
        << QByteArray("$80000000 $7FFFFFFF") << QList<int>{INT_MIN, INT_MAX};
    QTest::addRow("hex zero") << QByteArray("$0 0x000") << QList<int>{0, 0};
}

void TestSettingsFormat::readGood()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, expected);

    SettingsReader reader(toStd(content));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // No row expects -12345, so a read that reports success without storing anything is
        // caught, even where the expected value is 0.
        int value = -12345;
        QVERIFY2(reader.readInt(value), qPrintable(QStringLiteral("read %1 failed").arg(i + 1)));
        QCOMPARE(value, expected[i]);
    }
}

void TestSettingsFormat::readGoodOneByteAtATime_data()
{
    // Columns and rows go to whichever test is being prepared, so calling the other data slot
    // directly gives this test the same table.
    readGood_data();
}

// Every value and every separator run then straddles the reader's pieces.
void TestSettingsFormat::readGoodOneByteAtATime()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, expected);

    // With one byte per read, CR and LF arrive separately and a 32-character run takes 32 reads,
    // so the reader has to keep its state across refills. The source is declared first and
    // therefore outlives the reader.
    PieceSource source(content, 1);
    SettingsReader reader(source);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        int value = -12345;
        QVERIFY2(reader.readInt(value), qPrintable(QStringLiteral("read %1 failed").arg(i + 1)));
        QCOMPARE(value, expected[i]);
    }
}

void TestSettingsFormat::readerTakesOnlyWhatItUses()
{
    // The content never ends, so a reader that tried to load the whole file first would not
    // return. Each value with its separator takes three bytes, and the values wanted must together
    // fit in one chunk for the count below to hold.
    PieceSource source("12 ", SettingsReader::kChunkSize, true);
    SettingsReader reader(source);
    for (int i = 0; i < kSettingsValueCount; ++i) {
        int value = 0;
        QVERIFY(reader.readInt(value));
        QCOMPARE(value, 12);
    }
    // One full chunk has been taken and nothing more; a second full read would double the total.
    QCOMPARE(source.handedOut(), SettingsReader::kChunkSize);
}

void TestSettingsFormat::readErrors_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<int>>("goodBefore");  // read fine before the failing one

    const QString zeros31(31, QLatin1Char('0'));

    QTest::addRow("letters") << QByteArray("abc") << QList<int>{};
    QTest::addRow("digit then letter") << QByteArray("1a") << QList<int>{};
    QTest::addRow("decimal point") << QByteArray("1.5") << QList<int>{};
    QTest::addRow("one past the largest value") << QByteArray("2147483648") << QList<int>{};
    QTest::addRow("one past the smallest value") << QByteArray("-2147483649") << QList<int>{};
    // The number is above the unsigned 64-bit maximum of 18446744073709551615, so a range check
    // made only after accumulating in 64 bits could be fooled by wrap-around.
    QTest::addRow("20 digits, beyond 64 bits")
        << QByteArray("99999999999999999999") << QList<int>{};
    // The digits fill the 32-character limit exactly, so they are one value and fail on range
    // instead of being split into smaller numbers.
    QTest::addRow("32 digits") << QByteArray("12345678901234567890123456789012") << QList<int>{};
    QTest::addRow("minus alone") << QByteArray("-") << QList<int>{};
    QTest::addRow("plus alone") << QByteArray("+") << QList<int>{};
    QTest::addRow("two signs") << QByteArray("+-1") << QList<int>{};
    QTest::addRow("sign after digits") << QByteArray("1-") << QList<int>{};
    QTest::addRow("nine significant hex digits") << QByteArray("$123456789") << QList<int>{};
    QTest::addRow("$ alone") << QByteArray("$") << QList<int>{};
    QTest::addRow("0x alone") << QByteArray("0x") << QList<int>{};
    QTest::addRow("x alone") << QByteArray("x") << QList<int>{};
    QTest::addRow("not a hex digit") << QByteArray("$1G") << QList<int>{};
    QTest::addRow("sign inside hex") << QByteArray("0x-1") << QList<int>{};
    // Signs belong to decimal values only; in front of a hex prefix they make the value invalid.
    QTest::addRow("minus before hex") << QByteArray("-$1") << QList<int>{};
    QTest::addRow("plus before hex") << QByteArray("+0x1") << QList<int>{};
    // As a signed char 0xA0 is -96, which would pass a plain "up to 32" test and be skipped,
    // leaving a valid 5. The failure expected here requires comparing the byte as unsigned.
    QTest::addRow("byte 0xA0 is part of the value, not a separator") << QByteArray("\xA0"
                                                                                   "5")
                                                                     << QList<int>{};
    // 0xFF is -1 as a signed char, so it must be confused neither with a separator nor with an
    // end-of-file marker.
    QTest::addRow("byte 0xFF is part of the value") << QByteArray("7\xFF") << QList<int>{};
    QTest::addRow("DEL is part of the value") << QByteArray("7\x7F") << QList<int>{};
    QTest::addRow("bad value fails only at its turn")
        << QByteArray("1\r\n2\r\n3\r\nx\r\n5") << QList<int>{1, 2, 3};
    // The first 32 characters, 31 zeros and "1", read as 1; the leftover "z" is then a value of
    // its own and fails.
    QTest::addRow("bad remainder of a 33-character run")
        << (zeros31 + QStringLiteral("1z")).toLatin1() << QList<int>{1};
}

void TestSettingsFormat::readErrors()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<int>, goodBefore);

    SettingsReader reader(toStd(content));
    for (int expected : goodBefore) {
        int value = -12345;
        QVERIFY(reader.readInt(value));
        QCOMPARE(value, expected);
    }
    int value = -12345;
    QVERIFY(!reader.readInt(value));
    // A failed read must leave the caller's variable as it was.
    QCOMPARE(value, -12345);
}

void TestSettingsFormat::formattedValuesReadBack_data()
{
    QTest::addColumn<QList<int>>("values");

    QTest::addRow("design values") << kDesignValues;
    QTest::addRow("top positions, second input with loudness")
        << QList<int>{63, 31, 31, 15, 15, 3, 0, 1, 0, 1};
    QTest::addRow("negatives and 32-bit extremes")
        << QList<int>{INT_MIN, INT_MAX, -1, 0, 1, -63, 100, -100, INT_MAX, INT_MIN};
}

// Feeds the formatter's output straight to the reader. No line end follows the last value, so that
// value is closed by the end of the content, and one further read must give 0.
void TestSettingsFormat::formattedValuesReadBack()
{
    QFETCH(QList<int>, values);

    SettingsReader reader(formatSettings(toValues(values)));
    for (int expected : values) {
        int value = -12345;
        QVERIFY(reader.readInt(value));
        QCOMPARE(value, expected);
    }
    int value = -12345;
    QVERIFY(reader.readInt(value));
    QCOMPARE(value, 0);  // the file has ended
}

// The numbers are written out instead of using the kError constants, which pins the numeric values
// themselves. 1, 99 and 107 lie below, between and above the known entries and fall back to a text
// containing the number.
void TestSettingsFormat::errorTexts_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    QTest::addRow("2 file not found") << 2 << "File not found";
    QTest::addRow("3 invalid filename") << 3 << "Invalid filename";
    QTest::addRow("4 too many open files") << 4 << "Too many open files";
    QTest::addRow("5 access denied") << 5 << "File access denied";
    QTest::addRow("100 read beyond end") << 100 << "Read beyond end of file";
    QTest::addRow("101 disk full") << 101 << "Disk full";
    QTest::addRow("106 invalid number") << 106 << "Invalid numeric input";
    QTest::addRow("number below the table") << 1 << "I/O error 1";
    QTest::addRow("number between table entries") << 99 << "I/O error 99";
    QTest::addRow("number above the table") << 107 << "I/O error 107";
}

void TestSettingsFormat::errorTexts()
{
    QFETCH(int, number);
    QFETCH(QString, text);

    QCOMPARE(QString::fromStdString(settingsErrorText(number)), text);
    const SettingsError error(number);
    QCOMPARE(error.number(), number);
    QCOMPARE(QString::fromLatin1(error.what()), text);
    // An error built from a number alone has no system cause, so its errno is 0; compare fromErrno
    // in errnoMapping.
    QCOMPARE(error.systemErrno(), 0);
}

void TestSettingsFormat::errnoMapping_data()
{
    QTest::addColumn<int>("posixErrno");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    // Errnos without an entry of their own share kErrorOtherSystem, yet their text shows the errno
    // itself. On Linux, EIO therefore reads "I/O error 5" and not "File access denied", the text
    // of table number 5.
    const auto ioError = [](int e) { return QStringLiteral("I/O error %1").arg(e); };

    QTest::addRow("ENOENT: file not found") << ENOENT << kErrorFileNotFound << "File not found";
    QTest::addRow("ENOTDIR: path through a file")
        << ENOTDIR << kErrorInvalidFilename << "Invalid filename";
    QTest::addRow("ENAMETOOLONG") << ENAMETOOLONG << kErrorInvalidFilename << "Invalid filename";
    QTest::addRow("EINVAL") << EINVAL << kErrorInvalidFilename << "Invalid filename";
    QTest::addRow("ELOOP: symlink loop") << ELOOP << kErrorInvalidFilename << "Invalid filename";
    QTest::addRow("EMFILE") << EMFILE << kErrorTooManyOpenFiles << "Too many open files";
    QTest::addRow("ENFILE") << ENFILE << kErrorTooManyOpenFiles << "Too many open files";
    QTest::addRow("EACCES") << EACCES << kErrorAccessDenied << "File access denied";
    QTest::addRow("EPERM: immutable file") << EPERM << kErrorAccessDenied << "File access denied";
    QTest::addRow("EROFS") << EROFS << kErrorAccessDenied << "File access denied";
    QTest::addRow("EISDIR: folder in the file's place")
        << EISDIR << kErrorAccessDenied << "File access denied";
    QTest::addRow("ETXTBSY") << ETXTBSY << kErrorAccessDenied << "File access denied";
    // A full disk, an exhausted quota and a file-size limit are all reported as the same error.
    QTest::addRow("ENOSPC") << ENOSPC << kErrorDiskFull << "Disk full";
    QTest::addRow("EDQUOT") << EDQUOT << kErrorDiskFull << "Disk full";
    QTest::addRow("EFBIG: file-size limit") << EFBIG << kErrorDiskFull << "Disk full";
    // ESRCH, EINTR and EIO are 3, 4 and 5 on Linux, the same numbers as
    // table entries they have nothing to do with.
    QTest::addRow("ESRCH is not invalid filename") << ESRCH << kErrorOtherSystem << ioError(ESRCH);
    QTest::addRow("EINTR is not too many files") << EINTR << kErrorOtherSystem << ioError(EINTR);
    QTest::addRow("EIO is not access denied") << EIO << kErrorOtherSystem << ioError(EIO);
    QTest::addRow("EBADF") << EBADF << kErrorOtherSystem << ioError(EBADF);
}

void TestSettingsFormat::errnoMapping()
{
    QFETCH(int, posixErrno);
    QFETCH(int, number);
    QFETCH(QString, text);

    QCOMPARE(settingsErrorNumber(posixErrno), number);
    // The number must agree with the direct mapping above, while the original errno is kept beside
    // it; several errnos share one number, so it could not be recovered from the number
    // afterwards.
    const SettingsError error = SettingsError::fromErrno(posixErrno);
    QCOMPARE(error.number(), number);
    QCOMPARE(QString::fromLatin1(error.what()), text);
    QCOMPARE(error.systemErrno(), posixErrno);
}

// Runs the tests with a core application only, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsFormat)
#include "tst_settings_format.moc"
