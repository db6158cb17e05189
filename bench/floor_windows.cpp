// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "bench/floor_windows.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>

// Builds two plain Qt windows whose sliders each write their position as one byte to a serial
// port. Both constructors connect their handlers first and then open the port here, so
// SONVARO_COM2 must be set before a window is made. A failed open raises nothing in the
// constructors; isOpen() tells the caller.
bool openFloorPort(QSerialPort &port)
{
    port.setPortName(qEnvironmentVariable("SONVARO_COM2"));
    port.setBaudRate(38400);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return port.open(QIODevice::ReadWrite);
}

namespace {

// The parent owns the slider. The range is set before the caller connects valueChanged, so
// building the window writes no byte.
QSlider *addSlider(QWidget *parent, Qt::Orientation orientation, const QRect &place, int maximum)
{
    auto *slider = new QSlider(orientation, parent);
    slider->setGeometry(place);
    slider->setRange(0, maximum);
    slider->setPageStep(2);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    return slider;
}

}  // namespace

FloorWindow::FloorWindow()
{
    setWindowTitle(QStringLiteral("Floor"));
    QMenu *menu = menuBar()->addMenu(QStringLiteral("&Configuration"));
    menu->addAction(QStringLiteral("&Connect"))
        ->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    menu->addAction(QStringLiteral("COM&1"));
    menu->addAction(QStringLiteral("COM&2"));
    menu->addAction(QStringLiteral("&About"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    menu->addAction(QStringLiteral("C&lose"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));

    auto *client = new QWidget(this);
    setCentralWidget(client);
    // Positions within the client area, matched by index with the maxima below; index 5 is the one
    // horizontal slider.
    const QRect places[6] = {{16, 40, 25, 137},  {104, 40, 25, 137}, {152, 40, 25, 137},
                             {192, 40, 25, 153}, {264, 40, 25, 153}, {336, 144, 161, 25}};
    const int maxima[6] = {63, 31, 31, 15, 15, 3};
    for (int i = 0; i < 6; ++i) {
        m_sliders[i] =
            addSlider(client, i == 5 ? Qt::Horizontal : Qt::Vertical, places[i], maxima[i]);
        connect(m_sliders[i], &QSlider::valueChanged, this, [this](int value) {
            // The bare position goes out with no mark of which slider moved: the first and the
            // second at 20 both send 0x14. The largest maximum, 63, fits a char.
            const char byte = static_cast<char>(value);
            m_port.write(&byte, 1);
        });
    }
    const char *texts[5] = {"Status:", "Volume:", "Bass: ", "Treble", ""};
    const int widths[5] = {100, 80, 100, 100, 50};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(QString::fromLatin1(texts[i]));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(widths[i]);
        statusBar()->addWidget(panel, i == 4 ? 1 : 0);
    }
    statusBar()->setSizeGripEnabled(false);
    // The menu bar's height varies with style and font, so it is added to a fixed 227: a hint of
    // 22 gives 249. The menus must be filled before it is asked.
    setFixedSize(578, menuBar()->sizeHint().height() + 227);

    connect(&m_port, &QSerialPort::readyRead, this, [this] {
        char byte = 0;
        // One readyRead may stand for several bytes, so read until none is left. The unsigned cast
        // keeps 0xFF as 255, apart from the -1 that means nothing has arrived.
        while (m_port.read(&byte, 1) == 1)
            m_lastByte = static_cast<unsigned char>(byte);
    });
    openFloorPort(m_port);
}

OneSliderWindow::OneSliderWindow(bool flushEachWrite)
    : m_slider(new QSlider(Qt::Vertical, this))
{
    setWindowTitle(QStringLiteral("One slider"));
    m_slider->setGeometry(16, 16, 25, 137);
    m_slider->setRange(0, 63);
    m_slider->setPageStep(2);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    // Key presses sent to the window then reach the slider.
    m_slider->setFocus();
    setFixedSize(80, 170);
    connect(m_slider, &QSlider::valueChanged, this, [this, flushEachWrite](int value) {
        const char byte = static_cast<char>(value);
        m_port.write(&byte, 1);
        // write() only queues the byte, which otherwise waits for the event loop; flush() tries to
        // hand it to the system within this handler.
        if (flushEachWrite)
            m_port.flush();
    });
    openFloorPort(m_port);
}
