// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "bench/xtest_keys.h"

#ifdef SONVARO_BENCH_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

// Sends arrow keys over an X connection of its own when SONVARO_BENCH_XTEST is defined; otherwise
// open() gives null and send() does nothing. The private constructor leaves open() as the way to
// get a keyboard, so its display is already open, and the destructor closes it.
bool XTestKeyboard::builtIn()
{
#ifdef SONVARO_BENCH_XTEST
    return true;
#else
    return false;
#endif
}

std::unique_ptr<XTestKeyboard> XTestKeyboard::open()
{
#ifdef SONVARO_BENCH_XTEST
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    // std::make_unique could not reach the private constructor.
    std::unique_ptr<XTestKeyboard> keyboard(new XTestKeyboard);
    keyboard->m_display = display;
    return keyboard;
#else
    return nullptr;
#endif
}

XTestKeyboard::~XTestKeyboard()
{
#ifdef SONVARO_BENCH_XTEST
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
#endif
}

void XTestKeyboard::send(bool up, bool press)
{
#ifdef SONVARO_BENCH_XTEST
    auto *display = static_cast<Display *>(m_display);
    const KeyCode code = XKeysymToKeycode(display, up ? XK_Up : XK_Down);
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    // Xlib buffers requests, so without the flush the key could stay in this process.
    XFlush(display);
#else
    (void)up;
    (void)press;
#endif
}
