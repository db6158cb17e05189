// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "link/device_identity.h"
#include "link/device_watch.h"
#include "link/link_trace.h"
#include "link/port_device.h"
#include "link/port_locks.h"

#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <array>

struct PortRefusal;

// The serial link to the audio processor: one port at the speed its owner
// sets, in the frame open() sets (lineSettings() names both), DTR and RTS
// raised. It carries bytes and gives them no meaning. A send goes to the
// kernel at once when nothing is waiting before it; what the kernel cannot
// take yet waits in a bounded queue that the event loop writes out in order.
// Received bytes stay in a bounded queue until read. Every notification is
// delivered on the thread that owns the link and never while the previous
// one is still being handled.
//
// An open port is held all three ways other serial programs look for (lock
// file, flock(), exclusive mode), and a port another program holds any of
// those ways is refused (port_exclusive.h).
//
// Its devices are given (setPortDevices()); it reads no other source. A
// device that went away is watched for; when the same path comes back it is
// opened again by itself and deviceReturned() follows. Where the system
// knows what the device was (a USB adapter's identity, its by-id name), only
// that device is opened again: another one at the path (a board plugged in
// on the lost /dev/ttyUSB0) is left alone, said on stderr and in
// strangerText(), and the wait goes on. The user's own open or close ends
// the watch.
//
// Failures are raised as LinkError with the texts the panel shows; a failed
// open also puts the system's reason on stderr.
class TAfComPort : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSendQueueSize = 2048;
    static constexpr int kReceiveQueueSize = 2048;
    static constexpr int kIdleNotifyMs = 200;
    // How often a device that is back but does not open yet is tried again,
    // unless setReturnRetryMs() says otherwise.
    static constexpr int kReturnRetryMs = 1000;

    // identities tells devices apart for the reconnect; null takes the
    // system's (sysfs, /dev/serial/by-id).
    explicit TAfComPort(QObject *parent = nullptr, const PortDevices &devices = PortDevices(),
                        std::unique_ptr<DeviceIdentitySource> identities = nullptr);
    ~TAfComPort() override;

    void open();
    void close();
    bool isOpen() const;

    // Takes all of data or nothing: refused when the link is closed or its
    // queue lacks room for the whole count.
    void writeData(const void *data, int count);
    // Takes count already received bytes, oldest first, without waiting.
    void readData(void *data, int count);

    int comNumber() const { return m_comNumber; }
    void setComNumber(int number);
    int baudRate() const { return m_baudRate; }
    void setBaudRate(int baud);

    int bytesWaiting() const;
    // Ports 1 and 2's devices, each resolved once here; used from the next
    // open on.
    void setPortDevices(const PortDevices &devices);
    const PortDevice &portDevice(int comNumber) const;
    // The device port comNumber() names now, and its path.
    const PortDevice &device() const { return portDevice(m_comNumber); }
    QString devicePath() const { return device().pathName(); }

    // The pace of waiting for a device that went away: the retry of one
    // that is back but does not open, and the watch's rest after each
    // change. Tests make them short.
    void setReturnRetryMs(int ms);
    void setWatchQuietMs(int ms);
    // The line as serial tools write it: "38400 8N1".
    QString lineSettings() const;

    // While waiting for the lost device with another one at its path: which
    // one is there and which one is awaited. Empty otherwise.
    QString strangerText() const { return m_strangerText; }

    // Gives each byte in the "sonvaro.link" trace its meaning.
    void setByteDescriber(ByteDescriber describer);

signals:
    // Around every open, also one that fails: the window shows a busy
    // pointer in between.
    void openStarted();
    void openFinished();
    // count is the number of received bytes waiting when the handler runs.
    void dataRecived(TAfComPort *sender, int count);
    // The system reported the open device broken or gone; the link has
    // already released it.
    void deviceLost(TAfComPort *sender);
    // The device that was lost is back and open again; nothing has been
    // sent.
    void deviceReturned(TAfComPort *sender);
    // strangerText() changed.
    void strangerChanged(TAfComPort *sender);

private:
    void openPort();
    [[noreturn]] void failSerialPortOpen(const QString &device);
    void awaitReturn();
    void stopAwaitingReturn();
    void tryReturn();
    void armWatch();
    void lookOnce();
    // False, and the wait goes on, when another device is at the path.
    bool isLostDeviceBack();
    void setStrangerText(const QString &text);
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError error);
    void scheduleNotify();
    void notify();
    void release();
    int writeToKernel(const char *bytes, int count);
    [[noreturn]] void failOpen(const PortRefusal &refusal);
    [[noreturn]] void failOpen(const std::string &message, const std::string &reason);
    std::string componentSuffix() const;

    QSerialPort *m_port;
    std::array<PortDevice, PortDevices::kPortCount> m_devices;
    QTimer m_idleTimer;
    int m_comNumber = 2;
    int m_baudRate;
    bool m_open = false;
    bool m_notifying = false;
    bool m_notifyQueued = false;
    // Bumped on every close so that work queued for an earlier session of
    // the port is dropped.
    unsigned m_session = 0;
    LinkTrace m_trace;
    DeviceAliasLock m_aliasLock;
    DeviceWatch m_watch;
    QTimer m_returnRetry;
    bool m_awaitingReturn = false;
    // A device that is back but keeps failing the same way says so once.
    std::string m_lastReturnFailure;
    std::unique_ptr<DeviceIdentitySource> m_identities;
    // What the open device is, or the lost one was.
    DeviceIdentity m_identity;
    // The node the open device was on: the same node at the path after a
    // failure is the device that failed, not one that came back.
    DeviceNode m_node;
    QString m_strangerText;
};
