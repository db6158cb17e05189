// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <termios.h>

class PtyPair;

// The far end of a serial line for tests: a real pty whose slave side the
// panel opens as its port, while the test reads and writes the master side.
//
// The panel is pointed at a name in this peer's own temporary directory, not
// at the /dev/pts number: the kernel gives a closed pty's number to the next
// program that asks, so a test that made its device go away and then opened
// the number again would be opening a stranger's terminal.
class PtyPeer
{
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool isValid() const;
    // The name the panel opens: a link to the pty that only this peer owns.
    QString devicePath() const { return m_path; }
    // The pty itself, for messages.
    QString ptyPath() const;

    // Everything received so far, without waiting.
    QByteArray readAvailable();
    // Reads until at least count bytes have come (processing events, so the
    // panel's queue drains meanwhile) or timeoutMs passes.
    QByteArray readAtLeast(int count, int timeoutMs = 5000);
    // Waits quietMs for more bytes; returns what came.
    QByteArray readFor(int quietMs);
    // Reads exactly the count bytes awaited, then looks quietMs longer for
    // any extra, so a wait ends when the bytes are there.
    QByteArray readExpected(int count, int quietMs = kQuietLookMs, int timeoutMs = 5000);
    // Bytes the panel wrote that are waiting here, unread.
    int pendingBytes() const;

    bool write(const QByteArray &bytes);

    // The line settings in force on the pty, as the panel left them.
    termios lineSettings() const;

    // What the device's last close does on real hardware: a program killed
    // while it held the port in exclusive mode leaves the flag set on a pty,
    // because this peer keeps the pty open.
    void clearExclusiveMode();

    // Closes both of our ends and removes the name: the port's device goes
    // away under the panel, and its name stays gone.
    void hangUp();
    // An adapter plugged in again: a fresh pty behind the same name, which
    // must be gone (hangUp()) first.
    bool replug();

    // The adapter pulled out beneath a panel and plugged in again: hangs up,
    // waits until linkIsOpen() says the panel lost the device, runs
    // whileAway, replugs, and waits until the panel has it back within
    // backWithinMs. Empty when each step came in time, else the one that
    // did not.
    QString replugBeneath(const std::function<bool()> &linkIsOpen,
                          const std::function<void()> &whileAway = {}, int backWithinMs = 2000);

    static constexpr int kQuietLookMs = 30;

private:
    bool plugIn();

    std::unique_ptr<PtyPair> m_pty;
    QTemporaryDir m_dir;
    QString m_path;
};
