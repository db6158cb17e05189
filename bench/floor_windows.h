// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

// The floors the panel is measured against: what plain Qt costs for the same
// job, with nothing of the panel's own.

#include <QMainWindow>
#include <QSerialPort>

class QSlider;

// Opens the device named in SONVARO_COM2 at 38400 baud, 8N1, no flow control.
bool openFloorPort(QSerialPort &port);

// The same menu, five-panel status bar and six sliders as the panel, and an
// open port; a slider change writes one byte, received bytes are read one at
// a time and kept.
class FloorWindow : public QMainWindow
{
public:
    FloorWindow();
    bool isOpen() const { return m_port.isOpen(); }
    QSlider *volume() const { return m_sliders[0]; }
    int lastByte() const { return m_lastByte; }

private:
    QSerialPort m_port;
    QSlider *m_sliders[6] = {};
    int m_lastByte = -1;
};

// One slider that writes one byte per change, and flushes it when asked.
class OneSliderWindow : public QWidget
{
public:
    explicit OneSliderWindow(bool flushEachWrite);
    bool isOpen() const { return m_port.isOpen(); }
    QSlider *slider() const { return m_slider; }

private:
    QSerialPort m_port;
    QSlider *m_slider;
};
