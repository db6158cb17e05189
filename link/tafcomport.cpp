// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/tafcomport.h"

#include "link/link_error.h"
#include "link/port_exclusive.h"
#include "link/port_locks.h"
#include "link/protected_link.h"

#include "filename/file_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>

namespace {

std::string format(const char *fmt, int a, int b = 0)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

char parityLetter(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::NoParity: return 'N';
    case QSerialPort::EvenParity: return 'E';
    case QSerialPort::OddParity: return 'O';
    case QSerialPort::SpaceParity: return 'S';
    case QSerialPort::MarkParity: return 'M';
    }
    return '?';
}

QString flowControlText(QSerialPort::FlowControl flow)
{
    switch (flow) {
    case QSerialPort::NoFlowControl: return QStringLiteral("no flow control");
    case QSerialPort::HardwareControl: return QStringLiteral("RTS/CTS flow control");
    case QSerialPort::SoftwareControl: return QStringLiteral("XON/XOFF flow control");
    }
    return QStringLiteral("unknown flow control");
}

// QSerialPort's own lock failures ("Permission error while locking the
// device") do not say which file; the user needs it to act.
std::string withLockFile(const std::string &reason, const QString &device)
{
    const QString lock = serialPortLockPath(device);
    return lock.isEmpty() ? reason
                          : reason + " (lock file " + displayFileName(lock).toStdString() + ")";
}

// Announces the start of an open and, on every path out, its end.
class OpenAnnouncement
{
public:
    explicit OpenAnnouncement(TAfComPort &link)
        : m_link(link)
    {
        emit m_link.openStarted();
    }
    ~OpenAnnouncement() { emit m_link.openFinished(); }
    OpenAnnouncement(const OpenAnnouncement &) = delete;
    OpenAnnouncement &operator=(const OpenAnnouncement &) = delete;

private:
    TAfComPort &m_link;
};

// The ports this process holds, by the name their locks go by. An end
// through exit() (Qt's answer to a display that went away, as at a logout)
// destroys no link, so their lock files would stay and keep other programs
// out of a device nobody uses.
std::map<const TAfComPort *, QString> &heldPorts()
{
    static std::map<const TAfComPort *, QString> held;
    return held;
}

void removeHeldPortLocks()
{
    for (const auto &[link, name] : heldPorts())
        removeOwnLocks(name);
}

void holdPort(const TAfComPort *link, const QString &name)
{
    // The map first, so that it outlives the handler at exit.
    auto &held = heldPorts();
    static const bool registered = std::atexit(removeHeldPortLocks) == 0;
    Q_UNUSED(registered);
    held[link] = name;
}

}  // namespace

TAfComPort::TAfComPort(QObject *parent, const PortDevices &devices,
                       std::unique_ptr<DeviceIdentitySource> identities)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_baudRate(m_port->baudRate())
    , m_identities(identities ? std::move(identities) : systemDeviceIdentities())
{
    setPortDevices(devices);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kIdleNotifyMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &TAfComPort::notify);
    connect(m_port, &QSerialPort::readyRead, this, &TAfComPort::onReadyRead);
    connect(m_port, &QSerialPort::bytesWritten, this, [this] {
        if (m_idleTimer.isActive())
            m_idleTimer.start();
    });
    connect(m_port, &QSerialPort::errorOccurred, this, &TAfComPort::onPortError);
    m_returnRetry.setSingleShot(true);
    m_returnRetry.setInterval(kReturnRetryMs);
    connect(&m_returnRetry, &QTimer::timeout, this, &TAfComPort::tryReturn);
    connect(&m_watch, &DeviceWatch::changed, this, &TAfComPort::tryReturn);
}

TAfComPort::~TAfComPort()
{
    close();
}

bool TAfComPort::isOpen() const
{
    return m_open;
}

void TAfComPort::open()
{
    if (m_open)
        return;
    // The user's own try says why it failed every time, and a failed one
    // goes on waiting for the device that went away.
    const bool awaiting = m_awaitingReturn;
    stopAwaitingReturn();
    try {
        openPort();
    } catch (...) {
        if (awaiting)
            awaitReturn();
        throw;
    }
}

void TAfComPort::openPort()
{
    OpenAnnouncement announcement(*this);

    const QString device = devicePath();
    // The locks go by the name QSerialPort opens, so that its own lock and
    // the ones looked at here are the same files.
    const QString portName = this->device().serialPortName();
    m_port->setPortName(portName);
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setReadBufferSize(kReceiveQueueSize);

    // Before anything opens it: a link another user planted in /tmp leads
    // to a device the user never chose, which must not get a byte.
    if (const std::string refusal = protectedLinkRefusal(device); !refusal.empty())
        failOpen({PortRefusal::Kind::Refused, refusal});
    {
        const PortProbe probe(device);
        if (probe.refusal().kind == PortRefusal::Kind::Missing)
            failOpen(probe.refusal());
        // Before QSerialPort sees the lock: it removes any lock it cannot
        // read as its own form as stale, a live minicom's among them.
        const std::string holder = foreignLockHolder(portName);
        if (!holder.empty())
            failOpen({PortRefusal::Kind::Refused, holder});
        if (probe.refusal())
            failOpen(probe.refusal());
        if (const std::string refusal = takeOverDeadLocks(portName); !refusal.empty())
            failOpen({PortRefusal::Kind::Refused, refusal});
        if (!m_port->open(QIODevice::ReadWrite))
            failSerialPortOpen(portName);
    }
    m_aliasLock.take(portName);
    if (const PortRefusal refusal = claimDescriptor(static_cast<int>(m_port->handle()), device))
        failOpen(refusal);
    // Best effort: a pty or a three-wire adapter has no modem lines, and the
    // device still works without them; the trace says how each call came back.
    const QString dtrFailure = m_port->setDataTerminalReady(true) ? QString()
                                                                  : m_port->errorString();
    m_port->clearError();
    const QString rtsFailure = m_port->setRequestToSend(true) ? QString() : m_port->errorString();
    m_port->clearError();
    m_open = true;
    m_identity = m_identities->identityOf(device);
    m_node = deviceNodeOf(static_cast<int>(m_port->handle()));
    holdPort(this, portName);
    m_trace.opened(m_comNumber, device,
                   lineSettings() + QStringLiteral(", ") + flowControlText(m_port->flowControl()),
                   dtrFailure, rtsFailure);
    if (m_port->bytesAvailable() > 0) {
        m_trace.arrived(*m_port);
        scheduleNotify();
    }
}

void TAfComPort::failSerialPortOpen(const QString &device)
{
    const std::string reason = m_port->errorString().toStdString();
    switch (m_port->error()) {
    case QSerialPort::DeviceNotFoundError: failOpen({PortRefusal::Kind::Missing, reason}); break;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
    case QSerialPort::ResourceError: {
        // A lock taken since the look above; QSerialPort does not name its
        // holder.
        const std::string holder = foreignLockHolder(device);
        const bool lockFailed = m_port->error() == QSerialPort::PermissionError;
        failOpen({PortRefusal::Kind::Refused, !holder.empty() ? holder
                                              : lockFailed    ? withLockFile(reason, device)
                                                              : reason});
        break;
    }
    default:
        // The device opened but would not take the line settings.
        failOpen("Error setting parameters from DCB", reason);
        break;
    }
}

void TAfComPort::failOpen(const PortRefusal &refusal)
{
    failOpen(refusal.kind == PortRefusal::Kind::Missing
                 ? format("Invalid port number (COM%d)", m_comNumber)
                 : format("Can't open device COM%d", m_comNumber),
             refusal.reason);
}

void TAfComPort::failOpen(const std::string &message, const std::string &reason)
{
    m_aliasLock.release();
    m_port->close();
    m_port->clearError();
    // The box keeps the panel's short text; the line says what the system
    // said, for the user who can act on it.
    const std::string line = openFailureLine(m_comNumber, devicePath(), reason);
    if (!m_awaitingReturn || line != m_lastReturnFailure) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    if (m_awaitingReturn)
        m_lastReturnFailure = line;
    m_trace.openFailed(m_comNumber, devicePath(), reason);
    throw LinkError(message, reason);
}

void TAfComPort::setPortDevices(const PortDevices &devices)
{
    for (int port = 1; port <= PortDevices::kPortCount; ++port)
        m_devices[size_t(port - 1)] = devices.device(port);
}

const PortDevice &TAfComPort::portDevice(int comNumber) const
{
    static const PortDevice none;
    return comNumber >= 1 && comNumber <= PortDevices::kPortCount ? m_devices[size_t(comNumber - 1)]
                                                                  : none;
}

void TAfComPort::setReturnRetryMs(int ms)
{
    m_returnRetry.setInterval(ms);
}

void TAfComPort::setWatchQuietMs(int ms)
{
    m_watch.setQuietMs(ms);
}

QString TAfComPort::lineSettings() const
{
    // Read from the port's own settings, which open() sets, so the text
    // cannot differ from what the line was asked for.
    return QStringLiteral("%1 %2%3%4")
        .arg(m_baudRate)
        .arg(int(m_port->dataBits()))
        .arg(QLatin1Char(parityLetter(m_port->parity())))
        .arg(m_port->stopBits() == QSerialPort::TwoStop ? 2 : 1);
}

void TAfComPort::setByteDescriber(ByteDescriber describer)
{
    m_trace.setDescriber(std::move(describer));
}

void TAfComPort::close()
{
    stopAwaitingReturn();
    if (!m_open)
        return;
    m_open = false;
    release();
}

void TAfComPort::release()
{
    ++m_session;
    m_notifyQueued = false;
    m_idleTimer.stop();
    m_trace.closed();
    heldPorts().erase(this);
    m_aliasLock.release();
    // Unsent and unread bytes go with the port.
    m_port->clear();
    m_port->close();
    m_port->clearError();
}

std::string TAfComPort::componentSuffix() const
{
    return " - " + objectName().toStdString() + " ";
}

void TAfComPort::writeData(const void *data, int count)
{
    const int free = m_open ? kSendQueueSize - static_cast<int>(m_port->bytesToWrite()) : 0;
    if (count < 0 || count > free)
        throw LinkError(format("Write data error [requested: %d, free: %d]", count, free)
                        + componentSuffix());
    const char *bytes = static_cast<const char *>(data);
    // QSerialPort::write() only queues; the byte would reach the kernel on a
    // later turn of the event loop, after the repaint the caller's change has
    // scheduled. Handing it over here keeps the key-to-line delay down to the
    // handler's own time. Anything still queued goes first, so order holds.
    int handed = 0;
    if (count > 0 && m_port->bytesToWrite() == 0)
        handed = writeToKernel(bytes, count);
    if (handed < count)
        m_port->write(bytes + handed, count - handed);
    if (count > 0)
        m_trace.sent(data, count);
}

int TAfComPort::writeToKernel(const char *bytes, int count)
{
    ssize_t written;
    do
        written = ::write(m_port->handle(), bytes, static_cast<size_t>(count));
    while (written < 0 && errno == EINTR);
    // A full kernel queue (EAGAIN) or a failing device leaves the bytes to
    // QSerialPort, which waits for room or reports the fault.
    if (written <= 0)
        return 0;
    if (m_idleTimer.isActive())
        m_idleTimer.start();
    return static_cast<int>(written);
}

void TAfComPort::readData(void *data, int count)
{
    if (!m_open || count < 0 || m_port->bytesAvailable() < count)
        throw LinkError("Read data error" + componentSuffix());
    m_port->read(static_cast<char *>(data), count);
    m_trace.taken(count);
}

int TAfComPort::bytesWaiting() const
{
    return m_open ? static_cast<int>(m_port->bytesAvailable()) : 0;
}

void TAfComPort::setComNumber(int number)
{
    if (number == m_comNumber)
        return;
    // The device to wait for was the old port's.
    stopAwaitingReturn();
    const bool wasOpen = m_open;
    close();
    m_comNumber = number;
    if (wasOpen)
        open();
}

void TAfComPort::setBaudRate(int baud)
{
    if (baud == m_baudRate)
        return;
    m_baudRate = baud;
    if (m_open && !m_port->setBaudRate(baud)) {
        m_port->clearError();
        throw LinkError("Error setting parameters from DCB");
    }
}

void TAfComPort::onReadyRead()
{
    if (!m_open)
        return;
    m_trace.arrived(*m_port);
    // QSerialPort raises readyRead from the event loop's own dispatch and
    // never again while a handler is still inside it (a box's nested loop
    // included), so the handler may run right here: a queued call would cost
    // every byte another turn of the loop. A notification queued by open()
    // still comes first. The idle timer is only needed while bytes wait,
    // and notify() starts it when the handler leaves some.
    if (m_notifyQueued || m_notifying) {
        m_idleTimer.start();
        return;
    }
    notify();
}

void TAfComPort::scheduleNotify()
{
    // Bytes already waiting at an open are announced from the event loop,
    // not inside open() and so not inside the handler that opened the port.
    if (m_notifyQueued)
        return;
    m_notifyQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session] {
            if (session != m_session)
                return;
            m_notifyQueued = false;
            notify();
        },
        Qt::QueuedConnection);
}

void TAfComPort::notify()
{
    // A handler that shows a box runs a nested event loop; the bytes that
    // arrive meanwhile are announced after it returns, not inside it.
    if (!m_open || m_notifying)
        return;
    // What came in while a handler's box was open raised no readyRead.
    m_trace.arrived(*m_port);
    const int count = bytesWaiting();
    if (count == 0)
        return;
    const unsigned session = m_session;
    m_notifying = true;
    emit dataRecived(this, count);
    m_notifying = false;
    if (session == m_session && bytesWaiting() > 0)
        m_idleTimer.start();
}

void TAfComPort::onPortError(QSerialPort::SerialPortError error)
{
    if (!m_open || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Releasing the port from inside QSerialPort's own error signal would
    // pull the device out from under it; do it once control is back.
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session] {
            if (session != m_session || !m_open)
                return;
            m_open = false;
            release();
            awaitReturn();
            emit deviceLost(this);
        },
        Qt::QueuedConnection);
}

void TAfComPort::awaitReturn()
{
    m_awaitingReturn = true;
    m_lastReturnFailure.clear();
    // Only a change where it lives brings it back: a device that failed
    // without going away would otherwise be opened and lost over and over.
    armWatch();
}

void TAfComPort::armWatch()
{
    m_watch.watch(device().path());
    // A device back before the watch was armed (a USB reset, a replug
    // quicker than the panel noticed the loss) raised no event it can hear.
    // After the caller is done: deviceLost comes before deviceReturned.
    QMetaObject::invokeMethod(this, &TAfComPort::lookOnce, Qt::QueuedConnection);
}

void TAfComPort::lookOnce()
{
    if (!m_awaitingReturn || m_open || !m_watch.isWatching())
        return;
    const DeviceNode here = deviceNodeAt(device().path());
    if (here.known && here != m_node)
        tryReturn();
}

void TAfComPort::stopAwaitingReturn()
{
    m_awaitingReturn = false;
    m_watch.stop();
    m_returnRetry.stop();
    setStrangerText(QString());
}

void TAfComPort::setStrangerText(const QString &text)
{
    if (text == m_strangerText)
        return;
    m_strangerText = text;
    emit strangerChanged(this);
}

bool TAfComPort::isLostDeviceBack()
{
    if (!m_identity.isKnown())
        return true;
    const DeviceIdentity here = m_identities->identityOf(devicePath());
    if (m_identity.matches(here))
        return true;
    if (!here.isKnown()) {
        // Not told yet what it is (udev still naming it): looked at again
        // each second, which also notices it going away again.
        m_watch.stop();
        m_returnRetry.start();
        return false;
    }
    // Opening it would raise DTR, which resets many boards, and send it the
    // panel's state. The folder stays watched: that device leaving, and the
    // lost one coming back, both change it.
    const QString path = displayFileName(devicePath());
    const QString text = QStringLiteral("Another device is at %1: %2; waiting for %3")
                             .arg(path, here.text(), m_identity.text());
    if (text != m_strangerText) {
        std::fprintf(stderr,
                     "sonvaro: not opening COM%d (%s): another device is there, %s; "
                     "waiting for the one that went away, %s\n",
                     m_comNumber, qPrintable(path), qPrintable(here.text()),
                     qPrintable(m_identity.text()));
        std::fflush(stderr);
    }
    if (!m_watch.isWatching())
        m_watch.watch(device().path());
    setStrangerText(text);
    return false;
}

void TAfComPort::tryReturn()
{
    if (!m_awaitingReturn || m_open)
        return;
    if (!device().isPresent()) {
        // Gone still: only a change in its folder can bring it back.
        m_returnRetry.stop();
        setStrangerText(QString());
        if (!m_watch.isWatching())
            armWatch();
        return;
    }
    if (!isLostDeviceBack())
        return;
    try {
        openPort();
    } catch (...) {
        // Back but not usable yet (udev still setting its group, another
        // program on it): tried again each second, which also notices it
        // going away again, so the folder need not be watched meanwhile.
        m_watch.stop();
        m_returnRetry.start();
        return;
    }
    stopAwaitingReturn();
    emit deviceReturned(this);
}
