// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "protocol/controls.h"

#include <QFile>
#include <QMap>
#include <QXmlStreamReader>
#include <QtTest>

// Checks the control table and its conversions between slider position and level, then compares
// the table with the designed form. Qt Test pairs each test with the function of the same name
// ending in _data and runs it once per row, fetching the columns by name. The last test has no
// rows: it parses the form's XML into a map and removes an entry for each table row, so gaps on
// either side show up. ControlId is declared as a metatype here because the data columns carry it,
// and that must come before the first addColumn using it.
Q_DECLARE_METATYPE(ControlId)

// The expected levels are written out from the window's scale captions, not
// computed, so a wrong rule in the table cannot hide behind the same rule
// here.
class TstControls : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void nearestPosition_data();
    void nearestPosition();
    void scaleBounds_data();
    void scaleBounds();
    void tableMatchesTheForm();
};

void TstControls::levels_data()
{
    QTest::addColumn<ControlId>("id");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("level");
    QTest::addColumn<QString>("text");

    // Position counts down from the loudest setting, so level is minus the position. Position 0
    // must still read as plain zero, without a sign in the text.
    QTest::addRow("volume at the top is 0 dB, no minus") << ControlId::Volume << 0 << 0.0 << "0 dB";
    QTest::addRow("volume 20 is -20 dB") << ControlId::Volume << 20 << -20.0 << "-20 dB";
    QTest::addRow("volume at the bottom") << ControlId::Volume << 63 << -63.0 << "-63 dB";
    QTest::addRow("bass at the top") << ControlId::Bass << 0 << 14.0 << "+14 dB";
    QTest::addRow("bass 3 is +8 dB") << ControlId::Bass << 3 << 8.0 << "+8 dB";
    // Positions 7 and 8 both give 0 dB, so the tone scale is not one straight line: 7 is 14 - 2 *
    // 7 = 0, while 9 is 16 - 2 * 9 = -2. A single formula over all 16 positions would miss one
    // end.
    QTest::addRow("bass 7 is 0 dB") << ControlId::Bass << 7 << 0.0 << "0 dB";
    QTest::addRow("bass 8 is 0 dB too") << ControlId::Bass << 8 << 0.0 << "0 dB";
    QTest::addRow("bass 9 is -2 dB") << ControlId::Bass << 9 << -2.0 << "-2 dB";
    QTest::addRow("treble at the bottom") << ControlId::Treble << 15 << -14.0 << "-14 dB";
    QTest::addRow("gain 0 is +11.25 dB") << ControlId::Gain << 0 << 11.25 << "+11.25 dB";
    QTest::addRow("gain 1 is +7.5 dB") << ControlId::Gain << 1 << 7.5 << "+7.5 dB";
    QTest::addRow("gain 2 is +3.75 dB") << ControlId::Gain << 2 << 3.75 << "+3.75 dB";
    QTest::addRow("gain 3 is 0 dB") << ControlId::Gain << 3 << 0.0 << "0 dB";
    QTest::addRow("left is its step") << ControlId::Left << 5 << 5.0 << "step 5 of 31";
    QTest::addRow("right at its end") << ControlId::Right << 31 << 31.0 << "step 31 of 31";
    // An out-of-range position is held at the end of the scale, so 100 gives the level and text of
    // 63.
    QTest::addRow("volume past its end reads its end")
        << ControlId::Volume << 100 << -63.0 << "-63 dB";
}

void TstControls::levels()
{
    QFETCH(ControlId, id);
    QFETCH(int, position);
    QFETCH(double, level);
    QFETCH(QString, text);

    QCOMPARE(controlLevel(id, position), level);
    QCOMPARE(QString::fromStdString(controlLevelText(id, position)), text);
}

void TstControls::nearestPosition_data()
{
    QTest::addColumn<ControlId>("id");
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("exact");

    QTest::addRow("volume -20 dB") << ControlId::Volume << -20.0 << 20 << true;
    // Rounding goes to the nearer step, and the last column is false because the level asked for
    // is not itself on the scale.
    QTest::addRow("volume -20.4 dB goes to -20") << ControlId::Volume << -20.4 << 20 << false;
    QTest::addRow("volume -20.6 dB goes to -21") << ControlId::Volume << -20.6 << 21 << false;
    QTest::addRow("volume above 0 dB stops at the top") << ControlId::Volume << 5.0 << 0 << false;
    QTest::addRow("volume below -63 dB stops at the bottom")
        << ControlId::Volume << -90.0 << 63 << false;
    // Two positions hold 0 dB, so the way back from level to position has to choose one: 8 is
    // expected, not 7.
    QTest::addRow("bass 0 dB is the design position") << ControlId::Bass << 0.0 << 8 << true;
    QTest::addRow("treble 0 dB is the design position") << ControlId::Treble << 0.0 << 8 << true;
    QTest::addRow("bass +8 dB") << ControlId::Bass << 8.0 << 3 << true;
    QTest::addRow("bass -14 dB") << ControlId::Bass << -14.0 << 15 << true;
    // 3 dB lies midway between position 5 (+4 dB) and position 6 (+2 dB); the tie goes to the
    // louder one, 5.
    QTest::addRow("bass +3 dB, odd, is between steps") << ControlId::Bass << 3.0 << 5 << false;
    QTest::addRow("gain 7.5 dB") << ControlId::Gain << 7.5 << 1 << true;
    QTest::addRow("gain 8 dB goes to 7.5") << ControlId::Gain << 8.0 << 1 << false;
    QTest::addRow("gain 0 dB") << ControlId::Gain << 0.0 << 3 << true;
    QTest::addRow("left step 5") << ControlId::Left << 5.0 << 5 << true;
    QTest::addRow("left step 40 stops at 31") << ControlId::Left << 40.0 << 31 << false;
}

void TstControls::nearestPosition()
{
    QFETCH(ControlId, id);
    QFETCH(double, level);
    QFETCH(int, position);
    QFETCH(bool, exact);

    // The two calls are separate answers: the first always yields a usable position, even for a
    // level beyond the scale, and the second tells whether that level can be set exactly.
    QCOMPARE(controlPositionForLevel(id, level), position);
    QCOMPARE(controlHasLevel(id, level), exact);
}

void TstControls::scaleBounds_data()
{
    QTest::addColumn<ControlId>("id");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("step");

    // Bounds are levels, not positions: the minimum of -63 belongs to position 63.
    QTest::addRow("volume") << ControlId::Volume << -63.0 << 0.0 << 1.0;
    QTest::addRow("left") << ControlId::Left << 0.0 << 31.0 << 1.0;
    // The 28 dB span at 2 dB a step needs only 15 distinct levels, though there are 16 positions,
    // because two of them share 0 dB.
    QTest::addRow("bass") << ControlId::Bass << -14.0 << 14.0 << 2.0;
    QTest::addRow("treble") << ControlId::Treble << -14.0 << 14.0 << 2.0;
    QTest::addRow("gain") << ControlId::Gain << 0.0 << 11.25 << 3.75;
}

void TstControls::scaleBounds()
{
    QFETCH(ControlId, id);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, step);

    QCOMPARE(controlMinimumLevel(id), minimum);
    QCOMPARE(controlMaximumLevel(id), maximum);
    QCOMPARE(controlLevelStep(id), step);
}

namespace {

// One command control as the designed form has it.
struct FormControl
{
    // The defaults below stand for a control whose form entry sets none of these properties: range
    // 0 to 1, design position 0.
    QString widgetClass;
    int minimum = 0;
    int maximum = 1;
    int design = 0;  // a slider's value; 1 for a button checked in the design
};

// Every slider, input button and check box of ui/Unit1.ui, by object name:
// the file uic builds the window from, read without the window.
QMap<QString, FormControl> formControls(QString &problem)
{
    QMap<QString, FormControl> controls;
    QFile file(QStringLiteral(SONVARO_FORM_FILE));
    // Failure is reported through problem, and the map returned with it may be empty or partly
    // filled, so the caller must test problem first.
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.fileName() + QStringLiteral(": ") + file.errorString();
        return controls;
    }
    const QStringList commandClasses = {"TTrackBar", "TRadioButton", "TCheckBox"};
    QXmlStreamReader xml(&file);
    FormControl *current = nullptr;
    QString property;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("widget")) {
            const QString widgetClass = xml.attributes().value("class").toString();
            // The pointer into the map stays valid while more entries are added, since QMap keeps
            // each value in its own node. Any other widget class sets it to null, so that widget's
            // properties are not credited to the control before it.
            current = commandClasses.contains(widgetClass)
                          ? &controls[xml.attributes().value("name").toString()]
                          : nullptr;
            if (current)
                current->widgetClass = widgetClass;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("property")) {
            // The name is kept for a later turn of the loop, because the value arrives as a child
            // element of the property.
            property = xml.attributes().value("name").toString();
        } else if (current && xml.isStartElement()
                   && (xml.name() == QLatin1String("number")
                       || xml.name() == QLatin1String("bool"))) {
            const QString text = xml.readElementText();
            // "false" is not a number, so toInt gives 0 for it, which is the value wanted for an
            // unchecked button.
            const int value = text == QLatin1String("true") ? 1 : text.toInt();
            if (property == QLatin1String("minimum"))
                current->minimum = value;
            else if (property == QLatin1String("maximum"))
                current->maximum = value;
            else if (property == QLatin1String("value") || property == QLatin1String("checked"))
                current->design = value;
        }
    }
    // A parse error also ends the loop, so broken XML is told apart from a finished file only
    // here.
    if (xml.hasError())
        problem = file.fileName() + QStringLiteral(": ") + xml.errorString();
    return controls;
}

QString kindClass(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Slider: return QStringLiteral("TTrackBar");
    case ControlKind::InputButton: return QStringLiteral("TRadioButton");
    case ControlKind::CheckBox: return QStringLiteral("TCheckBox");
    }
    // Reached only by a value outside the cases above; the empty name equals no class recorded
    // from the form, so the comparison fails.
    return QString();
}

}  // namespace

// Each row of the table names a control of the designed form, of its kind,
// with the form's range and design position; and every command control of
// the form has its row, in the settings file's order of the ids.
void TstControls::tableMatchesTheForm()
{
    QString problem;
    QMap<QString, FormControl> form = formControls(problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (std::size_t index = 0; index < controlTable().size(); ++index) {
        const ControlInfo &row = controlTable()[index];
        const QString name = QString::fromLatin1(row.formName);
        // Checked before take, which would otherwise hand back a default FormControl for an
        // unknown name. A second row with the same form name fails here too, its entry being gone
        // already.
        QVERIFY2(form.contains(name), qPrintable(name + QStringLiteral(" is not in the form")));
        const FormControl control = form.take(name);
        QCOMPARE(control.widgetClass, kindClass(row.kind));
        QCOMPARE(row.minimum, control.minimum);
        QCOMPARE(row.maximum, control.maximum);
        QCOMPARE(row.designPosition, control.design);
        // The id doubles as the row's index, so adding or moving a row means changing the enum in
        // step.
        QCOMPARE(std::size_t(row.id), index);
        // Addresses are compared, not contents: both lookups must return the table's own row, not
        // a copy or a similar one.
        QCOMPARE(&controlInfo(row.id), &row);
        QCOMPARE(findControlByFormName(row.formName), &row);
    }
    // What is left was never taken by a row, so a command control added to the form alone fails
    // here by name.
    QVERIFY2(form.isEmpty(), qPrintable(QStringLiteral("not in the table: ")
                                        + QStringList(form.keys()).join(QStringLiteral(", "))));
}

// No application object is created, which suffices for arithmetic and file reading; a test needing
// an event loop or widgets would need another main macro.
QTEST_APPLESS_MAIN(TstControls)
#include "tst_controls.moc"
