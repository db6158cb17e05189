// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/qr_code.h"

#include <qrencode.h>

QrCode makeQrCode(const std::string &text)
{
    QrCode code;
    QRcode *made = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!made)
        return code;
    code.width = made->width;
    code.dark.reserve(static_cast<std::size_t>(made->width * made->width));
    for (int i = 0; i < made->width * made->width; ++i)
        code.dark.push_back((made->data[i] & 1) != 0);
    QRcode_free(made);
    return code;
}
