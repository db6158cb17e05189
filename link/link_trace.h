// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <string>

class QIODevice;

// "sonvaro.link": every open and close, and every byte each way with what
// it means to whoever installed a describer. Off unless asked for
// (QT_LOGGING_RULES="sonvaro.link.debug=true"), and then only a flag test
// per call.
Q_DECLARE_LOGGING_CATEGORY(lcLink)

// What a byte on the line means, in words; the link itself only carries it.
using ByteDescriber = std::function<QString(unsigned char byte)>;

class LinkTrace
{
public:
    void setDescriber(ByteDescriber describer) { m_describe = std::move(describer); }

    // lineSettings as the log shows them ("38400 8N1, no flow control");
    // dtrFailure and rtsFailure: why raising that modem line failed, empty
    // when it was raised.
    void opened(int comNumber, const QString &devicePath, const QString &lineSettings,
                const QString &dtrFailure, const QString &rtsFailure);
    void openFailed(int comNumber, const QString &devicePath, const std::string &reason);
    void closed();

    void sent(const void *data, int count)
    {
        if (Q_UNLIKELY(lcLink().isDebugEnabled()))
            logBytes("sent", static_cast<const char *>(data), count);
    }
    // The port's read buffer after it grew: the bytes past those already
    // traced are new.
    void arrived(QIODevice &port);
    void taken(int count) { m_traced = count < m_traced ? m_traced - count : 0; }

private:
    void logBytes(const char *direction, const char *data, int count) const;

    ByteDescriber m_describe;
    QString m_port;
    QString m_device;
    qint64 m_traced = 0;
};
