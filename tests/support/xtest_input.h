// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QPoint>

#include <memory>

// The mouse and the arrow keys as the X server's XTEST extension moves and
// presses them: a click or a key then takes the whole way through the
// server, the window manager's stacking, the connection and Qt's event
// queue, as a user's does. Absent when built without libXtst.
class XTestInput
{
public:
    static bool builtIn();
    // Null without XTEST support or when the display cannot be opened.
    static std::unique_ptr<XTestInput> open();
    ~XTestInput();
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    // Moves to the point of the screen and clicks the first button there.
    void click(QPoint global);
    // The Up arrow when up, else Down; pressed or released.
    void arrowKey(bool up, bool press);

private:
    XTestInput() = default;
    void *m_display = nullptr;
};
