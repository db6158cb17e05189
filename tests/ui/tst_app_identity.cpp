// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The program's name, version, desktop id and icon: one of each, the same
// for the window as for what is installed.

#include "tests/ui/panel_fixture.h"

#include "app/command_line.h"
#include "app_info.h"
#include "link/port_device.h"
#include "ui/Unit1.h"
#include "ui/app_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Loads the PNG of one size as the reference that the tests compare the program's icon with; the
// result is null if the file cannot be read. The conversion to one format matters because QImage
// treats images of different formats as unequal.
QImage installedIcon(int size)
{
    return QImage(QStringLiteral(SONVARO_ICON_DIR "/" SONVARO_APP_ID "-%1.png").arg(size))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// This list feeds both the data rows and the reference icon, so a size added here needs a PNG in
// the icon directory and a matching size in appIcon().
constexpr int kInstalledSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// A plain QIcon of the installed files.
QIcon iconOfInstalledFiles()
{
    QIcon icon;
    for (int size : kInstalledSizes)
        icon.addFile(QStringLiteral(SONVARO_ICON_DIR "/" SONVARO_APP_ID "-%1.png").arg(size));
    return icon;
}

// Puts both lists in one order, so a comparison sees which sizes there are and not how an icon
// happens to list them. Width alone is enough because the icons are square.
QList<QSize> sorted(QList<QSize> sizes)
{
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    return sizes;
}

QImage painted(const QIcon &icon, const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels. Without the fill, the area the icon leaves free could
    // differ between two equal paintings.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect(), Qt::AlignCenter, mode, state);
    return image;
}

}  // namespace

// QTest columns and QFETCH carry values through Qt's meta-type system, so both enums are declared
// to it before the test class uses them.
Q_DECLARE_METATYPE(QIcon::Mode)
Q_DECLARE_METATYPE(QIcon::State)

class TestAppIdentity : public QObject
{
    Q_OBJECT

private slots:
    void iconHasEveryInstalledSize_data();
    void iconHasEveryInstalledSize();
    void iconAnswersAsTheInstalledFiles_data();
    void iconAnswersAsTheInstalledFiles();
    void windowShowsTheInstalledIcon();
    void commandLineSetsTheIdentity();
};

void TestAppIdentity::iconHasEveryInstalledSize_data()
{
    QTest::addColumn<int>("size");
    for (int size : kInstalledSizes)
        QTest::addRow("%dx%d", size, size) << size;
}

void TestAppIdentity::iconHasEveryInstalledSize()
{
    QFETCH(int, size);
    const QImage installed = installedIcon(size);
    // A missing file is reported by itself here, rather than as a puzzling pixel difference below.
    QVERIFY2(!installed.isNull(), "the rendered PNG is missing from the build");
    QVERIFY(appIcon().availableSizes().contains(QSize(size, size)));
    // A size that was drawn must come back pixel for pixel, without any scaling.
    QCOMPARE(appIcon().pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             installed);
}

void TestAppIdentity::iconAnswersAsTheInstalledFiles_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QIcon::Mode>("mode");
    QTest::addColumn<QIcon::State>("state");
    QTest::addRow("a drawn size") << QSize(48, 48) << QIcon::Normal << QIcon::Off;
    // 40 lies between the drawn 32 and 48, so the 48 pixel drawing has to be reduced.
    QTest::addRow("between drawn sizes, scaled from the next larger")
        << QSize(40, 40) << QIcon::Normal << QIcon::Off;
    QTest::addRow("below the smallest") << QSize(12, 12) << QIcon::Normal << QIcon::Off;
    // 300 is more than the largest drawing, so the answer stays at 256.
    QTest::addRow("above the largest, never enlarged")
        << QSize(300, 300) << QIcon::Normal << QIcon::Off;
    QTest::addRow("not square") << QSize(48, 32) << QIcon::Normal << QIcon::Off;
    // The reference files are added for the normal mode and the off state alone. This row and the
    // next three ask for looks that Qt has to derive from them.
    QTest::addRow("disabled look") << QSize(32, 32) << QIcon::Disabled << QIcon::Off;
    QTest::addRow("selected look") << QSize(24, 24) << QIcon::Selected << QIcon::Off;
    QTest::addRow("active look") << QSize(16, 16) << QIcon::Active << QIcon::Off;
    QTest::addRow("checked state") << QSize(64, 64) << QIcon::Normal << QIcon::On;
}

// Menus, disabled actions and high-density screens ask for more than the
// drawn sizes; every answer must be the one the files would give.
void TestAppIdentity::iconAnswersAsTheInstalledFiles()
{
    QFETCH(QSize, size);
    QFETCH(QIcon::Mode, mode);
    QFETCH(QIcon::State, state);
    const QIcon expected = iconOfInstalledFiles();
    QVERIFY2(!expected.isNull(), "the rendered PNGs are missing from the build");
    const QIcon icon = appIcon();
    QCOMPARE(sorted(icon.availableSizes(mode, state)),
             sorted(expected.availableSizes(mode, state)));
    // Size, pixmap and painting are separate calls into an icon's engine, so one can be right
    // while another is wrong. Each is compared on its own.
    QCOMPARE(icon.actualSize(size, mode, state), expected.actualSize(size, mode, state));
    // No format conversion here: the pixmaps must agree in format as well as in pixels.
    QCOMPARE(icon.pixmap(size, mode, state).toImage(),
             expected.pixmap(size, mode, state).toImage());
    QCOMPARE(painted(icon, size, mode, state), painted(expected, size, mode, state));
}

void TestAppIdentity::windowShowsTheInstalledIcon()
{
    PanelFixture panel;
    QVERIFY2(panel.isValid(), qPrintable(panel.problem()));
    QVERIFY(panel.start());
    // Read from the running form, so this covers the icon the window really carries and not just
    // what appIcon() returns.
    const QImage shown = panel.form()->windowIcon().pixmap(48).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), installedIcon(48));
}

void TestAppIdentity::commandLineSetsTheIdentity()
{
    // Writable arrays, because argv holds char pointers and a string literal is const. The closing
    // null follows the convention for argv and is not counted in the 3.
    char program[] = "sonvaro";
    char com2[] = "--com2";
    char device[] = "/dev/ttyUSB7";
    char *argv[] = {program, com2, device, nullptr};
    StartOptions options;
    QCOMPARE(handleCommandLine(3, argv, options).has_value(), false);
    // The identity is held in static properties of the application classes, so it is read back
    // from there and not from options.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(SONVARO_APP_ID));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("sonvaro"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(SONVARO_APP_VERSION));
    // The path given after --com2 must arrive under port number 2.
    QCOMPARE(options.devices.device(2).path(), QByteArray("/dev/ttyUSB7"));
    // No argument named a settings directory, so the option must stay empty.
    QCOMPARE(options.settingsDirectory, QString());
}

QTEST_MAIN(TestAppIdentity)
#include "tst_app_identity.moc"
