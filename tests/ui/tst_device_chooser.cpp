// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The device chooser in this process, driven by keys alone: the dialog on
// its own with a choice over two ptys, and the whole start (runPanel) when
// the remembered device is gone, up to the window or the start-up failure
// box.

#include "tests/support/file_contents.h"
#include "tests/support/modal_boxes.h"
#include "tests/support/panel_program.h"
#include "tests/support/pty_peer.h"

#include "app/device_choice.h"
#include "app/panel_app.h"
#include "app/start_device.h"
#include "link/port_device.h"
#include "link/tafcomport.h"
#include "settings/device_choice_file.h"
#include "ui/Unit1.h"
#include "ui/connection_tooltips.h"
#include "ui/controls/tstatusbar.h"
#include "ui/device_chooser.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

constexpr int kWatchdogMs = 15000;
constexpr int kWatchdogStatus = -99;

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

QStringList listedNames(const QTreeWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        names << list->topLevelItem(row)->text(0);
    return names;
}

DeviceChooser *openChooser()
{
    return qobject_cast<DeviceChooser *>(QApplication::activeModalWidget());
}

// Port 2's device tried as the start tries it.
std::optional<QString> tryPort2(const QString &path)
{
    return tryPortDevice(PortDevices(), 2, path);
}

// Shown and active, as a start brings it up, so that keys reach it.
bool showActive(DeviceChooser &chooser)
{
    chooser.show();
    chooser.activateWindow();
    return QTest::qWaitForWindowActive(&chooser);
}

// Keys go where a user's would: to the widget that has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard focus");
    QTest::keyClick(target, key, modifiers);
}

}  // namespace

class TestDeviceChooser : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keysChooseTheSecondDevice();
    void typedPathThatFailsShowsWhyAndEscGivesUp();
    void controlsHaveAccessibleNames();
    void startWithGoneDeviceGoesOnWithTheChosenOne();
    void givingUpEndsWithTheStartupFailureBox_data();
    void givingUpEndsWithTheStartupFailureBox();
    void givingUpAfterAFailingPathGoesOnWithTheCurrentDevice();
    void whenTheChooserComesUp_data();
    void whenTheChooserComesUp();
    void listFollowsPlugging_data();
    void listFollowsPlugging();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PtyPeer> m_first;
    std::unique_ptr<PtyPeer> m_second;
    // The start's devices: no on-board ports, the default port 2 is a name
    // in a folder of our own, and the remembered one is gone.
    PortDevices m_devices;
    QString m_deviceInUse;
    QString m_firstName;
    QString m_secondName;
    QString m_gone;
    int m_choosersSeen = 0;

    QList<PortListing> listings() const;
    DeviceChooserOptions desktopStart() const;
    int runWhile(const DeviceChooserOptions &options, const std::function<void()> &whileChooserUp,
                 const std::function<void(TForm1 *)> &whileRunning);
};

void TestDeviceChooser::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_first = std::make_unique<PtyPeer>();
    m_second = std::make_unique<PtyPeer>();
    QVERIFY(m_dir->isValid() && m_first->isValid() && m_second->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("by-id"))));
    m_firstName = m_dir->filePath(QStringLiteral("by-id/usb-Maker_One_Adapter_A-if00-port0"));
    m_secondName = m_dir->filePath(QStringLiteral("by-id/usb-Maker_Two_Adapter_B-if00-port0"));
    QVERIFY(QFile::link(m_first->devicePath(), m_firstName));
    QVERIFY(QFile::link(m_second->devicePath(), m_secondName));
    m_gone = m_dir->filePath(QStringLiteral("unplugged"));
    m_devices = PortDevices();
    m_devices.setDeviceFolder(QFile::encodeName(m_dir->path()));
    m_devices.setRemembered(2, QFile::encodeName(m_gone));
    m_deviceInUse.clear();
}

void TestDeviceChooser::cleanup()
{
    m_second.reset();
    m_first.reset();
    m_dir.reset();
}

QList<PortListing> TestDeviceChooser::listings() const
{
    PortListing first;
    first.device = m_first->ptyPath();
    first.stableName = m_firstName;
    first.manufacturer = QStringLiteral("Maker One");
    first.description = QStringLiteral("Adapter A");
    PortListing second = first;
    second.device = m_second->ptyPath();
    second.stableName = m_secondName;
    second.manufacturer = QStringLiteral("Maker Two");
    second.description = QStringLiteral("Adapter B");
    return {first, second};
}

DeviceChooserOptions TestDeviceChooser::desktopStart() const
{
    DeviceChooserOptions options;
    options.fromDesktop = true;
    options.choicesFile = m_dir->filePath(QStringLiteral("config/sonvaro/devices.conf"));
    options.byIdDirectory = m_dir->filePath(QStringLiteral("by-id"));
    return options;
}

// The whole start in this process: whileChooserUp runs once the chooser is
// the active modal window, whileRunning once the panel's window is shown.
int TestDeviceChooser::runWhile(const DeviceChooserOptions &options,
                                const std::function<void()> &whileChooserUp,
                                const std::function<void(TForm1 *)> &whileRunning)
{
    m_choosersSeen = 0;
    DeviceChooser *answered = nullptr;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (DeviceChooser *chooser = openChooser(); chooser && chooser != answered) {
            if (!chooser->isActiveWindow()) {
                chooser->activateWindow();
                return;
            }
            answered = chooser;
            // Only the first is the test's; another one is given up at once.
            if (++m_choosersSeen == 1)
                whileChooserUp();
            else
                press(Qt::Key_Escape);
            return;
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<TForm1 *>(widget); form && form->isVisible()) {
                poll.stop();
                m_deviceInUse = form->link()->devicePath();
                whileRunning(form);
            }
        }
    });
    poll.start();
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        qWarning("the start did not end within %d ms", kWatchdogMs);
        QCoreApplication::exit(kWatchdogStatus);
    });
    watchdog.start(kWatchdogMs);
    const int status = runPanel(*qApp, m_dir->path(), options, m_devices);
    if (m_choosersSeen == 0)
        qWarning("the chooser never came up");
    return m_choosersSeen > 0 ? status : kWatchdogStatus;
}

// Tab order list, path, Use, Give up; arrows move in the list and the path
// follows; Enter uses the device, which opens, and the chooser closes.
void TestDeviceChooser::keysChooseTheSecondDevice()
{
    DeviceChoice choice(listings(), m_gone, QStringLiteral("No such file or directory"), tryPort2);
    DeviceChooser chooser(choice);
    QVERIFY(showActive(chooser));
    auto *list = chooser.findChild<QTreeWidget *>(QStringLiteral("devicesList"));
    auto *path = chooser.findChild<QLineEdit *>(QStringLiteral("pathEdit"));
    auto *use = chooser.findChild<QPushButton *>(QStringLiteral("useButton"));
    auto *giveUp = chooser.findChild<QPushButton *>(QStringLiteral("giveUpButton"));
    QVERIFY(list && path && use && giveUp);

    // Two adapters and the remembered one gone: nothing is preselected, and
    // the path field holds the device that failed.
    QTRY_COMPARE(QApplication::focusWidget(), path);
    QCOMPARE(path->text(), m_gone);
    QCOMPARE(list->currentItem(), nullptr);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), use);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), giveUp);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);
    // Coming into the list makes its first device the current one.
    QCOMPARE(path->text(), m_firstName);
    press(Qt::Key_Down);
    QCOMPARE(path->text(), m_secondName);
    press(Qt::Key_Up);
    QCOMPARE(path->text(), m_firstName);
    press(Qt::Key_Down);
    QCOMPARE(list->currentItem()->text(1), QStringLiteral("Maker Two"));
    QCOMPARE(list->currentItem()->text(2), QStringLiteral("Adapter B"));
    QCOMPARE(list->currentItem()->text(3), m_second->ptyPath());
    press(Qt::Key_Return);
    QTRY_VERIFY(!chooser.isVisible());
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QCOMPARE(choice.chosen(), m_secondName);
}

void TestDeviceChooser::typedPathThatFailsShowsWhyAndEscGivesUp()
{
    DeviceChoice choice(listings(), m_secondName, QString(), tryPort2);
    DeviceChooser chooser(choice);
    QVERIFY(showActive(chooser));
    auto *list = chooser.findChild<QTreeWidget *>(QStringLiteral("devicesList"));
    auto *path = chooser.findChild<QLineEdit *>(QStringLiteral("pathEdit"));
    auto *failure = chooser.findChild<QLabel *>(QStringLiteral("failureLabel"));
    QVERIFY(list && path && failure);
    // The current device is listed: it is preselected, and nothing failed yet.
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QCOMPARE(path->text(), m_secondName);
    QVERIFY(failure->isHidden());

    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), path);
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(path, m_gone);
    press(Qt::Key_Return);
    QVERIFY(chooser.isVisible());
    QVERIFY(!failure->isHidden());
    QCOMPARE(failure->text(),
             m_gone + QStringLiteral(" could not be opened: No such file or directory"));
    // Ready for the next try at once.
    QCOMPARE(QApplication::focusWidget(), path);
    QCOMPARE(path->selectedText(), m_gone);

    press(Qt::Key_Escape);
    QTRY_VERIFY(!chooser.isVisible());
    QCOMPARE(chooser.result(), int(QDialog::Rejected));
    QCOMPARE(choice.chosen(), QString());
}

void TestDeviceChooser::controlsHaveAccessibleNames()
{
    DeviceChoice choice(listings(), m_gone, QStringLiteral("No such file or directory"),
                        [](const QString &) { return std::optional<QString>(); });
    DeviceChooser chooser(choice);
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    const QList<QPair<const char *, QString>> names = {
        {"devicesList", QStringLiteral("Serial devices found")},
        {"pathEdit", QStringLiteral("Device path")},
        {"useButton", QStringLiteral("Use this device")},
        {"giveUpButton", QStringLiteral("Give up")},
        {"failureLabel", QStringLiteral("Why the device did not open")},
    };
    for (const auto &[name, expected] : names) {
        QWidget *widget = chooser.findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(widget, name);
        QCOMPARE(accessibleName(widget), expected);
    }
    QCOMPARE(accessibleName(&chooser), QStringLiteral("Choose the serial device"));
    auto *failure = chooser.findChild<QLabel *>(QStringLiteral("failureLabel"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(failure);
    QCOMPARE(accessible->text(QAccessible::Description), failure->text());
}

// A desktop start whose remembered device is gone: End picks the last
// listed adapter, Enter uses it; it opens, the window is built on it (the
// restore's byte arrives there, the tooltips name it), and it is remembered.
void TestDeviceChooser::startWithGoneDeviceGoesOnWithTheChosenOne()
{
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("text.txt")), kVolume20));
    const DeviceChooserOptions options = desktopStart();
    QByteArray received;
    QString com2ToolTip;
    QString panelTip;
    const int status = runWhile(
        options,
        [] {
            press(Qt::Key_Tab);  // from the path field to Use
            press(Qt::Key_Tab);  // Give up
            press(Qt::Key_Tab);  // the list
            // Names by-id come first, in their order: the second adapter
            // is the second row, whatever ports the machine has.
            press(Qt::Key_Home);
            press(Qt::Key_Down);
            press(Qt::Key_Return);
        },
        [&](TForm1 *form) {
            received = m_second->readAtLeast(1);
            com2ToolTip = form->findChild<QAction *>(QStringLiteral("com12"))->toolTip();
            panelTip = panelToolTip(form->findChild<TStatusBar *>(QStringLiteral("StatusBar1")), 0);
            QTest::keyClick(form, Qt::Key_X, Qt::ControlModifier);
        });
    QCOMPARE(status, 0);
    QCOMPARE(received, QByteArray("\x14"));
    QVERIFY(m_first->readFor(50).isEmpty());
    QCOMPARE(m_deviceInUse, m_secondName);
    // The device in use, wherever the panel names it.
    QCOMPARE(com2ToolTip, m_secondName);
    QCOMPARE(panelTip, m_secondName + QStringLiteral(", 38400 8N1"));
    QString problem;
    const DeviceChoices remembered = readDeviceChoices(options.choicesFile, problem);
    QCOMPARE(problem, QString());
    QCOMPARE(QString::fromStdString(remembered.device(2)), m_secondName);
}

void TestDeviceChooser::givingUpEndsWithTheStartupFailureBox_data()
{
    QTest::addColumn<bool>("remembered");
    QTest::addRow("the remembered device is gone") << true;
    QTest::addRow("first start, no default device") << false;
}

// Esc in the chooser: the start-up failure box of the device that did not
// open, status 1, no settings read and nothing sent or remembered. The
// chooser does not come back for the same start.
void TestDeviceChooser::givingUpEndsWithTheStartupFailureBox()
{
    QFETCH(bool, remembered);
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("text.txt")), kVolume20));
    if (!remembered)
        m_devices.setRemembered(2, QByteArray());
    ModalBoxes boxes;
    const DeviceChooserOptions options = desktopStart();
    const int status = runWhile(
        options, [] { press(Qt::Key_Escape); }, [](TForm1 *) {});
    QCOMPARE(status, 1);
    const QList<ModalBoxes::Box> shown = boxes.takeAll();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).title, QStringLiteral("Application Error"));
    QCOMPARE(shown.at(0).icon, QMessageBox::Critical);
    const QStringList lines = shown.at(0).text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(
                 QLatin1String("Exception LinkError in module tst_device_chooser at 0x")),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("Invalid port number (COM2)."));
    QVERIFY(m_first->readFor(50).isEmpty());
    QVERIFY(m_second->readFor(0).isEmpty());
    QVERIFY(!QFile::exists(options.choicesFile));
    QCOMPARE(m_choosersSeen, 1);
}

// --choose-device over a --com2 that opens: a typed path that fails, then
// Esc. The start goes on with the --com2 device, not with the path tried.
void TestDeviceChooser::givingUpAfterAFailingPathGoesOnWithTheCurrentDevice()
{
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("text.txt")), kVolume20));
    m_devices.setOption(2, QFile::encodeName(m_secondName));
    DeviceChooserOptions options = desktopStart();
    options.chooseDevice = true;
    QByteArray received;
    const int status = runWhile(
        options,
        [this] {
            // The --com2 device is listed, so the list has the focus.
            press(Qt::Key_Tab);  // from the list to the path field
            press(Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), m_gone);
            press(Qt::Key_Return);
            QVERIFY(openChooser());
            press(Qt::Key_Escape);
        },
        [&](TForm1 *form) {
            received = m_second->readAtLeast(1);
            QTest::keyClick(form, Qt::Key_X, Qt::ControlModifier);
        });
    QCOMPARE(status, 0);
    QCOMPARE(m_deviceInUse, m_secondName);
    QCOMPARE(received, QByteArray("\x14"));
    QVERIFY(m_first->readFor(50).isEmpty());
    QVERIFY(!QFile::exists(options.choicesFile));
}

void TestDeviceChooser::whenTheChooserComesUp_data()
{
    QTest::addColumn<bool>("fromDesktop");
    QTest::addColumn<bool>("chooseDevice");
    QTest::addColumn<DeviceOrigin>("origin");
    QTest::addColumn<ChooserMoment>("moment");

    QTest::addRow("desktop, nothing remembered")
        << true << false << DeviceOrigin::Default << ChooserMoment::BeforeOpen;
    QTest::addRow("desktop, remembered")
        << true << false << DeviceOrigin::Remembered << ChooserMoment::OnFailure;
    QTest::addRow("desktop, --com2")
        << true << false << DeviceOrigin::Option << ChooserMoment::Never;
    QTest::addRow("desktop, SONVARO_COM2")
        << true << false << DeviceOrigin::Environment << ChooserMoment::Never;
    QTest::addRow("terminal, nothing remembered")
        << false << false << DeviceOrigin::Default << ChooserMoment::Never;
    QTest::addRow("terminal, remembered")
        << false << false << DeviceOrigin::Remembered << ChooserMoment::Never;
    QTest::addRow("--choose-device with --com2")
        << false << true << DeviceOrigin::Option << ChooserMoment::BeforeOpen;
    QTest::addRow("--choose-device, remembered")
        << true << true << DeviceOrigin::Remembered << ChooserMoment::BeforeOpen;
}

void TestDeviceChooser::whenTheChooserComesUp()
{
    QFETCH(bool, fromDesktop);
    QFETCH(bool, chooseDevice);
    QFETCH(DeviceOrigin, origin);
    QFETCH(ChooserMoment, moment);
    QCOMPARE(chooserMoment(fromDesktop, chooseDevice, origin), moment);
}

void TestDeviceChooser::listFollowsPlugging_data()
{
    QTest::addColumn<bool>("typed");  // a path typed, else the second adapter selected
    QTest::addRow("the second adapter selected") << false;
    QTest::addRow("a path typed") << true;
}

// While the chooser of a start is up, an adapter plugged in (its by-id link
// appearing) is listed without anything pressed; what the user selected or
// typed stays, and the failure line says when that device is not there.
void TestDeviceChooser::listFollowsPlugging()
{
    QFETCH(bool, typed);
    PtyPeer third;
    QVERIFY(third.isValid());
    const QString thirdName =
        m_dir->filePath(QStringLiteral("by-id/usb-Maker_Three_Adapter_C-if00-port0"));
    const QString typedPath = m_dir->filePath(QStringLiteral("typed-and-unplugged"));
    ModalBoxes boxes;
    const int status = runWhile(
        desktopStart(),
        [&] {
            DeviceChooser *chooser = openChooser();
            auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("devicesList"));
            auto *path = chooser->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
            auto *failure = chooser->findChild<QLabel *>(QStringLiteral("failureLabel"));
            QVERIFY(list && path && failure);
            const QString firstFailure = failure->text();
            QVERIFY(!listedNames(list).contains(thirdName));
            if (typed) {
                press(Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(path, typedPath);
            } else {
                press(Qt::Key_Tab);  // Use
                press(Qt::Key_Tab);  // Give up
                press(Qt::Key_Tab);  // the list
                press(Qt::Key_Home);
                press(Qt::Key_Down);
            }
            const QString chosen = typed ? typedPath : m_secondName;
            QCOMPARE(path->text(), chosen);

            QVERIFY(QFile::link(third.devicePath(), thirdName));
            QTRY_VERIFY2(listedNames(list).contains(thirdName),
                         qPrintable(listedNames(list).join(QLatin1Char('\n'))));
            QCOMPARE(path->text(), chosen);
            if (typed) {
                QCOMPARE(list->currentItem(), nullptr);
                QTRY_COMPARE(failure->text(), typedPath + QStringLiteral(" is not there"));
                QVERIFY(!failure->isHidden());
            } else {
                QVERIFY(list->currentItem());
                QCOMPARE(list->currentItem()->text(0), m_secondName);
                QCOMPARE(failure->text(), firstFailure);

                // The adapter the user selected is unplugged.
                QVERIFY(QFile::remove(m_secondName));
                QTRY_COMPARE(failure->text(), m_secondName + QStringLiteral(" is not there"));
                QVERIFY(!listedNames(list).contains(m_secondName));
                QCOMPARE(path->text(), m_secondName);
                QVERIFY(QFile::link(m_second->devicePath(), m_secondName));
                QTRY_COMPARE(failure->text(), firstFailure);
                QVERIFY(list->currentItem());
                QCOMPARE(list->currentItem()->text(0), m_secondName);
            }
            press(Qt::Key_Escape);
        },
        [](TForm1 *) {});
    QCOMPARE(status, 1);
    QCOMPARE(boxes.takeAll().size(), 1);
}

QTEST_MAIN(TestDeviceChooser)
#include "tst_device_chooser.moc"
