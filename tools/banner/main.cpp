// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Draws the banner the panel shows in its top right corner and writes it as
// the PNG the program carries (ui/controls/banner.png), so the window shows
// a ready picture instead of drawing and laying out text at its first paint.
// Run on the offscreen platform: build/bin/sonvaro-banner ui/controls/banner.png

#include "ui/controls/timage.h"

#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: sonvaro-banner OUT.png\n");
        return 2;
    }
    if (!TImage::bannerPixmap(QSize(TImage::kBannerWidth, TImage::kBannerHeight))
             .save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "sonvaro-banner: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
