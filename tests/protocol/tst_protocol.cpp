// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "protocol/command.h"
#include "protocol/decode.h"
#include "protocol/status_text.h"

#include <QtTest>

// Checks the one-byte command protocol in both directions: the encoders, the decoder, the status
// texts and DeviceState::apply. Data functions list slider positions, bytes and texts. Two of
// these tables serve two tests each, the tone rows for encoding and for a round trip, the byte
// rows for decoding and for applying. Loops walk the volume and attenuation families in full, and
// a last pass sends all 256 bytes through the decoder and back through the encoders. No state is
// kept between tests, so each can run alone or in any order.
Q_DECLARE_METATYPE(Command::Kind)

namespace {

// Selects the encoder and the status function for a tone row, so one table and one test body serve
// both sliders.
enum class Tone { Bass, Treble };

// Settings no single command produces, so a command that writes the wrong
// field shows up as a changed field it should not have touched.
DeviceState distinctiveState()
{
    // The volume, side and tone values here equal none in the decodeBytes rows: volume 40 against
    // 0, 1 and 63, bass code 3 against 0, 8 and 15. A command that was decoded but not applied
    // therefore fails too. A new row that reuses one of these numbers would lose that check.
    DeviceState s;
    s.volume = 40;
    s.left = 20;
    s.right = 21;
    s.inputIndex = 1;
    s.gainStep = 2;
    s.loudness = true;
    s.bassCode = 3;
    s.trebleCode = 12;
    return s;
}

// A failing QCOMPARE returns from this function alone: the test is marked failed, but its caller
// goes on. That does not matter while the call is the caller's last statement. A field added to
// DeviceState needs its own line here to be covered.
void compareStates(const DeviceState &actual, const DeviceState &expected)
{
    QCOMPARE(actual.volume, expected.volume);
    QCOMPARE(actual.left, expected.left);
    QCOMPARE(actual.right, expected.right);
    QCOMPARE(actual.inputIndex, expected.inputIndex);
    QCOMPARE(actual.gainStep, expected.gainStep);
    QCOMPARE(actual.loudness, expected.loudness);
    QCOMPARE(actual.bassCode, expected.bassCode);
    QCOMPARE(actual.trebleCode, expected.trebleCode);
}

}  // namespace

// addColumn and QFETCH carry values through Qt's metatype system, so the enum must be declared to
// it. The macro specialises a template of Qt's own, which is why it stands after the unnamed
// namespace has closed and not beside the enum.
Q_DECLARE_METATYPE(Tone)

class TstProtocol : public QObject
{
    Q_OBJECT

private slots:
    void toneSlider_data();
    void toneSlider();
    // Qt Test pairs a test with its rows by the _data suffix, so sharing a table takes a slot that
    // forwards to it. The round trip leaves the byte and status columns unread.
    void toneRoundTrip_data() { toneSlider_data(); }
    void toneRoundTrip();

    void volumeSlider_data();
    void volumeSlider();
    void everyVolumePositionRoundTrips();

    void attenuation_data();
    void attenuation();
    void everyAttenuationStepRoundTrips();

    void inputGainLoudness_data();
    void inputGainLoudness();

    void decodeBytes_data();
    void decodeBytes();
    void applyChangesOnlyWhatTheByteSets_data() { decodeBytes_data(); }
    void applyChangesOnlyWhatTheByteSets();
    void everyByteIsOneEncodingOrNone();
};

// The low four bits do not follow the slider in one run. Positions 0 to 7 give codes 8 to 15 and
// positions 8 to 15 give codes 7 down to 0, so positions 7 and 8 are both 0 dB with different
// bytes, 0x6F and 0x67 for bass.
void TstProtocol::toneSlider_data()
{
    QTest::addColumn<Tone>("tone");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("status");

    // The status texts have two spaces before a level of the upper half and one in the lower half:
    // position 7 reads "Bass:  0dB", position 8 "Bass: 0dB". They are compared whole, so evening
    // out the spaces in a row makes it fail.
    QTest::addRow("bass 0, top, +14 dB") << Tone::Bass << 0 << 0x68 << 14 << "Bass:  14dB";
    QTest::addRow("bass 1, +12 dB") << Tone::Bass << 1 << 0x69 << 12 << "Bass:  12dB";
    QTest::addRow("bass 2, +10 dB") << Tone::Bass << 2 << 0x6A << 10 << "Bass:  10dB";
    QTest::addRow("bass 3, +8 dB") << Tone::Bass << 3 << 0x6B << 8 << "Bass:  8dB";
    QTest::addRow("bass 4, +6 dB") << Tone::Bass << 4 << 0x6C << 6 << "Bass:  6dB";
    QTest::addRow("bass 5, +4 dB") << Tone::Bass << 5 << 0x6D << 4 << "Bass:  4dB";
    QTest::addRow("bass 6, +2 dB") << Tone::Bass << 6 << 0x6E << 2 << "Bass:  2dB";
    QTest::addRow("bass 7, 0 dB at the foot of the boost half")
        << Tone::Bass << 7 << 0x6F << 0 << "Bass:  0dB";
    QTest::addRow("bass 8, 0 dB at the head of the cut half")
        << Tone::Bass << 8 << 0x67 << 0 << "Bass: 0dB";
    QTest::addRow("bass 9, -2 dB") << Tone::Bass << 9 << 0x66 << -2 << "Bass: -2dB";
    QTest::addRow("bass 10, -4 dB") << Tone::Bass << 10 << 0x65 << -4 << "Bass: -4dB";
    QTest::addRow("bass 11, -6 dB") << Tone::Bass << 11 << 0x64 << -6 << "Bass: -6dB";
    QTest::addRow("bass 12, -8 dB") << Tone::Bass << 12 << 0x63 << -8 << "Bass: -8dB";
    QTest::addRow("bass 13, -10 dB") << Tone::Bass << 13 << 0x62 << -10 << "Bass: -10dB";
    QTest::addRow("bass 14, -12 dB") << Tone::Bass << 14 << 0x61 << -12 << "Bass: -12dB";
    QTest::addRow("bass 15, bottom, -14 dB") << Tone::Bass << 15 << 0x60 << -14 << "Bass: -14dB";

    // The same codes under a high nibble of 7 instead of 6: position 5 is 0x6D for bass and 0x7D
    // for treble, code 13 and +4 dB in both.
    QTest::addRow("treble 0, top, +14 dB") << Tone::Treble << 0 << 0x78 << 14 << "Treble:  14dB";
    QTest::addRow("treble 1, +12 dB") << Tone::Treble << 1 << 0x79 << 12 << "Treble:  12dB";
    QTest::addRow("treble 2, +10 dB") << Tone::Treble << 2 << 0x7A << 10 << "Treble:  10dB";
    QTest::addRow("treble 3, +8 dB") << Tone::Treble << 3 << 0x7B << 8 << "Treble:  8dB";
    QTest::addRow("treble 4, +6 dB") << Tone::Treble << 4 << 0x7C << 6 << "Treble:  6dB";
    QTest::addRow("treble 5, +4 dB") << Tone::Treble << 5 << 0x7D << 4 << "Treble:  4dB";
    QTest::addRow("treble 6, +2 dB") << Tone::Treble << 6 << 0x7E << 2 << "Treble:  2dB";
    QTest::addRow("treble 7, 0 dB at the foot of the boost half")
        << Tone::Treble << 7 << 0x7F << 0 << "Treble:  0dB";
    QTest::addRow("treble 8, 0 dB at the head of the cut half")
        << Tone::Treble << 8 << 0x77 << 0 << "Treble: 0dB";
    QTest::addRow("treble 9, -2 dB") << Tone::Treble << 9 << 0x76 << -2 << "Treble: -2dB";
    QTest::addRow("treble 10, -4 dB") << Tone::Treble << 10 << 0x75 << -4 << "Treble: -4dB";
    QTest::addRow("treble 11, -6 dB") << Tone::Treble << 11 << 0x74 << -6 << "Treble: -6dB";
    QTest::addRow("treble 12, -8 dB") << Tone::Treble << 12 << 0x73 << -8 << "Treble: -8dB";
    QTest::addRow("treble 13, -10 dB") << Tone::Treble << 13 << 0x72 << -10 << "Treble: -10dB";
    QTest::addRow("treble 14, -12 dB") << Tone::Treble << 14 << 0x71 << -12 << "Treble: -12dB";
    QTest::addRow("treble 15, bottom, -14 dB")
        << Tone::Treble << 15 << 0x70 << -14 << "Treble: -14dB";
}

void TstProtocol::toneSlider()
{
    QFETCH(Tone, tone);
    QFETCH(int, position);
    QFETCH(int, byte);
    QFETCH(int, level);
    QFETCH(QString, status);

    const bool bass = tone == Tone::Bass;
    QCOMPARE(int(bass ? encodeBass(position) : encodeTreble(position)), byte);
    // The tone code is the byte without its family bits: bass position 9 is 0x66, so its code is
    // 6.
    QCOMPARE(toneCode(position), byte & 0x0F);
    QCOMPARE(toneLevel(position), level);
    QCOMPARE(QString::fromStdString(bass ? bassStatus(position) : trebleStatus(position)), status);
}

void TstProtocol::toneRoundTrip()
{
    QFETCH(Tone, tone);
    QFETCH(int, position);
    QFETCH(int, level);

    const bool bass = tone == Tone::Bass;
    // The decoder gives back a code and not a slider position, so the check runs from position to
    // byte to code to level. Treble position 12 becomes 0x73, the value has to be 3, and
    // toneCodeLevel(3) has to be -8.
    const Command c = decodeCommand(bass ? encodeBass(position) : encodeTreble(position));
    QCOMPARE(c.kind, bass ? Command::Kind::Bass : Command::Kind::Treble);
    QCOMPARE(c.value, toneCode(position));
    QCOMPARE(toneCodeLevel(c.value), level);

    const QString shown = QString::fromStdString(describeCommand(c));
    // The description writes levels differently from the slider texts: one space before the
    // number, one before dB and no plus sign, so bass position 0 needs "bass 14 dB". contains()
    // leaves the wording around it free.
    const QString expected = QStringLiteral("%1 %2 dB").arg(bass ? "bass" : "treble").arg(level);
    QVERIFY2(shown.contains(expected), qPrintable(shown));
}

// The rows take both ends, their neighbours and the pair 31 and 32, where the byte goes from 0x1F
// to 0x20 and the sixth bit comes into use. The text is a minus sign and the position, hence
// "-0dB" at the top.
void TstProtocol::volumeSlider_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("status");

    QTest::addRow("top, 0 dB") << 0 << 0x00 << "Volume: -0dB";
    QTest::addRow("one step down") << 1 << 0x01 << "Volume: -1dB";
    QTest::addRow("just above the middle") << 31 << 0x1F << "Volume: -31dB";
    QTest::addRow("just below the middle") << 32 << 0x20 << "Volume: -32dB";
    QTest::addRow("one step above the bottom") << 62 << 0x3E << "Volume: -62dB";
    QTest::addRow("bottom, -63 dB") << 63 << 0x3F << "Volume: -63dB";
}

void TstProtocol::volumeSlider()
{
    QFETCH(int, position);
    QFETCH(int, byte);
    QFETCH(QString, status);

    QCOMPARE(int(encodeVolume(position)), byte);
    QCOMPARE(QString::fromStdString(volumeStatus(position)), status);
}

void TstProtocol::everyVolumePositionRoundTrips()
{
    // Volume has no offset and no reversal: position, byte and decoded value are one number.
    // Position 45 is 0x2D, reads "Volume: -45dB" and decodes to 45.
    for (int v = 0; v < 64; ++v) {
        const CommandByte byte = encodeVolume(v);
        QCOMPARE(int(byte), v);  // 00vvvvvv
        QCOMPARE(QString::fromStdString(volumeStatus(v)), QStringLiteral("Volume: -%1dB").arg(v));
        const Command c = decodeCommand(byte);
        QCOMPARE(c.kind, Command::Kind::Volume);
        QCOMPARE(c.value, v);
    }
}

// Bit 5 tells the sides apart: step 16 is 0x90 on the left and 0xB0 on the right. The step counts
// attenuation, so 0 is the loudest and 31, with all five low bits set, the quietest.
void TstProtocol::attenuation_data()
{
    QTest::addColumn<bool>("left");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("byte");

    QTest::addRow("left not attenuated") << true << 0 << 0x80;
    QTest::addRow("left one step") << true << 1 << 0x81;
    QTest::addRow("left halfway") << true << 16 << 0x90;
    QTest::addRow("left fully attenuated") << true << 31 << 0x9F;
    QTest::addRow("right not attenuated") << false << 0 << 0xA0;
    QTest::addRow("right one step") << false << 1 << 0xA1;
    QTest::addRow("right halfway") << false << 16 << 0xB0;
    QTest::addRow("right fully attenuated") << false << 31 << 0xBF;
}

void TstProtocol::attenuation()
{
    QFETCH(bool, left);
    QFETCH(int, step);
    QFETCH(int, byte);

    QCOMPARE(int(left ? encodeLeft(step) : encodeRight(step)), byte);
}

void TstProtocol::everyAttenuationStepRoundTrips()
{
    // Left ends at 0x9F and right begins at 0xA0, so a step that spilled out of its five bits
    // would land in the other side's family; the decoded kinds below would show that.
    for (int a = 0; a < 32; ++a) {
        QCOMPARE(int(encodeLeft(a)), 0x80 | a);   // 100aaaaa
        QCOMPARE(int(encodeRight(a)), 0xA0 | a);  // 101aaaaa

        const Command l = decodeCommand(encodeLeft(a));
        QCOMPARE(l.kind, Command::Kind::Left);
        QCOMPARE(l.value, a);
        const Command r = decodeCommand(encodeRight(a));
        QCOMPARE(r.kind, Command::Kind::Right);
        QCOMPARE(r.value, a);
    }
}

// One byte packs three settings: 010, two bits of gain step, a bit that is set when loudness is
// off, and two bits of input counted from 0. Input 2 with gain step 2 and loudness off is 0x40 +
// 2*8 + 4 + 1 = 0x55. The step runs against the gain: 0 is +11.25 dB and 3 is 0 dB.
void TstProtocol::inputGainLoudness_data()
{
    QTest::addColumn<int>("input");  // as labelled on the panel, 1..3
    QTest::addColumn<bool>("loudness");
    QTest::addColumn<int>("gainStep");
    QTest::addColumn<QString>("gainCaption");
    QTest::addColumn<int>("byte");

    QTest::addRow("input 1, +11.25 dB, loudness on") << 1 << true << 0 << "+11.25 dB" << 0x40;
    QTest::addRow("input 2, +11.25 dB, loudness on") << 2 << true << 0 << "+11.25 dB" << 0x41;
    QTest::addRow("input 3, +11.25 dB, loudness on") << 3 << true << 0 << "+11.25 dB" << 0x42;
    QTest::addRow("input 1, +11.25 dB, loudness off") << 1 << false << 0 << "+11.25 dB" << 0x44;
    QTest::addRow("input 2, +11.25 dB, loudness off") << 2 << false << 0 << "+11.25 dB" << 0x45;
    QTest::addRow("input 3, +11.25 dB, loudness off") << 3 << false << 0 << "+11.25 dB" << 0x46;
    QTest::addRow("input 1, +7.5 dB, loudness on") << 1 << true << 1 << "+7.5 dB" << 0x48;
    QTest::addRow("input 2, +7.5 dB, loudness on") << 2 << true << 1 << "+7.5 dB" << 0x49;
    QTest::addRow("input 3, +7.5 dB, loudness on") << 3 << true << 1 << "+7.5 dB" << 0x4A;
    QTest::addRow("input 1, +7.5 dB, loudness off") << 1 << false << 1 << "+7.5 dB" << 0x4C;
    QTest::addRow("input 2, +7.5 dB, loudness off") << 2 << false << 1 << "+7.5 dB" << 0x4D;
    QTest::addRow("input 3, +7.5 dB, loudness off") << 3 << false << 1 << "+7.5 dB" << 0x4E;
    QTest::addRow("input 1, +3.75 dB, loudness on") << 1 << true << 2 << "+3.75 dB" << 0x50;
    QTest::addRow("input 2, +3.75 dB, loudness on") << 2 << true << 2 << "+3.75 dB" << 0x51;
    QTest::addRow("input 3, +3.75 dB, loudness on") << 3 << true << 2 << "+3.75 dB" << 0x52;
    QTest::addRow("input 1, +3.75 dB, loudness off") << 1 << false << 2 << "+3.75 dB" << 0x54;
    QTest::addRow("input 2, +3.75 dB, loudness off") << 2 << false << 2 << "+3.75 dB" << 0x55;
    QTest::addRow("input 3, +3.75 dB, loudness off") << 3 << false << 2 << "+3.75 dB" << 0x56;
    QTest::addRow("input 1, 0 dB, loudness on") << 1 << true << 3 << "0 dB" << 0x58;
    QTest::addRow("input 2, 0 dB, loudness on") << 2 << true << 3 << "0 dB" << 0x59;
    QTest::addRow("input 3, 0 dB, loudness on") << 3 << true << 3 << "0 dB" << 0x5A;
    QTest::addRow("input 1, 0 dB, loudness off") << 1 << false << 3 << "0 dB" << 0x5C;
    QTest::addRow("input 2, 0 dB, loudness off") << 2 << false << 3 << "0 dB" << 0x5D;
    QTest::addRow("input 3, 0 dB, loudness off") << 3 << false << 3 << "0 dB" << 0x5E;
}

void TstProtocol::inputGainLoudness()
{
    QFETCH(int, input);
    QFETCH(bool, loudness);
    QFETCH(int, gainStep);
    QFETCH(QString, gainCaption);
    QFETCH(int, byte);

    // The panel labels inputs from 1 while the encoder and the Command count from 0, hence the
    // minus one. The description checked further down uses the panel's number again.
    QCOMPARE(int(encodeInput(input - 1, loudness, gainStep)), byte);

    const Command c = decodeCommand(static_cast<CommandByte>(byte));
    QCOMPARE(c.kind, Command::Kind::Input);
    QCOMPARE(c.inputIndex, input - 1);
    QCOMPARE(c.loudness, loudness);
    QCOMPARE(c.gainStep, gainStep);

    const QString shown = QString::fromStdString(describeCommand(c));
    QVERIFY2(shown.contains(QStringLiteral("input %1").arg(input)), qPrintable(shown));
    QVERIFY2(shown.contains("gain " + gainCaption), qPrintable(shown));
    QVERIFY2(shown.contains(loudness ? "loudness on" : "loudness off"), qPrintable(shown));
}

void TstProtocol::decodeBytes_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<Command::Kind>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("inputIndex");
    QTest::addColumn<bool>("loudness");
    QTest::addColumn<int>("gainStep");

    using K = Command::Kind;
    // Fills the input, loudness and gain columns with placeholders, which decodeBytes reads for
    // the Input kind alone. In input() the value column is the placeholder. The "%s" is needed
    // because addRow takes a printf format, so a percent sign in a name would otherwise be
    // interpreted.
    const auto row = [](const char *name, int byte, K kind, int value) {
        QTest::addRow("%s", name) << byte << kind << value << 0 << false << 0;
    };
    const auto input = [](const char *name, int byte, int index, bool loudness, int gain) {
        QTest::addRow("%s", name) << byte << K::Input << 0 << index << loudness << gain;
    };
    row("0x00 volume 0 dB", 0x00, K::Volume, 0);
    row("0x01 volume one step down", 0x01, K::Volume, 1);
    row("0x3F volume at the bottom", 0x3F, K::Volume, 63);
    input("0x40 input 1, loudness on, gain step 0", 0x40, 0, true, 0);
    input("0x42 input 3, loudness on, gain step 0", 0x42, 2, true, 0);
    // An input field of 3 makes the byte no command, whatever the gain and loudness bits say.
    // 0x43, 0x47 and 0x5F are samples of the eight such bytes.
    row("0x43 a fourth input is no command", 0x43, K::Unknown, 0);
    input("0x44 input 1, loudness off", 0x44, 0, false, 0);
    row("0x47 no fourth input without loudness either", 0x47, K::Unknown, 0);
    input("0x49 input 2, loudness on, gain step 1", 0x49, 1, true, 1);
    input("0x55 input 2, loudness off, gain step 2", 0x55, 1, false, 2);
    input("0x5A input 3, loudness on, gain step 3", 0x5A, 2, true, 3);
    input("0x5E input 3, loudness off, gain step 3", 0x5E, 2, false, 3);
    row("0x5F the last fourth input", 0x5F, K::Unknown, 0);
    row("0x60 bass code 0", 0x60, K::Bass, 0);
    row("0x68 bass code 8", 0x68, K::Bass, 8);
    row("0x6F bass code 15", 0x6F, K::Bass, 15);
    row("0x70 treble code 0", 0x70, K::Treble, 0);
    row("0x7F treble code 15", 0x7F, K::Treble, 15);
    row("0x80 left not attenuated", 0x80, K::Left, 0);
    row("0x9F left fully attenuated", 0x9F, K::Left, 31);
    row("0xA0 right not attenuated", 0xA0, K::Right, 0);
    row("0xBF right fully attenuated", 0xBF, K::Right, 31);
    row("0xC0 above every family", 0xC0, K::Unknown, 0);
    row("0xFF", 0xFF, K::Unknown, 0);
}

void TstProtocol::decodeBytes()
{
    QFETCH(int, byte);
    QFETCH(Command::Kind, kind);
    QFETCH(int, value);
    QFETCH(int, inputIndex);
    QFETCH(bool, loudness);
    QFETCH(int, gainStep);

    const Command c = decodeCommand(static_cast<CommandByte>(byte));
    QCOMPARE(c.kind, kind);
    // Just the fields that belong to the kind are compared. For Unknown the kind is the whole
    // check, so the zeros in those rows promise nothing about the other fields.
    if (kind == Command::Kind::Input) {
        QCOMPARE(c.inputIndex, inputIndex);
        QCOMPARE(c.loudness, loudness);
        QCOMPARE(c.gainStep, gainStep);
    } else if (kind != Command::Kind::Unknown) {
        QCOMPARE(c.value, value);
    }
}

void TstProtocol::applyChangesOnlyWhatTheByteSets()
{
    QFETCH(int, byte);
    QFETCH(Command::Kind, kind);
    QFETCH(int, value);
    QFETCH(int, inputIndex);
    QFETCH(bool, loudness);
    QFETCH(int, gainStep);

    // The expected state is built from the row and not from the decoded command, so a decoder that
    // puts a number in the wrong field cannot make both sides agree.
    DeviceState expected = distinctiveState();
    switch (kind) {
    case Command::Kind::Volume: expected.volume = value; break;
    case Command::Kind::Left: expected.left = value; break;
    case Command::Kind::Right: expected.right = value; break;
    case Command::Kind::Bass: expected.bassCode = value; break;
    case Command::Kind::Treble: expected.trebleCode = value; break;
    case Command::Kind::Input:
        expected.inputIndex = inputIndex;
        expected.loudness = loudness;
        expected.gainStep = gainStep;
        break;
    case Command::Kind::Unknown: break;
    }

    DeviceState state = distinctiveState();
    // apply() runs inside this comparison and changes state, so it has to stand before
    // compareStates. Its result tells whether the byte was a command; for Unknown it must be false
    // and the state stay as it was.
    QCOMPARE(state.apply(decodeCommand(static_cast<CommandByte>(byte))),
             kind != Command::Kind::Unknown);
    compareStates(state, expected);
}

// Every byte through the decoder and back through the encoders the panel
// sends with: a command comes out as the very byte that went in, and the
// bytes that are none are the fourth input of each gain and Loudness pair
// and everything above the right attenuation.
void TstProtocol::everyByteIsOneEncodingOrNone()
{
    int none = 0;
    // The counter is an int so that it can reach 256; one of eight bits would wrap from 255 to 0
    // and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        const Command c = decodeCommand(static_cast<CommandByte>(b));
        // -1 equals no byte, so a command for which no encoding is found, such as a tone code that
        // no position gives, fails at the comparison after the switch.
        int encoded = -1;
        switch (c.kind) {
        case Command::Kind::Volume: encoded = encodeVolume(c.value); break;
        case Command::Kind::Left: encoded = encodeLeft(c.value); break;
        case Command::Kind::Right: encoded = encodeRight(c.value); break;
        case Command::Kind::Input:
            encoded = encodeInput(c.inputIndex, c.loudness, c.gainStep);
            break;
        case Command::Kind::Bass:
        case Command::Kind::Treble:
            // A tone command holds a code but its encoder wants a position, so the position is
            // searched for: 0x63 decodes to bass code 3, which toneCode gives for position 12, and
            // encoding 12 has to return 0x63.
            for (int position = 0; position < kToneSteps; ++position) {
                if (toneCode(position) == c.value)
                    encoded = c.kind == Command::Kind::Bass ? encodeBass(position)
                                                            : encodeTreble(position);
            }
            break;
        case Command::Kind::Unknown:
            ++none;
            QVERIFY2((b >= 0x40 && b <= 0x5F && b % 4 == 3) || b >= 0xC0,
                     qPrintable(QStringLiteral("0x%1 is no command").arg(b, 2, 16)));
            // This continues the loop over b, not the switch: a byte that is no command must skip
            // the comparison, which would fail on the -1.
            continue;
        }
        QCOMPARE(encoded, b);
    }
    // Four gain steps times two loudness states give 8 fourth inputs, and 0xC0 to 0xFF are 64
    // bytes. That leaves 184 commands: 64 volumes, 24 inputs, 32 tones and 64 attenuations.
    QCOMPARE(none, 8 + 64);
}

// This main creates no application object, which is enough as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
