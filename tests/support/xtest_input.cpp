// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/xtest_input.h"

#ifdef SONVARO_TEST_XTEST
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

// Sends pointer and key events to the X server through XTEST, or does nothing when
// SONVARO_TEST_XTEST is undefined. An instance comes from open(), which hands it the display
// connection that click() and arrowKey() use and the destructor closes.
bool XTestInput::builtIn()
{
#ifdef SONVARO_TEST_XTEST
    return true;
#else
    return false;
#endif
}

std::unique_ptr<XTestInput> XTestInput::open()
{
#ifdef SONVARO_TEST_XTEST
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<XTestInput> input(new XTestInput);
    input->m_display = display;
    return input;
#else
    return nullptr;
#endif
}

XTestInput::~XTestInput()
{
#ifdef SONVARO_TEST_XTEST
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
#endif
}

void XTestInput::click(QPoint global)
{
#ifdef SONVARO_TEST_XTEST
    auto *display = static_cast<Display *>(m_display);
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Flushing sends the queued requests but does not wait for their effect; the caller has to.
    XFlush(display);
#else
    (void)global;
#endif
}

void XTestInput::arrowKey(bool up, bool press)
{
#ifdef SONVARO_TEST_XTEST
    auto *display = static_cast<Display *>(m_display);
    const KeyCode code = XKeysymToKeycode(display, up ? XK_Up : XK_Down);
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    XFlush(display);
#else
    (void)up;
    (void)press;
#endif
}
