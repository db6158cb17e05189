// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/pty_peer.h"

#include "sim/pty_pair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Plays the device end of a serial line over a pty: tests read and write the master, while the
// slave is reached through a symlink in a temporary directory. plugIn() creates the pty and its
// link, hangUp() takes both away, and replug() works only after that. m_path is set once, after
// the first successful plugIn(), and outlives a hang-up so that the same name can return. The
// timed reads poll the master and run Qt events between polls, so objects living in the calling
// thread keep working meanwhile.
PtyPeer::PtyPeer()
    : m_pty(std::make_unique<PtyPair>())
{
    if (m_dir.isValid() && plugIn())
        m_path = m_dir.filePath(QStringLiteral("port"));
}

bool PtyPeer::plugIn()
{
    std::string error;
    if (!m_pty->open(error))
        return false;
    // Start the line away from every setting the panel must make, so a test
    // of the line settings sees the panel's own.
    termios tio{};
    ::tcgetattr(m_pty->slaveFd(), &tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // CSIZE is a mask of several bits, so it is cleared first: CS7 merely ORed onto CS8 would
    // still read as CS8.
    tio.c_cflag = (tio.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    tio.c_iflag |= IXON | IXOFF | INPCK;
    ::tcsetattr(m_pty->slaveFd(), TCSANOW, &tio);
    if (!QFile::link(QString::fromStdString(m_pty->slavePath()),
                     m_dir.filePath(QStringLiteral("port")))) {
        // QFile::link() does not overwrite an existing name. Closing here keeps a failed plug-in
        // from leaving a pty open without its link.
        m_pty->close();
        return false;
    }
    return true;
}

bool PtyPeer::replug()
{
    // An empty m_path means construction failed. isSymLink() also detects a link whose target is
    // gone, which exists() would miss.
    if (m_path.isEmpty() || m_pty->isOpen() || QFileInfo(m_path).isSymLink())
        return false;
    return plugIn();
}

PtyPeer::~PtyPeer()
{
    hangUp();
}

bool PtyPeer::isValid() const
{
    return m_pty->isOpen() && !m_path.isEmpty();
}

QString PtyPeer::ptyPath() const
{
    return QString::fromStdString(m_pty->slavePath());
}

void PtyPeer::clearExclusiveMode()
{
    if (m_pty->slaveFd() >= 0)
        ::ioctl(m_pty->slaveFd(), TIOCNXCL);
}

void PtyPeer::hangUp()
{
    // The name first, so that nothing can reach the pty's number once it is
    // free for others.
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_pty->close();
}

QByteArray PtyPeer::readAvailable()
{
    QByteArray result;
    const int master = m_pty->masterFd();
    if (master < 0)
        return result;
    char buf[4096];
    // Drains until end of file or an error other than EINTR, so returning without waiting depends
    // on a non-blocking master.
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
            result.append(buf, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return result;
}

QByteArray PtyPeer::readAtLeast(int count, int timeoutMs)
{
    QByteArray result;
    QDeadlineTimer deadline(timeoutMs);
    // Whole chunks are kept: with count 10, reads of 4 and then 8 bytes return 12. On timeout the
    // shorter result is returned.
    while (result.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        result += readAvailable();
        if (result.size() < count)
            QThread::msleep(2);
    }
    return result;
}

QByteArray PtyPeer::readFor(int quietMs)
{
    QByteArray result;
    QDeadlineTimer deadline(quietMs);
    // Arriving bytes do not extend the deadline.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        result += readAvailable();
        QThread::msleep(2);
    }
    return result;
}

QByteArray PtyPeer::readExpected(int count, int quietMs, int timeoutMs)
{
    QByteArray result = readAtLeast(count, timeoutMs);
    // Runs even after a timeout, so the defaults can take about 5030 ms.
    result += readFor(quietMs);
    return result;
}

int PtyPeer::pendingBytes() const
{
    int waiting = 0;
    const int master = m_pty->masterFd();
    if (master < 0 || ::ioctl(master, FIONREAD, &waiting) != 0)
        return 0;
    return waiting;
}

bool PtyPeer::write(const QByteArray &bytes)
{
    const int master = m_pty->masterFd();
    if (master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write continues from here; false can therefore follow a partly sent message.
        done += n;
    }
    return true;
}

termios PtyPeer::lineSettings() const
{
    // Stays all zero when the slave is closed.
    termios tio{};
    if (m_pty->slaveFd() >= 0)
        ::tcgetattr(m_pty->slaveFd(), &tio);
    return tio;
}

QString PtyPeer::replugBeneath(const std::function<bool()> &linkIsOpen,
                               const std::function<void()> &whileAway, int backWithinMs)
{
    hangUp();
    if (!QTest::qWaitFor([&] { return !linkIsOpen(); }, 5000))
        return QStringLiteral("the panel did not notice the device go");
    if (whileAway)
        whileAway();
    if (!replug())
        return QStringLiteral("no fresh pty to plug in");
    if (!QTest::qWaitFor(linkIsOpen, backWithinMs))
        return QStringLiteral("the panel did not take the device back within %1 ms")
            .arg(backWithinMs);
    return QString();
}
