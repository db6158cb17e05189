// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Lock files, /proc/locks and thread states read strictly: a field that is
// not wholly valid is of unknown form, never "probably a pid".

#include "link/lock_format.h"

#include <QTest>

#include <cstdint>
#include <string>

// Table-driven checks of three pure parsers: the pid in a lock file, the pid holding a flock in a
// lock table, and whether a stat line shows an ended thread. Qt Test pairs each slot with the
// _data slot of the same name and runs it once per row, so a new case is only a new row. In both
// pid tables 0 stands for no usable pid.
class TestLockFormat : public QObject
{
    Q_OBJECT

private slots:
    void lockFilePids_data();
    void lockFilePids();
    void flockHolders_data();
    void flockHolders();
    void threadStates_data();
    void threadStates();
};

namespace {

// The size is passed explicitly because a std::string built from a bare literal would stop at the
// first NUL and drop the rest of the sample.
std::string bytes(const char *text, std::size_t size)
{
    return std::string(text, size);
}

constexpr std::int64_t kPidMax = 4194304;

}  // namespace

void TestLockFormat::lockFilePids_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<qint64>("pid");  // 0: unknown form

    QTest::addRow("ten columns") << std::string("     12345\n") << qint64(12345);
    QTest::addRow("ten columns with program and user")
        << std::string("     12345 minicom root\n") << qint64(12345);
    QTest::addRow("QLockFile's lines") << std::string("4242\nsonvaro\nhost\n") << qint64(4242);
    QTest::addRow("no line end") << std::string("77") << qint64(77);
    // Low byte first: 0x3039 is 12345. The first two bytes are also the characters '9' and '0', so
    // a text reading could yield 90.
    QTest::addRow("a binary int") << bytes("\x39\x30\x00\x00", 4) << qint64(12345);
    QTest::addRow("pid_max itself") << std::string("4194304\n") << qint64(kPidMax);
    QTest::addRow("digits then a letter") << std::string("12345x\n") << qint64(0);
    QTest::addRow("a letter inside") << std::string("12a45\n") << qint64(0);
    // 4294967297 is 2^32 + 1, which cut to 32 bits would become 1.
    QTest::addRow("past 32 bits, not pid 1") << std::string("4294967297\n") << qint64(0);
    QTest::addRow("past pid_max, not a dead process") << std::string("2147483649\n") << qint64(0);
    // The value would be 1; it is the width, one digit past the ten columns, that rules it out.
    QTest::addRow("eleven digits") << std::string("00000000001\n") << qint64(0);
    QTest::addRow("zero") << std::string("         0\n") << qint64(0);
    QTest::addRow("a negative binary int") << bytes("\xff\xff\xff\xff", 4) << qint64(0);
    // Read low byte first this is 0x7f000000, positive but far above kPidMax.
    QTest::addRow("a binary int past pid_max") << bytes("\x00\x00\x00\x7f", 4) << qint64(0);
    QTest::addRow("empty") << std::string() << qint64(0);
    QTest::addRow("blanks only") << std::string("     \n") << qint64(0);
    QTest::addRow("control bytes") << bytes("\x1b[2J\0\0 12\n", 10) << qint64(0);
    QTest::addRow("a NUL after the pid") << bytes("1234\0", 5) << qint64(0);
}

void TestLockFormat::lockFilePids()
{
    QFETCH(std::string, content);
    QFETCH(qint64, pid);
    // QCOMPARE needs both sides of one type, hence the cast.
    QCOMPARE(qint64(lockFilePid(content, kPidMax)), pid);
}

void TestLockFormat::flockHolders_data()
{
    QTest::addColumn<std::string>("table");
    QTest::addColumn<qint64>("pid");

    // The POSIX entry names the same file but is another kind of lock, so pid 99 must be passed
    // over.
    QTest::addRow("held") << std::string("1: POSIX  ADVISORY  READ 99 00:19:5 0 EOF\n"
                                         "2: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF\n")
                          << qint64(1234);
    QTest::addRow("only waited for")
        << std::string("1: -> FLOCK  ADVISORY  WRITE 77 00:19:5 0 EOF\n") << qint64(0);
    // 00:19:5 is a prefix of 00:19:55, so the file field has to match as a whole.
    QTest::addRow("another file") << std::string("1: FLOCK  ADVISORY  WRITE 1234 00:19:55 0 EOF\n")
                                  << qint64(0);
    QTest::addRow("a pid that is not whole")
        << std::string("1: FLOCK  ADVISORY  WRITE 12x4 00:19:5 0 EOF\n") << qint64(0);
    QTest::addRow("a cut line") << std::string("1: FLOCK ADVISORY") << qint64(0);
}

void TestLockFormat::flockHolders()
{
    QFETCH(std::string, table);
    QFETCH(qint64, pid);
    QCOMPARE(qint64(flockHolderPid(table, "00:19:5")), pid);
}

void TestLockFormat::threadStates_data()
{
    QTest::addColumn<std::string>("stat");
    QTest::addColumn<bool>("ended");

    QTest::addRow("sleeping") << std::string("1234 (minicom) S 1 2") << false;
    QTest::addRow("a zombie") << std::string("1234 (minicom) Z 1 2") << true;
    QTest::addRow("dead") << std::string("1234 (minicom) X 1 2") << true;
    // The name itself holds ") Z ", so the state is what follows the last parenthesis, here S.
    QTest::addRow("a name with ') Z '") << std::string("1234 (a) Z b) S 1") << false;
    // Unreadable text must not count as ended.
    QTest::addRow("unreadable") << std::string("garbage") << false;
}

void TestLockFormat::threadStates()
{
    QFETCH(std::string, stat);
    QFETCH(bool, ended);
    QCOMPARE(threadEnded(stat), ended);
}

QTEST_APPLESS_MAIN(TestLockFormat)
#include "tst_lock_format.moc"
