// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The floor windows the benchmarks compare the panel with, to look at by
// hand: build/bin/bench_floor [--one-slider] with SONVARO_COM2 naming a
// device.

#include "bench/floor_windows.h"

#include <QApplication>
#include <QSlider>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    bool open = false;
    if (QCoreApplication::arguments().contains(QStringLiteral("--one-slider"))) {
        auto *one = new OneSliderWindow(true);
        open = one->isOpen();
        window.reset(one);
    } else {
        auto *floor = new FloorWindow;
        open = floor->isOpen();
        window.reset(floor);
    }
    if (!open) {
        std::fprintf(stderr, "bench_floor: cannot open the device in SONVARO_COM2\n");
        return 1;
    }
    window->show();
    return app.exec();
}
