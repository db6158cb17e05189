// The program's name, version, desktop id and icon: one of each, the same
// for the window as for what is installed.

#include "panel_fixture.h"

#include "Unit1.h"
#include "app_icon.h"
#include "app_info.h"
#include "command_line.h"
#include "port_device.h"

#include <QGuiApplication>
#include <QImage>
#include <QtTest>

namespace {

QImage installedIcon(int size)
{
    return QImage(QStringLiteral(SONVARO_ICON_DIR "/" SONVARO_APP_ID "-%1.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestAppIdentity : public QObject
{
    Q_OBJECT

private slots:
    void iconHasEveryInstalledSize_data();
    void iconHasEveryInstalledSize();
    void windowShowsTheInstalledIcon();
    void commandLineSetsTheIdentity();
};

void TestAppIdentity::iconHasEveryInstalledSize_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestAppIdentity::iconHasEveryInstalledSize()
{
    QFETCH(int, size);
    const QImage installed = installedIcon(size);
    QVERIFY2(!installed.isNull(), "the rendered PNG is missing from the build");
    QVERIFY(appIcon().availableSizes().contains(QSize(size, size)));
    QCOMPARE(appIcon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), installed);
}

void TestAppIdentity::windowShowsTheInstalledIcon()
{
    PanelFixture panel;
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    QVERIFY(panel.start());
    const QImage shown = panel.form()->windowIcon().pixmap(48).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), installedIcon(48));
}

void TestAppIdentity::commandLineSetsTheIdentity()
{
    char program[] = "sonvaro";
    char com2[] = "--com2";
    char device[] = "/dev/ttyUSB7";
    char *argv[] = {program, com2, device, nullptr};
    StartOptions options;
    QCOMPARE(handleCommandLine(3, argv, options).has_value(), false);
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(SONVARO_APP_ID));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("sonvaro"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(SONVARO_APP_VERSION));
    QCOMPARE(portDevicePath(2), QStringLiteral("/dev/ttyUSB7"));
    QCOMPARE(options.settingsDirectory, QString());
    setPortDevice(2, QString());
}

QTEST_MAIN(TestAppIdentity)
#include "tst_app_identity.moc"
