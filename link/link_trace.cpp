// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/link_trace.h"

#include <QIODevice>
#include <QTime>

#include <cstdio>

// Writes the link's opens, closes and single bytes as debug lines, which the Info threshold here
// leaves off by default. A successful open sets the port name that later lines carry and starts
// the count of traced bytes at zero. That count separates bytes already logged from new ones while
// both still wait in the port's buffer, so it must shrink as the reader takes bytes out.
Q_LOGGING_CATEGORY(lcLink, "sonvaro.link", QtInfoMsg)

namespace {

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString modemLines(const QString &dtrFailure, const QString &rtsFailure)
{
    if (dtrFailure.isEmpty() && rtsFailure.isEmpty())
        return QStringLiteral("DTR and RTS raised");
    const auto result = [](const char *line, const QString &failure) {
        return failure.isEmpty()
                   ? QStringLiteral("%1 raised").arg(QLatin1String(line))
                   : QStringLiteral("raising %1 failed: %2").arg(QLatin1String(line), failure);
    };
    return result("DTR", dtrFailure) + QStringLiteral(", ") + result("RTS", rtsFailure);
}

}  // namespace

void LinkTrace::opened(int comNumber, const QString &devicePath, const QString &lineSettings,
                       const QString &dtrFailure, const QString &rtsFailure)
{
    m_port = QStringLiteral("COM%1").arg(comNumber);
    m_device = devicePath;
    m_traced = 0;
    qCDebug(lcLink).noquote() << now() << m_port << "open"
                              << QStringLiteral("%1, %2, %3")
                                     .arg(devicePath, lineSettings,
                                          modemLines(dtrFailure, rtsFailure));
}

void LinkTrace::openFailed(int comNumber, const QString &devicePath, const std::string &reason)
{
    // Uses the number it was given and leaves m_port and m_device alone, since nothing was opened.
    qCDebug(lcLink).noquote() << now() << QStringLiteral("COM%1").arg(comNumber) << "open"
                              << devicePath << "failed:" << QString::fromStdString(reason);
}

void LinkTrace::closed()
{
    qCDebug(lcLink).noquote() << now() << m_port << "close" << m_device;
    m_traced = 0;
}

void LinkTrace::arrived(QIODevice &port)
{
    const qint64 waiting = port.bytesAvailable();
    // With 3 bytes traced and 5 waiting, the last 2 are logged; peek() leaves them all for the
    // reader.
    if (Q_UNLIKELY(lcLink().isDebugEnabled()) && waiting > m_traced) {
        const QByteArray bytes = port.peek(waiting);
        logBytes("received", bytes.constData() + m_traced,
                 static_cast<int>(bytes.size() - m_traced));
    }
    // Kept up even while logging is off, so switching it on later doesn't log old bytes as new.
    m_traced = waiting;
}

void LinkTrace::logBytes(const char *direction, const char *data, int count) const
{
    // Taken once, so bytes that came together share one time.
    const QString time = now();
    for (int i = 0; i < count; ++i) {
        // A plain char may be signed: without this, 0xFF would print as 0xFFFFFFFF.
        const auto byte = static_cast<unsigned char>(data[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
        if (m_describe)
            qCDebug(lcLink).noquote() << time << m_port << direction << hex << m_describe(byte);
        else
            qCDebug(lcLink).noquote() << time << m_port << direction << hex;
    }
}
