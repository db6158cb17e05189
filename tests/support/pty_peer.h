#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// The far end of a serial line for tests: a real pty whose slave side the
// panel opens as its port, while the test reads and writes the master side.
class PtyPeer
{
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString devicePath() const { return m_path; }

    // Everything received so far, without waiting.
    QByteArray readAvailable();
    // Reads until at least count bytes have come (processing events, so the
    // panel's queue drains meanwhile) or timeoutMs passes.
    QByteArray readAtLeast(int count, int timeoutMs = 5000);
    // Waits quietMs for more bytes; returns what came.
    QByteArray readFor(int quietMs);

    bool write(const QByteArray &bytes);

    // The line settings in force on the pty, as the panel left them.
    termios lineSettings() const;

    // Closes both of our ends: the port's device goes away under the panel.
    void hangUp();

private:
    int m_master = -1;
    int m_slaveKeeper = -1;
    QString m_path;
};
