// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The web remote's plain formats: the messages a phone sends and the file
// that remembers the remote's choice.

#include "web/remote_config_format.h"
#include "web/remote_message.h"

#include <QTest>

// Checks two text formats, the phone's JSON messages and the config's key=value lines, by running
// tables of inputs through their parsers. Qt Test calls each _data slot first, then runs the slot
// of the same name once per row. Accepted inputs are compared field by field, then formatted and
// parsed again, so parser and formatter must agree with each other. Refused inputs must come back
// with a reason. Rows share no state, so their order doesn't matter.
class TestRemoteMessage : public QObject
{
    Q_OBJECT

private slots:
    void readsMessages_data();
    void readsMessages();
    void refusesMessages_data();
    void refusesMessages();
    void readsConfig_data();
    void readsConfig();
    void refusesConfig_data();
    void refusesConfig();
};

void TestRemoteMessage::readsMessages_data()
{
    // QFETCH finds a column by this name and type, so a change here needs the same change in
    // readsMessages. Each row streams its values in this order.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("on");

    // The kind travels through the table as an int and is compared as one.
    const int set = int(RemoteMessage::Kind::Set);
    const int mute = int(RemoteMessage::Kind::Mute);
    const int preset = int(RemoteMessage::Kind::Preset);
    QTest::addRow("a slider") << QByteArray("{\"set\":\"volume\",\"value\":12}") << set
                              << QByteArray("volume") << 12 << false;
    QTest::addRow("blanks between tokens")
        << QByteArray(" {\n\"set\" :\t\"bass\" , \"value\": 0 }\r\n") << set << QByteArray("bass")
        << 0 << false;
    QTest::addRow("value before set")
        << QByteArray("{\"value\":3,\"set\":\"gain\"}") << set << QByteArray("gain") << 3 << false;
    QTest::addRow("a negative number is read, left to the range check")
        << QByteArray("{\"set\":\"bass\",\"value\":-4}") << set << QByteArray("bass") << -4
        << false;
    QTest::addRow("mute on") << QByteArray("{\"mute\":true}") << mute << QByteArray() << 0 << true;
    QTest::addRow("mute off") << QByteArray("{\"mute\":false}") << mute << QByteArray() << 0
                              << false;
    // After the C++ escapes the parser sees a\"b\\c\/d, and each backslash pair must shrink to one
    // character, giving a"b\c/d.
    QTest::addRow("a preset with escapes") << QByteArray("{\"preset\":\"a\\\"b\\\\c\\/d\"}")
                                           << preset << QByteArray("a\"b\\c/d") << 0 << false;
    // Covers UTF-8 sequences of two, three and four bytes, which must come through unchanged.
    QTest::addRow("a preset in UTF-8")
        << QByteArray("{\"preset\":\"Sp\xc3\xa4t \xe2\x82\xac \xf0\x9f\x8e\xb5\"}") << preset
        << QByteArray("Sp\xc3\xa4t \xe2\x82\xac \xf0\x9f\x8e\xb5") << 0 << false;
}

void TestRemoteMessage::readsMessages()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(QByteArray, name);
    QFETCH(int, value);
    QFETCH(bool, on);
    const RemoteMessageReading reading = parseRemoteMessage(text.toStdString());
    QVERIFY2(reading.ok, reading.problem.c_str());
    QCOMPARE(int(reading.message.kind), kind);
    QCOMPARE(QByteArray::fromStdString(reading.message.name), name);
    QCOMPARE(reading.message.value, value);
    QCOMPARE(reading.message.on, on);
    // Messages are compared, not texts, since blanks and key order need not survive: value before
    // set may come back the other way round.
    const RemoteMessageReading again = parseRemoteMessage(formatRemoteMessage(reading.message));
    QVERIFY(again.ok);
    QVERIFY(again.message == reading.message);
}

void TestRemoteMessage::refusesMessages_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("an empty object") << QByteArray("{}");
    QTest::addRow("an array") << QByteArray("[1]");
    QTest::addRow("a key twice") << QByteArray("{\"mute\":true,\"mute\":false}");
    QTest::addRow("an unknown key") << QByteArray("{\"mute\":true,\"x\":1}");
    QTest::addRow("set without value") << QByteArray("{\"set\":\"volume\"}");
    QTest::addRow("value without set") << QByteArray("{\"value\":3}");
    QTest::addRow("two kinds") << QByteArray("{\"mute\":true,\"preset\":\"a\"}");
    QTest::addRow("a leading zero") << QByteArray("{\"set\":\"volume\",\"value\":03}");
    // This and the exponent below are valid JSON numbers, and 3.0 is even whole, but only plain
    // integer digits are taken.
    QTest::addRow("a fraction") << QByteArray("{\"set\":\"volume\",\"value\":3.0}");
    QTest::addRow("an exponent") << QByteArray("{\"set\":\"volume\",\"value\":3e1}");
    QTest::addRow("a plus sign") << QByteArray("{\"set\":\"volume\",\"value\":+3}");
    // Twenty nines are more than 64 bits can hold, so the reader must notice the overflow instead
    // of wrapping round to some small value.
    QTest::addRow("a huge number")
        << QByteArray("{\"set\":\"volume\",\"value\":99999999999999999999}");
    QTest::addRow("mute as a number") << QByteArray("{\"mute\":1}");
    QTest::addRow("a \\u escape") << QByteArray("{\"preset\":\"\\u0041\"}");
    QTest::addRow("a raw control character") << QByteArray("{\"preset\":\"a\tb\"}");
    // C3 announces a two-byte sequence, but 28 is no continuation byte.
    QTest::addRow("invalid UTF-8") << QByteArray("{\"preset\":\"\xc3\x28\"}");
    // C0 AF would decode to 2F, the slash, which has a one-byte form.
    QTest::addRow("an overlong UTF-8 form") << QByteArray("{\"preset\":\"\xc0\xaf\"}");
    // ED A0 80 would decode to D800, a surrogate, which UTF-8 may not carry.
    QTest::addRow("a UTF-8 surrogate") << QByteArray("{\"preset\":\"\xed\xa0\x80\"}");
    QTest::addRow("a name too long") << "{\"preset\":\"" + QByteArray(129, 'a') + "\"}";
    QTest::addRow("unterminated") << QByteArray("{\"preset\":\"abc");
    QTest::addRow("a trailing comma") << QByteArray("{\"mute\":true,}");
    QTest::addRow("text after") << QByteArray("{\"mute\":true}{\"mute\":false}");
    QTest::addRow("a nested object") << QByteArray("{\"set\":{\"a\":1},\"value\":1}");
    // Trailing blanks are otherwise allowed, so the length alone, 13 + 600 = 613 bytes, is what
    // gets this refused.
    QTest::addRow("longer than a message") << "{\"mute\":true}" + QByteArray(600, ' ');
}

void TestRemoteMessage::refusesMessages()
{
    QFETCH(QByteArray, text);
    const RemoteMessageReading reading = parseRemoteMessage(text.toStdString());
    QVERIFY(!reading.ok);
    // The wording is left open here, unlike in refusesConfig, which compares the whole text.
    QVERIFY(!reading.problem.empty());
}

void TestRemoteMessage::readsConfig_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("code");

    QTest::addRow("nothing is the defaults") << QByteArray() << false << 8480 << QByteArray();
    QTest::addRow("what the panel writes")
        << QByteArray(formatRemoteConfig({true, 9000, "abcdefghijklmnopqrstuvwxyz"}).c_str())
        << true << 9000 << QByteArray("abcdefghijklmnopqrstuvwxyz");
    // Blanks around key and value and the CR must all be trimmed. Port 0 is a real value here and
    // must replace the default 8480.
    QTest::addRow("blanks, comments and CRs")
        << QByteArray("# mine\r\n\n  on = no \r\n port=0\n") << false << 0 << QByteArray();
    QTest::addRow("the highest port")
        << QByteArray("port=65535\n") << false << 65535 << QByteArray();
}

void TestRemoteMessage::readsConfig()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, on);
    QFETCH(int, port);
    QFETCH(QByteArray, code);
    const RemoteConfigReading reading = parseRemoteConfig(text.toStdString());
    QVERIFY2(reading.ok, reading.problem.c_str());
    QCOMPARE(reading.config.on, on);
    QCOMPARE(reading.config.port, port);
    QCOMPARE(QByteArray::fromStdString(reading.config.code), code);
    QVERIFY(parseRemoteConfig(formatRemoteConfig(reading.config)).config == reading.config);
}

void TestRemoteMessage::refusesConfig_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("problem");
    QTest::addRow("on as 1") << QByteArray("on=1\n")
                             << QByteArray("line 1: on is neither yes nor no");
    QTest::addRow("a port too high")
        << QByteArray("port=65536\n") << QByteArray("line 1: port is not a number from 0 to 65535");
    QTest::addRow("a port with a sign")
        << QByteArray("port=+80\n") << QByteArray("line 1: port is not a number from 0 to 65535");
    QTest::addRow("a port with a leading zero")
        << QByteArray("port=080\n") << QByteArray("line 1: port is not a number from 0 to 65535");
    QTest::addRow("a short code") << QByteArray("\ncode=abc\n")
                                  << QByteArray("line 2: code is not 16 to 64 of a-z and 2-7");
    // 26 characters is an allowed length, so only the capitals are at fault.
    QTest::addRow("a code with capitals")
        << QByteArray("code=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n")
        << QByteArray("line 1: code is not 16 to 64 of a-z and 2-7");
    QTest::addRow("a key twice") << QByteArray("on=yes\non=no\n")
                                 << QByteArray("line 2: 'on' given twice");
    QTest::addRow("an unknown key")
        << QByteArray("host=0.0.0.0\n") << QByteArray("line 1: unknown key");
    QTest::addRow("a line without =") << QByteArray("on\n") << QByteArray("line 1: no '='");
    // The size 8 is needed: without it QByteArray would stop at the NUL and hold only the valid
    // line on=yes.
    QTest::addRow("a NUL") << QByteArray("on=yes\n\0", 8) << QByteArray("holds a NUL byte");
    // A comment line that would be fine if shorter, one byte over the limit.
    QTest::addRow("too long") << QByteArray(1025, '#') << QByteArray("longer than 1024 bytes");
}

void TestRemoteMessage::refusesConfig()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, problem);
    const RemoteConfigReading reading = parseRemoteConfig(text.toStdString());
    QVERIFY(!reading.ok);
    QCOMPARE(QByteArray::fromStdString(reading.problem), problem);
    QVERIFY(reading.config == RemoteConfig{});
}

// Runs without an application object, which is enough while the tests use no event loop, timers or
// sockets.
QTEST_APPLESS_MAIN(TestRemoteMessage)
#include "tst_remote_message.moc"
