// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/http_status.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

// Asks for one status code over a plain TCP socket: connect, send the request, read until the
// first line has ended, then cut the code out of it. Connecting and reading share one deadline, so
// timeoutMs bounds the two together.
int httpStatus(quint16 port, const QByteArray &target, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const QDeadlineTimer deadline(timeoutMs);
    // A refused connection ends in UnconnectedState at once.
    while (socket.state() != QAbstractSocket::ConnectedState
           && socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(5);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return 0;
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (!answer.contains("\r\n") && !deadline.hasExpired()) {
        QTest::qWait(5);
        answer += socket.readAll();
        // After the close no more bytes can come, so waiting on would only use up the deadline.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            answer += socket.readAll();
            break;
        }
    }
    // "HTTP/1.1 403 Forbidden"
    if (!answer.startsWith("HTTP/1.") || answer.size() < 12)
        return 0;
    // In "HTTP/1.1 403 Forbidden" the code starts at offset 9, so 9 + 3 gives the 12 bytes
    // required above; three characters that are no number give 0.
    return answer.mid(9, 3).toInt();
}
