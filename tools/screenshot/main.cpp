// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/device_choice.h"
#include "sim/pty_pair.h"
#include "ui/Unit1.h"
#include "ui/device_chooser.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

// Every setting away from its extreme, so each slider, caption and button
// shows a state worth seeing.
const char kSettings[] = "20\r\n5\r\n5\r\n3\r\n12\r\n2\r\n0\r\n1\r\n0\r\n1";

constexpr int kExposeTimeoutMs = 5000;

// The device end of the serial link. Nothing is decoded; it only has to be
// read so the panel's writes never fill the pty.
class DeviceEnd
{
public:
    bool open(std::string &error)
    {
        if (!m_pty.open(error))
            return false;
        m_notifier = std::make_unique<QSocketNotifier>(m_pty.masterFd(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
        return true;
    }

    ~DeviceEnd()
    {
        // Before the pty closes: a notifier on a closed descriptor would
        // wake without end.
        m_notifier.reset();
    }

    QString path() const { return QString::fromStdString(m_pty.slavePath()); }

private:
    void drain()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_pty.masterFd(), buf, sizeof buf);
            if (n > 0)
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
    }

    PtyPair m_pty;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

bool writeSettings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 size = sizeof kSettings - 1;
    return file.write(kSettings, size) == size;
}

bool savePng(const QPixmap &pixmap, const QString &path)
{
    // Written aside and renamed, so a failed run leaves the previous picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return pixmap.save(&file, "PNG") && file.commit();
}

void fail(const QString &message)
{
    std::fprintf(stderr, "sonvaro-screenshot: %s\n", qPrintable(message));
}

bool waitUntilExposed(QWidget *widget)
{
    QDeadlineTimer deadline(kExposeTimeoutMs);
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed())
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!widget->windowHandle() || !widget->windowHandle()->isExposed())
        return false;
    // Layout and the first paint finish in events queued by showing.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

PortListing examplePort(const char *device, const char *stableName, const char *maker,
                        const char *description)
{
    PortListing port;
    port.device = QString::fromLatin1(device);
    port.stableName = QString::fromLatin1(stableName);
    port.manufacturer = QString::fromLatin1(maker);
    port.description = QString::fromLatin1(description);
    return port;
}

// The chooser as a user whose adapter moved to another socket meets it: the
// remembered name is gone, two adapters and an on-board port are listed.
// The devices are examples, so the picture does not depend on the machine.
int chooserScreenshot(const QString &outPath)
{
    const QList<PortListing> ports = {
        examplePort("/dev/ttyUSB0",
                    "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP3X-if00-port0", "FTDI",
                    "FT232R USB UART"),
        examplePort(
            "/dev/ttyUSB1",
            "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
            "Prolific Technology Inc.", "USB-Serial Controller"),
        examplePort("/dev/ttyS0", "", "", ""),
    };
    DeviceChoice choice(
        ports, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9OLD000-if00-port0"),
        QStringLiteral("No such file or directory"),
        [](const QString &) { return std::optional<QString>(); });
    DeviceChooser chooser(choice);
    chooser.show();
    if (!waitUntilExposed(&chooser)) {
        fail(QStringLiteral("the chooser was never shown"));
        return 1;
    }
    if (!savePng(chooser.grab(), outPath)) {
        fail(QStringLiteral("cannot write %1").arg(outPath));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Must be in place before QApplication picks a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--chooser")
        && !args.at(2).startsWith(QLatin1Char('-')))
        return chooserScreenshot(QFileInfo(args.at(2)).absoluteFilePath());
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "Usage: sonvaro-screenshot OUT.png\n"
                             "       sonvaro-screenshot --chooser OUT.png\n");
        return 2;
    }
    // Resolved now: the working directory changes below.
    const QString outPath = QFileInfo(args.at(1)).absoluteFilePath();

    DeviceEnd device;
    std::string error;
    if (!device.open(error)) {
        fail(QStringLiteral("cannot open a pty: %1").arg(QString::fromStdString(error)));
        return 1;
    }
    qputenv("SONVARO_COM2", device.path().toLocal8Bit());

    // The panel reads and writes its settings in the working directory; a
    // directory of its own keeps them out of wherever this was started.
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path())) {
        fail(QStringLiteral("cannot make a working directory"));
        return 1;
    }
    if (!writeSettings(QStringLiteral("text.txt"))) {
        fail(QStringLiteral("cannot write the settings file"));
        return 1;
    }

    // A message box would wait for a click that never comes. With the
    // settings file present none should appear; if one does, it is closed
    // and reported, because the picture then shows a panel in a state no
    // user starts in.
    QString boxText;
    QTimer boxCloser;
    boxCloser.setInterval(50);
    QObject::connect(&boxCloser, &QTimer::timeout, [&boxText] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            boxText += box->text() + QLatin1Char('\n');
        else
            boxText += modal->windowTitle() + QLatin1Char('\n');
        modal->close();
    });
    boxCloser.start();

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (const std::exception &failure) {
        fail(QStringLiteral("the window could not be built: %1")
                 .arg(QString::fromLocal8Bit(failure.what())));
        return 1;
    }
    form->show();

    if (!waitUntilExposed(form.get())) {
        fail(QStringLiteral("the window was never shown"));
        return 1;
    }

    if (!savePng(form->grab(), outPath)) {
        fail(QStringLiteral("cannot write %1").arg(outPath));
        return 1;
    }
    if (!boxText.isEmpty()) {
        fail(QStringLiteral("a message box appeared and was closed: %1").arg(boxText.trimmed()));
        return 3;
    }
    return 0;
}
