// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <memory>

// Arrow keys sent through the X server's XTEST extension, as a keyboard
// sends them: the key then takes the whole way through the server, the
// connection and Qt's event queue. Absent when the benchmarks were built
// without libXtst.
class XTestKeyboard
{
public:
    static bool builtIn();
    // Null without XTEST support or when the display cannot be opened.
    static std::unique_ptr<XTestKeyboard> open();
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard &) = delete;
    XTestKeyboard &operator=(const XTestKeyboard &) = delete;

    // The Up arrow when up, else Down; pressed or released.
    void send(bool up, bool press);

private:
    XTestKeyboard() = default;
    void *m_display = nullptr;
};
