// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The three input buttons and Loudness act on a click anywhere in the box
// the form gives them, as a user's mouse clicks them on a real X server.
//
// The ctest entry runs on the offscreen platform and starts a desktop of its
// own; the clicks run in a second run of this program on that desktop's X
// server, with the window in process so the test knows where each box is.

#include "tests/support/desktop_session.h"
#include "tests/support/xtest_input.h"
#include "tests/ui/panel_fixture.h"

#include "ui/Unit1.h"
#include "ui/controls/tradiobutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QTest>

namespace {

// Set by the first run for the second, on the desktop.
const char *const kOnDesktop = "SONVARO_CLICKS_ON_DESKTOP";

}  // namespace

// The clicks, on the desktop's X server.
class TestDesignedBoxes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void clickAtTheFarEndActs_data();
    void clickAtTheFarEndActs();

private:
    std::unique_ptr<PanelFixture> m_fixture;
    std::unique_ptr<XTestInput> m_pointer;
};

void TestDesignedBoxes::init()
{
    m_pointer = XTestInput::open();
    QVERIFY2(m_pointer, "the X server of the test's desktop has no XTEST");
    m_fixture = std::make_unique<PanelFixture>();
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->problem()));
    QVERIFY(m_fixture->start());
    QVERIFY(QTest::qWaitForWindowExposed(m_fixture->form()));
}

void TestDesignedBoxes::cleanup()
{
    m_fixture.reset();
    m_pointer.reset();
}

void TestDesignedBoxes::clickAtTheFarEndActs_data()
{
    QTest::addColumn<QString>("control");
    // Checked before the click, when the row needs another input than the
    // design's "1 Channel".
    QTest::addColumn<QString>("checkedBefore");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("sent");

    // "3 Channel" lies under Loudness from x 96 of its 113 on, as on the
    // designed form, where the later control is on top.
    QTest::addRow("1 Channel at x 112 of 113") << "RadioButton1"
                                               << "RadioButton3" << 112 << 0x44;
    QTest::addRow("2 Channel at x 112 of 113") << "RadioButton2" << QString() << 112 << 0x45;
    QTest::addRow("3 Channel at x 95, the last one Loudness leaves it")
        << "RadioButton3" << QString() << 95 << 0x46;
    QTest::addRow("Loudness at x 96 of 97") << "CheckBox1" << QString() << 96 << 0x40;
}

void TestDesignedBoxes::clickAtTheFarEndActs()
{
    QFETCH(QString, control);
    QFETCH(QString, checkedBefore);
    QFETCH(int, x);
    QFETCH(int, sent);

    TForm1 *form = m_fixture->form();
    if (!checkedBefore.isEmpty()) {
        auto *before = form->findChild<TRadioButton *>(checkedBefore);
        QVERIFY(before);
        before->setChecked(true);
        QVERIFY(!m_fixture->sent(200).isEmpty());
    }
    auto *button = form->findChild<QAbstractButton *>(control);
    QVERIFY(button);
    QVERIFY(!button->isChecked());
    QCOMPARE(button->size(), QSize(control == QLatin1String("CheckBox1") ? 97 : 113, 17));

    m_pointer->click(button->mapToGlobal(QPoint(x, button->height() / 2)));

    QTRY_VERIFY_WITH_TIMEOUT(button->isChecked(), 3000);
    COMPARE_SENT(*m_fixture, bytes({sent}));
}

// The ctest entry: a desktop, and the clicks run on it.
class TestDesignedBoxesOnDesktop : public QObject
{
    Q_OBJECT

private slots:
    void clicksOnARealXServer();
};

void TestDesignedBoxesOnDesktop::clicksOnARealXServer()
{
    if (!XTestInput::builtIn())
        QSKIP("built without libXtst's headers; install libxtst-dev (scripts/test does)");
    DesktopSession desktop;
    if (!desktop.start())
        QSKIP(qPrintable(QStringLiteral("no desktop to test on: ") + desktop.problem()));
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kOnDesktop), QStringLiteral("1"));
    // Under AddressSanitizer: libxkbcommon-x11, which the xcb platform
    // loads, gives strndup() a buffer of exactly the length it passes.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QStringLiteral(":strict_string_checks=0"));
    QProcess clicks;
    clicks.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString problem = desktop.startPart(clicks, QCoreApplication::applicationFilePath(),
                                              QCoreApplication::arguments().mid(1), env);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(clicks.waitForFinished(45000), "the clicks on the desktop did not end");
    QCOMPARE(clicks.exitStatus(), QProcess::NormalExit);
    QCOMPARE(clicks.exitCode(), 0);
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kOnDesktop)) {
        QApplication app(argc, argv);
        TestDesignedBoxes test;
        return QTest::qExec(&test, argc, argv);
    }
    QApplication app(argc, argv);
    TestDesignedBoxesOnDesktop test;
    return QTest::qExec(&test, QStringList{QCoreApplication::arguments().first()});
}

#include "tst_designed_boxes.moc"
