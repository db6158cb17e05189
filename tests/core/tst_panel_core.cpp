// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "core/panel_core.h"

#include "link/link_error.h"
#include "link/port_device.h"
#include "link/tafcomport.h"
#include "settings/settings_error.h"
#include "settings/settings_format.h"
#include "tests/support/pty_peer.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Checks which bytes PanelCore puts on the serial line, which changes it announces and which
// values it keeps, using a pty in place of the device. For each data row, init() opens a fresh
// core on a fresh pty; most tests then load a starting state through setValues(), which also
// discards the bytes that loading sent. One call on the core follows, and sentAfter() collects
// what arrived at the other end. The expected bytes come from the helpers below, so the encoding
// is checked independently of the core. Spies have to be created after setValues(), or they would
// count its announcements too.
Q_DECLARE_METATYPE(ControlId)

namespace {

// The device's encoding, written out here from its description rather than
// taken from the protocol code the core uses.
int toneWireCode(int position)
{
    // The top half (+14 dB down to 0 dB) counts 8 up to 15, the bottom half
    // (0 dB down to -14 dB) 7 down to 0.
    return position <= 7 ? 8 + position : 15 - position;
}

// The control sits in the high bits and the position in the low ones: volume 20 gives 0x14, bass 8
// has tone code 7 and gives 0x67. Nothing is masked, so a position outside the control's range
// would spill into the bits that name the control.
char byteFor(ControlId id, int position)
{
    switch (id) {
    case ControlId::Volume: return char(0x00 | position);
    case ControlId::Left: return char(0x80 | position);
    case ControlId::Right: return char(0xA0 | position);
    case ControlId::Bass: return char(0x60 | toneWireCode(position));
    case ControlId::Treble: return char(0x70 | toneWireCode(position));
    // Inputs, gain and loudness share one byte, built by inputByte(). The 0 returned for them
    // equals the byte for volume 0, so they must not be passed here.
    default: break;
    }
    return 0;
}

// Input 0..2 in the low bits, "loudness off" in bit 2, the gain step above.
char inputByte(int input, bool loudness, int gain)
{
    // Bit 2 is set when loudness is off, not on. Input 2 with loudness on and gain 3 gives 0x40 |
    // 0x02 | 0x18 = 0x5A; input 0 with loudness off and gain 0 gives 0x44.
    return char(0x40 | input | (loudness ? 0 : 0x04) | (gain << 3));
}

QByteArray hex(const QByteArray &bytes)
{
    // Spaced hex keeps a failed comparison readable, since many of these bytes are unprintable.
    return bytes.toHex(' ');
}

using Announcements = QList<QPair<int, int>>;

// The values as the design has them: input 1 checked, tone sliders in the
// middle, everything else 0.
const SettingsValues kDesign = {0, 0, 0, 8, 8, 0, 1, 0, 0, 0};

}  // namespace

class TestPanelCore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changeSendsTheControlsByte_data();
    void changeSendsTheControlsByte();
    void applySendsOnlyWhatDiffers_data();
    void applySendsOnlyWhatDiffers();
    void restoreAppliesOneValueAtATime_data();
    void restoreAppliesOneValueAtATime();
    void wholeStateInRestoreOrder_data();
    void wholeStateInRestoreOrder();
    void refusedByteIsStillAnnounced();

private:
    // Sets the values without looking at what that sends.
    void setValues(const SettingsValues &values);
    // The bytes the change sent: exactly `expected.size()` of them awaited,
    // then a short look for extras.
    QByteArray sentAfter(const QByteArray &expected);

    // Declared before the core so that it is destroyed after it: the core holds this pty's device
    // open.
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<PanelCore> m_core;
};

void TestPanelCore::init()
{
    m_peer = std::make_unique<PtyPeer>();
    QVERIFY2(m_peer->isValid(), "openpty failed; the tests need /dev/ptmx");
    PortDevices devices;
    // The pty is given as port 2 in the same way as a device option, so no real serial port is
    // opened.
    devices.setOption(2, m_peer->devicePath().toLocal8Bit());
    m_core = std::make_unique<PanelCore>(std::make_unique<TAfComPort>(nullptr, devices));
    m_core->open();
    QVERIFY(m_core->isConnected());
}

void TestPanelCore::cleanup()
{
    // The core goes first, while the pty it has open still exists.
    m_core.reset();
    m_peer.reset();
}

void TestPanelCore::setValues(const SettingsValues &values)
{
    // The values take the same path as a settings file, so they must be in range and check at most
    // one input for the comparison below to hold.
    SettingsReader reader(formatSettings(values));
    m_core->restore(reader);
    QCOMPARE(m_core->values(), values);
    // Loading sends bytes for the values that differ from the fresh core's. They are read and
    // dropped here, or the next sentAfter() would find them in front of its own.
    m_peer->readFor(PtyPeer::kQuietLookMs);
}

QByteArray TestPanelCore::sentAfter(const QByteArray &expected)
{
    return m_peer->readExpected(int(expected.size()));
}

void TestPanelCore::changeSendsTheControlsByte_data()
{
    QTest::addColumn<SettingsValues>("before");
    QTest::addColumn<ControlId>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<Announcements>("announced");

    // Converts the ids to int, the form in which the test collects the signals, so both lists
    // compare directly.
    const auto ann = [](std::initializer_list<QPair<ControlId, int>> list) {
        Announcements out;
        for (const auto &[id, v] : list)
            out.append({int(id), v});
        return out;
    };
    const QByteArray none;
    for (const ControlId id : {ControlId::Volume, ControlId::Left, ControlId::Right,
                               ControlId::Bass, ControlId::Treble}) {
        const ControlInfo &row = controlInfo(id);
        // Both ends and one position between them. For the tone controls, 5 lies in the top half
        // and has code 13, which makes bass 5 the byte 0x6D.
        for (const int position : {row.minimum, 5, row.maximum}) {
            QTest::addRow("%s at %d", row.word, position)
                << kDesign << id << position << QByteArray(1, byteFor(id, position))
                << ann({{id, position}});
        }
        // The announcement has to carry the clamped value too, not the one asked for.
        QTest::addRow("%s beyond its end is clamped", row.word)
            << kDesign << id << row.maximum + 9 << QByteArray(1, byteFor(id, row.maximum))
            << ann({{id, row.maximum}});
    }
    // change() sends even when nothing differs; apply() is the one that stays silent.
    QTest::newRow("a slider sends again at the same position")
        << kDesign << ControlId::Bass << 8 << QByteArray(1, byteFor(ControlId::Bass, 8))
        << ann({{ControlId::Bass, 8}});
    // The ten values are volume, left, right, bass, treble, gain, inputs 1 to 3 and loudness. Here
    // input 2 is checked with loudness on, so gain 2 sends 0x51.
    QTest::newRow("gain re-sends the checked input")
        << SettingsValues{0, 0, 0, 8, 8, 0, 0, 1, 0, 1} << ControlId::Gain << 2
        << QByteArray(1, inputByte(1, true, 2)) << ann({{ControlId::Gain, 2}});
    // Gain travels only inside an input's byte, so with no input checked there is nothing to send,
    // yet the new value is still announced.
    QTest::newRow("gain with no input checked sends nothing")
        << SettingsValues{0, 0, 0, 8, 8, 0, 0, 0, 0, 0} << ControlId::Gain << 3 << none
        << ann({{ControlId::Gain, 3}});
    QTest::newRow("loudness on re-sends the checked input")
        << SettingsValues{0, 0, 0, 8, 8, 3, 0, 0, 1, 0} << ControlId::Loudness << 1
        << QByteArray(1, inputByte(2, true, 3)) << ann({{ControlId::Loudness, 1}});
    QTest::newRow("loudness off re-sends the checked input")
        << SettingsValues{0, 0, 0, 8, 8, 1, 1, 0, 0, 1} << ControlId::Loudness << 0
        << QByteArray(1, inputByte(0, false, 1)) << ann({{ControlId::Loudness, 0}});
    // One byte, 0x52, covers the switch, but there are two announcements, and their order counts:
    // the old input is unchecked before the new one is checked.
    QTest::newRow("checking an input sends it with gain and loudness, unchecking the other")
        << SettingsValues{0, 0, 0, 8, 8, 2, 1, 0, 0, 1} << ControlId::Input3 << 1
        << QByteArray(1, inputByte(2, true, 2))
        << ann({{ControlId::Input1, 0}, {ControlId::Input3, 1}});
    QTest::newRow("checking the checked input sends it again")
        << kDesign << ControlId::Input1 << 1 << QByteArray(1, inputByte(0, false, 0))
        << ann({{ControlId::Input1, 1}});
    QTest::newRow("unchecking an input sends nothing")
        << kDesign << ControlId::Input1 << 0 << none << ann({{ControlId::Input1, 0}});
}

void TestPanelCore::changeSendsTheControlsByte()
{
    QFETCH(SettingsValues, before);
    QFETCH(ControlId, control);
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    QFETCH(Announcements, announced);
    setValues(before);
    // Created after setValues() so that only the change under test is recorded.
    QSignalSpy spy(m_core.get(), &PanelCore::valueChanged);
    m_core->change(control, value);
    QCOMPARE(hex(sentAfter(expected)), hex(expected));
    Announcements seen;
    for (const QList<QVariant> &signal : spy)
        seen.append({int(signal.at(0).value<ControlId>()), signal.at(1).toInt()});
    QCOMPARE(seen, announced);
}

void TestPanelCore::applySendsOnlyWhatDiffers_data()
{
    QTest::addColumn<ControlId>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("volume that differs")
        << ControlId::Volume << 20 << QByteArray(1, byteFor(ControlId::Volume, 20));
    QTest::newRow("volume as it is") << ControlId::Volume << 0 << QByteArray();
    // The comparison is made after clamping: -5 becomes 0, which is already the volume.
    QTest::newRow("volume clamped to where it is") << ControlId::Volume << -5 << QByteArray();
    QTest::newRow("treble as it is") << ControlId::Treble << 8 << QByteArray();
    QTest::newRow("the checked input") << ControlId::Input1 << 1 << QByteArray();
    QTest::newRow("another input")
        << ControlId::Input2 << 1 << QByteArray(1, inputByte(1, false, 0));
    QTest::newRow("loudness as it is") << ControlId::Loudness << 0 << QByteArray();
    QTest::newRow("loudness that differs")
        << ControlId::Loudness << 1 << QByteArray(1, inputByte(0, true, 0));
    // 9 is clamped to 3, which differs from 0, so input 1 is sent again as 0x5C.
    QTest::newRow("gain clamped") << ControlId::Gain << 9 << QByteArray(1, inputByte(0, false, 3));
}

void TestPanelCore::applySendsOnlyWhatDiffers()
{
    QFETCH(ControlId, control);
    QFETCH(int, value);
    QFETCH(QByteArray, expected);
    setValues(kDesign);
    QSignalSpy spy(m_core.get(), &PanelCore::valueChanged);
    m_core->apply(control, value);
    QCOMPARE(hex(sentAfter(expected)), hex(expected));
    // In these rows the two go together: a value already in place is neither sent nor announced.
    QCOMPARE(spy.isEmpty(), expected.isEmpty());
}

void TestPanelCore::restoreAppliesOneValueAtATime_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<SettingsValues>("after");
    QTest::addColumn<bool>("fails");

    QTest::newRow("the design sends nothing")
        << QByteArray("0\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0") << QByteArray() << kDesign
        << false;
    {
        // In file order; the gain re-sends input 1 before input 2 is checked,
        // loudness re-sends input 2.
        QByteArray expected;
        // The sliders give 14 83 a4 6a 73 in hex; bass 2 has tone code 10 and treble 12 has code
        // 3.
        expected += byteFor(ControlId::Volume, 20);
        expected += byteFor(ControlId::Left, 3);
        expected += byteFor(ControlId::Right, 4);
        expected += byteFor(ControlId::Bass, 2);
        expected += byteFor(ControlId::Treble, 12);
        // Gain 1 sends 0x4C while input 1 is still checked. Unchecking input 1 sends nothing,
        // checking input 2 sends 0x4D, and loudness sends 0x49.
        expected += inputByte(0, false, 1);
        expected += inputByte(1, false, 1);
        expected += inputByte(1, true, 1);
        QTest::newRow("every value")
            << QByteArray("20\r\n3\r\n4\r\n2\r\n12\r\n1\r\n0\r\n1\r\n0\r\n1") << expected
            << SettingsValues{20, 3, 4, 2, 12, 1, 0, 1, 0, 1} << false;
    }
    // Spaces separate the values as well as line ends do. Once input 1 is unchecked, loudness has
    // no input byte to travel in, but its value is still kept.
    QTest::newRow("unchecking the only input, then loudness, sends nothing for either")
        << QByteArray("0 0 0 8 8 0 0 0 0 1") << QByteArray()
        << SettingsValues{0, 0, 0, 8, 8, 0, 0, 0, 0, 1} << false;
    // A restore is not all or nothing: 30 and 7 are sent and kept before "zz" throws. Right keeps
    // its 0, and bass keeps 8 because the 9 is never reached.
    QTest::newRow("a bad value leaves the earlier ones applied")
        << QByteArray("30\r\n7\r\nzz\r\n9")
        << QByteArray(1, byteFor(ControlId::Volume, 30)) + byteFor(ControlId::Left, 7)
        << SettingsValues{30, 7, 0, 8, 8, 0, 1, 0, 0, 0} << true;
}

void TestPanelCore::restoreAppliesOneValueAtATime()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QFETCH(SettingsValues, after);
    QFETCH(bool, fails);
    SettingsReader reader(file.toStdString());
    bool failed = false;
    try {
        // The exception is caught here so that the bytes and values left behind by a failed
        // restore can still be compared.
        m_core->restore(reader);
    } catch (const SettingsError &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    QCOMPARE(hex(sentAfter(expected)), hex(expected));
    QCOMPARE(m_core->values(), after);
}

void TestPanelCore::wholeStateInRestoreOrder_data()
{
    QTest::addColumn<SettingsValues>("values");
    QTest::addColumn<QByteArray>("expected");

    const auto sliders = [](const SettingsValues &v) {
        QByteArray out;
        out += byteFor(ControlId::Volume, v[0]);
        out += byteFor(ControlId::Left, v[1]);
        out += byteFor(ControlId::Right, v[2]);
        out += byteFor(ControlId::Bass, v[3]);
        out += byteFor(ControlId::Treble, v[4]);
        return out;
    };
    // Gain 2, input 3 and loudness on fold into the single byte 0x52, where restoring value by
    // value can send an input byte for each of them.
    const SettingsValues withInput{12, 1, 2, 0, 15, 2, 0, 0, 1, 1};
    QTest::newRow("the checked input once, at the end")
        << withInput << sliders(withInput) + inputByte(2, true, 2);
    // Gain 3 is set but does not show up in the bytes, because no input is checked to carry it.
    const SettingsValues noInput{5, 6, 7, 9, 10, 3, 0, 0, 0, 0};
    QTest::newRow("no input checked: sliders only") << noInput << sliders(noInput);
}

void TestPanelCore::wholeStateInRestoreOrder()
{
    QFETCH(SettingsValues, values);
    QFETCH(QByteArray, expected);
    setValues(values);
    QSignalSpy spy(m_core.get(), &PanelCore::valueChanged);
    m_core->sendWholeState();
    QCOMPARE(hex(sentAfter(expected)), hex(expected));
    // Sending the state again changes no value, so listeners must hear nothing.
    QVERIFY(spy.isEmpty());
}

// With the link closed, change() throws LinkError, but the new value has been stored and announced
// once all the same. Callers that catch the error must not expect the old value back.
void TestPanelCore::refusedByteIsStillAnnounced()
{
    m_core->disconnectLink();
    QSignalSpy spy(m_core.get(), &PanelCore::valueChanged);
    QVERIFY_THROWS_EXCEPTION(LinkError, m_core->change(ControlId::Volume, 17));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(m_core->value(ControlId::Volume), 17);
    QCOMPARE(m_core->values()[0], 17);
}

// A core application is enough: the pty and the signals need no display.
QTEST_GUILESS_MAIN(TestPanelCore)
#include "tst_panel_core.moc"
