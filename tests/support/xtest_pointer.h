// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QPoint>

#include <memory>

// The mouse as the X server's XTEST extension moves and presses it: a click
// then takes the whole way through the server, the window manager's stacking
// and Qt's event queue, as a user's does. Absent when the tests were built
// without libXtst.
class XTestPointer
{
public:
    static bool builtIn();
    // Null without XTEST support or when the display cannot be opened.
    static std::unique_ptr<XTestPointer> open();
    ~XTestPointer();
    XTestPointer(const XTestPointer &) = delete;
    XTestPointer &operator=(const XTestPointer &) = delete;

    // Moves to the point of the screen and clicks the first button there.
    void click(QPoint global);

private:
    XTestPointer() = default;
    void *m_display = nullptr;
};
