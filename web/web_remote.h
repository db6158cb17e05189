// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "protocol/controls.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QTcpSocket;
class QWebSocket;
class RemoteHttpServer;
class GuardedTcpServer;

// How much the remote lets one phone, or anyone, take. The defaults are the
// panel's; a test passes shorter times through the constructor.
struct WebRemoteLimits
{
    int wrongCodesBeforePause = 5;       // in a row from one address
    int pauseMs = 30000;                 // then everything from it is refused this long
    int requestDeadlineMs = 10000;       // a connection that is not live by then is closed
    int maxConnections = 128;            // open at once, live ones included
    int maxRequestBytes = 16 * 1024;     // what a connection may have unread
    qint64 maxUnsentBytes = 256 * 1024;  // to a phone that does not read; then it is dropped
};

// The web remote: one page and its live connection, served on every address
// of the machine at one port. It knows the values only as the panel reports
// them (setValue, setConnected, ...) and asks for changes by its signals;
// whoever owns it puts those through the same path as a user's change.
//
// Every request carries the pairing code as ?code=; a wrong one is refused
// with 403 and, after a few in a row from one address, so is everything from
// that address for a while. The live connection also refuses an Origin that
// is not the page's own, so no other page in the phone's browser can use it.
class WebRemote : public QObject
{
    Q_OBJECT

public:
    explicit WebRemote(QObject *parent = nullptr, WebRemoteLimits limits = {});
    ~WebRemote() override;

    // Listens on all addresses (IPv4 and IPv6) at port, 0 for one the system
    // picks. False with the system's reason in problem when it cannot.
    bool start(quint16 port, QString &problem);
    // Closes the port and every connection.
    void stop();
    bool isListening() const;
    quint16 port() const;

    // A new code closes the live connections opened with the old one.
    void setPairingCode(const QString &code);
    QString pairingCode() const;

    void setValue(ControlId id, int value);
    void setConnected(bool connected);
    void setMuted(bool muted);
    void setPresets(const QStringList &names);

    int liveConnectionCount() const;

    // The address to open on a phone, for the first of the machine's own
    // non-loopback IPv4 addresses (127.0.0.1 when it has none), with the code.
    QString phoneAddress() const;

signals:
    void changeRequested(ControlId id, int value);
    void muteRequested(bool on);
    void presetRequested(const QString &name);
    void liveConnectionCountChanged(int count);

private:
    friend class RemoteHttpServer;
    enum class Admission { Allowed, Refused, Paused };

    // Checks a request's code for its address: counts wrong ones, pauses.
    Admission admit(const QHostAddress &from, const QString &code);
    bool isPaused(const QHostAddress &from);
    void takeLiveConnections();
    void receive(QWebSocket *client, const QString &text);
    void sendToAll(const QByteArray &message);
    void send(QWebSocket *client, const QByteArray &message);
    QByteArray wholeState() const;

    struct Failures
    {
        int inARow = 0;
        qint64 pausedUntilMs = 0;
    };

    WebRemoteLimits m_limits;
    std::unique_ptr<RemoteHttpServer> m_http;
    QPointer<GuardedTcpServer> m_tcp;
    QList<QWebSocket *> m_clients;
    QHash<QHostAddress, Failures> m_failures;
    QString m_code;
    std::array<int, kControlCount> m_values{};
    bool m_connected = false;
    bool m_muted = false;
    QStringList m_presets;
};
