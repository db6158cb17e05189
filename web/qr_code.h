// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>
#include <vector>

// The modules of a QR code for a text, as libqrencode makes them (error
// correction level M, so a phone reads it off a screen at an angle): width
// rows of width modules, row by row, true for dark. Empty when the text
// does not fit a QR code.
struct QrCode
{
    int width = 0;
    std::vector<bool> dark;

    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y * width + x)]; }
};

QrCode makeQrCode(const std::string &text);
