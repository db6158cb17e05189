// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/web_remote.h"

#include "protocol/status_text.h"
#include "web/pairing_code.h"
#include "web/remote_message.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

// Traces name addresses and what was refused, never a code or a URL that
// carries one.
Q_LOGGING_CATEGORY(lcWeb, "sonvaro.web", QtInfoMsg)

namespace {

const char *const kDeadlineTimer = "sonvaro-deadline";

QHostAddress plainAddress(const QHostAddress &address)
{
    // A dual-stack socket reports IPv4 peers as ::ffff:a.b.c.d; one address
    // must count as one, however it arrived.
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The Host a request names, when it is an address literal with our port:
// the page is reached by address (the QR code holds one), and refusing names
// keeps a page that rebinds its own name to this machine from reading ours.
bool isOwnHost(const QByteArray &host, quint16 port)
{
    const QString text = QString::fromLatin1(host);
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString address = text.left(colon);
    bool portOk = false;
    const uint named = text.mid(colon + 1).toUInt(&portOk);
    if (!portOk || named != port)
        return false;
    // Brackets mark an IPv6 literal and are removed for parsing, "[fe80::1]" to "fe80::1". One
    // without brackets is refused, since its last group could be taken for the port.
    if (address.startsWith(u'[') && address.endsWith(u']'))
        address = address.mid(1, address.size() - 2);
    else if (address.contains(u':'))
        return false;
    QHostAddress parsed;
    // setAddress takes only literals and looks up no names, so "localhost" is refused here.
    return parsed.setAddress(address);
}

struct Scale
{
    ControlId id;
    const char *word;
};

// The sliders alone: scaleTexts() and wholeState() walk this table, while the inputs and loudness
// are added by hand in wholeState(). The words must equal those of the control table, because
// setValue() sends changes under controlInfo(id).word and the whole state goes out under these.
const Scale kSliders[] = {{ControlId::Volume, "volume"}, {ControlId::Left, "left"},
                          {ControlId::Right, "right"},   {ControlId::Bass, "bass"},
                          {ControlId::Treble, "treble"}, {ControlId::Gain, "gain"}};

// What the page shows beside a slider: the status bar's own figure for the
// three it echoes, the window's level text for the others.
QString shownText(ControlId id, int position)
{
    std::string text;
    switch (id) {
    case ControlId::Volume: text = volumeStatus(position); break;
    case ControlId::Bass: text = bassStatus(position); break;
    case ControlId::Treble: text = trebleStatus(position); break;
    default: return QString::fromStdString(controlLevelText(id, position));
    }
    // Drops the label before the first colon: "Name: 5" would give "5". Without a colon, npos + 1
    // wraps to 0 and the whole text is kept.
    const auto colon = text.find(':');
    return QString::fromStdString(text.substr(colon + 1)).trimmed();
}

// For each slider, an array with one pair per position: the text beside the slider, then the
// window's level text. Entry 0 belongs to info.minimum, so position p is found at p - minimum;
// with a minimum of -6, position -4 would be entry 2.
QJsonObject scaleTexts()
{
    QJsonObject texts;
    for (const Scale &scale : kSliders) {
        const ControlInfo &info = controlInfo(scale.id);
        QJsonArray positions;
        for (int p = info.minimum; p <= info.maximum; ++p) {
            positions.append(QJsonArray{shownText(scale.id, p),
                                        QString::fromStdString(controlLevelText(scale.id, p))});
        }
        texts.insert(QLatin1String(scale.word), positions);
    }
    return texts;
}

// A browser runs an inline block under a hash policy only when the hash matches the bytes between
// its tags, so the body is taken untrimmed. Only the first block that opens with exactly this tag
// is covered; without one the result is empty.
QByteArray inlineHash(const QByteArray &page, const QByteArray &open, const QByteArray &close)
{
    const qsizetype start = page.indexOf(open);
    const qsizetype end = page.indexOf(close, start);
    if (start < 0 || end < 0)
        return {};
    const QByteArray body = page.mid(start + open.size(), end - start - open.size());
    return "'sha256-" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64() + "'";
}

// Qt's HTTP server traces every request with its URL, which carries the
// code, and warns once for every refused live connection, which anyone on the
// network could fill stderr with. Its debug and warning lines stay off; the
// remote traces what it refuses itself.
QLoggingCategory::CategoryFilter previousFilter = nullptr;

void quietHttpServer(QLoggingCategory *category)
{
    // Filters replace one another, so the earlier one is called first to keep its rules for the
    // other categories. It is still null while installFilter() runs, as Qt applies the new filter
    // to the known categories before returning the old one.
    if (previousFilter)
        previousFilter(category);
    const char *name = category->categoryName();
    // Compares 13 characters, the length of both names, so subcategories such as "qt.httpserver.x"
    // match too.
    if (qstrncmp(name, "qt.httpserver", 13) == 0 || qstrncmp(name, "qt.websockets", 13) == 0) {
        category->setEnabled(QtDebugMsg, false);
        category->setEnabled(QtWarningMsg, false);
    }
}

}  // namespace

// Admits a connection only while there is room, bounds what it may leave
// unread and closes it when it has not become a live connection in time:
// the HTTP server of Qt 6.4 has no limits of its own, so a client sending a
// byte a second or a body without end would otherwise hold it for ever.
class GuardedTcpServer : public QTcpServer
{
public:
    GuardedTcpServer(const WebRemoteLimits &limits, QObject *parent)
        : QTcpServer(parent)
        , m_limits(limits)
    {
    }

    // The connection a live connection was upgraded from is no longer
    // bound by the request deadline.
    void release(const QHostAddress &peer, quint16 peerPort)
    {
        // Peer address and port together pick out one connection. Both sides are compared as the
        // socket reports them, not through plainAddress(), so callers pass the raw peerAddress().
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
            if (socket && socket->peerPort() == peerPort && socket->peerAddress() == peer) {
                if (auto *timer = socket->findChild<QTimer *>(QLatin1String(kDeadlineTimer)))
                    timer->stop();
            }
        }
    }

    // Forgets sockets already deleted, whose QPointer is null, then counts those not yet
    // unconnected. A socket that is still closing counts.
    int openCount()
    {
        m_sockets.removeAll(nullptr);
        int count = 0;
        for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets))
            count += socket->state() != QAbstractSocket::UnconnectedState;
        return count;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The new socket is not in m_sockets yet, so with a limit of 2 the third connection is the
        // one turned away.
        if (openCount() >= m_limits.maxConnections) {
            qCInfo(lcWeb) << "refusing a connection from" << socket->peerAddress().toString()
                          << "while" << m_limits.maxConnections << "are open";
            socket->abort();
            socket->deleteLater();
            return;
        }
        // Qt stops taking bytes from the network once this many are unread, so a client that sends
        // faster is held back.
        socket->setReadBufferSize(m_limits.maxRequestBytes);
        // A child of the socket, so it goes with it and release() can find it. It runs from
        // acceptance and only release() stops it, so a connection that served the page is closed
        // by it too.
        auto *deadline = new QTimer(socket);
        deadline->setObjectName(QLatin1String(kDeadlineTimer));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            qCInfo(lcWeb) << "closing a connection from" << socket->peerAddress().toString()
                          << "that sent no whole request in time";
            socket->abort();
        });
        deadline->start(m_limits.requestDeadlineMs);
        m_sockets.append(socket);
        // Overriding incomingConnection() takes over this duty: without the call the HTTP server
        // would never be handed the socket.
        addPendingConnection(socket);
    }

private:
    WebRemoteLimits m_limits;
    QList<QPointer<QTcpSocket>> m_sockets;
};

// The page and the answers to everything else. Each answer carries the
// headers that keep the page from being framed, sniffed or sending its
// address elsewhere, and says exactly what it may load: its own inline
// script and style, and its own live connection.
class RemoteHttpServer : public QAbstractHttpServer
{
public:
    explicit RemoteHttpServer(WebRemote &remote)
        : m_remote(remote)
    {
        QFile file(QStringLiteral(":/sonvaro/web/remote_page.html"));
        if (file.open(QIODevice::ReadOnly))
            m_page = file.readAll();
        // Hashed once from the page as it will be sent; if the page were altered afterwards, the
        // browser would refuse its script and style.
        m_scriptHash = inlineHash(m_page, "<script>", "</script>");
        m_styleHash = inlineHash(m_page, "<style>", "</style>");
    }

    const QByteArray &page() const { return m_page; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const QHostAddress from = plainAddress(request.remoteAddress());
        const QString path = request.url().path();
        const QByteArray host = request.value("host");
        const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive)
                             == 0;
        // Preset for missingHandler(), which answers when this returns false: an upgrade to
        // another path is 404, and one that fails a check below is 403.
        m_refusal = QHttpServerResponder::StatusCode::NotFound;
        if (upgrade) {
            // Qt hands an upgrade to its WebSocket server only when this
            // returns true; a false one goes to missingHandler and is closed,
            // so a refused live connection never opens.
            if (path != QLatin1String("/live"))
                return false;
            m_refusal = QHttpServerResponder::StatusCode::Forbidden;
            if (!isOwnHost(host, m_remote.port()))
                return false;
            if (request.value("origin") != "http://" + host) {
                qCInfo(lcWeb) << "refusing a live connection from" << from.toString()
                              << "opened by another page";
                return false;
            }
            const QString code = request.query().queryItemValue(QStringLiteral("code"));
            return m_remote.admit(from, code) == WebRemote::Admission::Allowed;
        }
        // No code is looked at here, so a stray request, such as a browser's for its icon, does
        // not count as a wrong code.
        if (path != QLatin1String("/")) {
            answer(socket, QHttpServerResponder::StatusCode::NotFound, "Not found\n", request);
            return true;
        }
        if (request.method() != QHttpServerRequest::Method::Get
            && request.method() != QHttpServerRequest::Method::Head) {
            answer(socket, QHttpServerResponder::StatusCode::MethodNotAllowed, "Only GET\n",
                   request);
            return true;
        }
        // Comes before admit(), so a request by another name is neither counted as a wrong code
        // nor told whether its code was right.
        if (!isOwnHost(host, m_remote.port())) {
            qCInfo(lcWeb) << "refusing a request from" << from.toString()
                          << "for a host that is not this machine's address";
            answer(socket, QHttpServerResponder::StatusCode::Forbidden, "Forbidden\n", request);
            return true;
        }
        const QString code = request.query().queryItemValue(QStringLiteral("code"));
        if (m_remote.admit(from, code) != WebRemote::Admission::Allowed) {
            answer(socket, QHttpServerResponder::StatusCode::Forbidden, "Forbidden\n", request);
            return true;
        }
        // HEAD gets the headers of GET without the body; the length is passed apart, because the
        // empty body would give 0.
        QByteArray body = m_page;
        if (request.method() == QHttpServerRequest::Method::Head)
            body.clear();
        answer(socket, QHttpServerResponder::StatusCode::Ok, body, request,
               "text/html; charset=utf-8", host, m_page.size());
        return true;
    }

    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const QByteArray text = m_refusal == QHttpServerResponder::StatusCode::Forbidden
                                    ? QByteArray("Forbidden\n")
                                    : QByteArray("Not found\n");
        answer(socket, m_refusal, text, request);
        m_refusal = QHttpServerResponder::StatusCode::NotFound;
    }

private:
    // host is given only for the page itself: it opens the policy for the page's script, style and
    // live connection, while other answers may load nothing. A negative length means the size of
    // body.
    void answer(QTcpSocket *socket, QHttpServerResponder::StatusCode status, const QByteArray &body,
                const QHttpServerRequest &request,
                const QByteArray &type = "text/plain; charset=utf-8", const QByteArray &host = {},
                qsizetype length = -1)
    {
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(status);
        responder.writeHeader("Content-Type", type);
        responder.writeHeader("Content-Length",
                              QByteArray::number(length < 0 ? body.size() : length));
        responder.writeHeader("Cache-Control", "no-store");
        responder.writeHeader("X-Content-Type-Options", "nosniff");
        responder.writeHeader("X-Frame-Options", "DENY");
        responder.writeHeader("Referrer-Policy", "no-referrer");
        QByteArray policy = "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
                            "form-action 'none'";
        if (!host.isEmpty()) {
            policy += "; script-src " + m_scriptHash + "; style-src " + m_styleHash
                      + "; connect-src ws://" + host + "; img-src data:";
        }
        responder.writeHeader("Content-Security-Policy", policy);
        if (status != QHttpServerResponder::StatusCode::Ok)
            responder.writeHeader("Connection", "close");
        responder.writeBody(body);
        // A refused client has to connect again; what was written is still sent before the socket
        // closes.
        if (status != QHttpServerResponder::StatusCode::Ok)
            socket->disconnectFromHost();
    }

    WebRemote &m_remote;
    QHttpServerResponder::StatusCode m_refusal = QHttpServerResponder::StatusCode::NotFound;
    QByteArray m_page;
    QByteArray m_scriptHash;
    QByteArray m_styleHash;
};

WebRemote::WebRemote(QObject *parent, WebRemoteLimits limits)
    : QObject(parent)
    , m_limits(limits)
{
    for (const ControlInfo &info : controlTable())
        m_values[static_cast<std::size_t>(info.id)] = info.designPosition;
    // Once per process, not per remote: a second installation would get quietHttpServer back as
    // the previous filter, and it would then call itself without end.
    static const bool quiet = [] {
        previousFilter = QLoggingCategory::installFilter(quietHttpServer);
        return true;
    }();
    Q_UNUSED(quiet);
}

WebRemote::~WebRemote()
{
    stop();
}

bool WebRemote::start(quint16 port, QString &problem)
{
    stop();
    m_http = std::make_unique<RemoteHttpServer>(*this);
    // The server is a child of m_http, so resetting m_http, here on failure or in stop(), deletes
    // it too.
    auto *tcp = new GuardedTcpServer(m_limits, m_http.get());
    // Port 0 lets the system pick; port() then reports the one it got.
    if (!tcp->listen(QHostAddress::Any, port)) {
        problem = tcp->errorString();
        m_http.reset();
        return false;
    }
    m_tcp = tcp;
    m_http->bind(tcp);
    connect(m_http.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &WebRemote::takeLiveConnections);
    qCInfo(lcWeb) << "listening at port" << tcp->serverPort();
    return true;
}

void WebRemote::stop()
{
    const bool hadClients = !m_clients.isEmpty();
    for (QWebSocket *client : std::as_const(m_clients)) {
        // Cut off first: abort() emits disconnected, and its handler would remove the client from
        // the list this loop walks and announce a count each time. One announcement follows after
        // the loop.
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    m_clients.clear();
    m_http.reset();
    if (hadClients)
        emit liveConnectionCountChanged(0);
}

bool WebRemote::isListening() const
{
    return m_tcp && m_tcp->isListening();
}

quint16 WebRemote::port() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

void WebRemote::setPairingCode(const QString &code)
{
    if (code == m_code)
        return;
    m_code = code;
    // The counts and pauses belonged to the old code; a phone paused for using it may try the new
    // one at once.
    m_failures.clear();
    const bool hadClients = !m_clients.isEmpty();
    for (QWebSocket *client : std::as_const(m_clients)) {
        client->disconnect(this);
        // Closed with a code and a reason, unlike in stop(), so the phone is told why it was cut
        // off.
        client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("new code"));
        client->deleteLater();
    }
    m_clients.clear();
    if (hadClients)
        emit liveConnectionCountChanged(0);
}

QString WebRemote::pairingCode() const
{
    return m_code;
}

void WebRemote::setValue(ControlId id, int value)
{
    const auto index = static_cast<std::size_t>(id);
    m_values[index] = value;
    QJsonObject values;
    switch (controlInfo(id).kind) {
    case ControlKind::InputButton: {
        int input = 0;
        // The page gets one number for the three buttons, so a change of one sends the number
        // worked out from all of them: only Input2 pressed gives 2, none gives 0. Input1 to Input3
        // must stay consecutive in ControlId.
        for (int i = 0; i < 3; ++i) {
            if (m_values[static_cast<std::size_t>(ControlId::Input1) + static_cast<std::size_t>(i)])
                input = i + 1;
        }
        values.insert(QStringLiteral("input"), input);
        break;
    }
    default: values.insert(QLatin1String(controlInfo(id).word), value); break;
    }
    sendToAll(QJsonDocument(QJsonObject{{QStringLiteral("values"), values}})
                  .toJson(QJsonDocument::Compact));
}

void WebRemote::setConnected(bool connected)
{
    // Kept for wholeState() as well as sent; while it is false, receive() passes no request on.
    m_connected = connected;
    sendToAll(QJsonDocument(QJsonObject{{QStringLiteral("connected"), connected}})
                  .toJson(QJsonDocument::Compact));
}

void WebRemote::setMuted(bool muted)
{
    m_muted = muted;
    sendToAll(QJsonDocument(QJsonObject{{QStringLiteral("muted"), muted}})
                  .toJson(QJsonDocument::Compact));
}

void WebRemote::setPresets(const QStringList &names)
{
    m_presets = names;
    sendToAll(
        QJsonDocument(QJsonObject{{QStringLiteral("presets"), QJsonArray::fromStringList(names)}})
            .toJson(QJsonDocument::Compact));
}

int WebRemote::liveConnectionCount() const
{
    return static_cast<int>(m_clients.size());
}

QString WebRemote::phoneAddress() const
{
    QString address = QStringLiteral("127.0.0.1");
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &candidate : addresses) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback()
            && !candidate.isLinkLocal()) {
            address = candidate.toString();
            break;
        }
    }
    return QStringLiteral("http://%1:%2/?code=%3").arg(address).arg(port()).arg(m_code);
}

bool WebRemote::isPaused(const QHostAddress &from)
{
    const auto found = m_failures.constFind(from);
    return found != m_failures.constEnd() && found->pausedUntilMs > nowMs();
}

WebRemote::Admission WebRemote::admit(const QHostAddress &from, const QString &code)
{
    // A paused address is refused even with the right code, and tries during the pause neither
    // count nor lengthen it.
    if (isPaused(from)) {
        qCInfo(lcWeb) << "refusing" << from.toString() << "while it is paused for wrong codes";
        return Admission::Paused;
    }
    const QByteArray given = code.toUtf8();
    const QByteArray expected = m_code.toUtf8();
    if (pairingCodeMatches(std::string_view(expected.constData(), expected.size()),
                           std::string_view(given.constData(), given.size()))) {
        m_failures.remove(from);
        return Admission::Allowed;
    }
    // The table only grows by wrong codes; past a bound, forget the
    // addresses that are no longer paused.
    if (m_failures.size() > 4096) {
        const qint64 now = nowMs();
        m_failures.removeIf(
            [now](const auto &entry) { return entry.value().pausedUntilMs <= now; });
    }
    // Taken after the clean-up above, since removing entries could leave a reference into the
    // table dangling.
    Failures &failures = m_failures[from];
    // With a limit of 5, the fifth wrong code starts the pause; that request itself is still
    // answered as Refused. The count returns to 0, so after the pause there are five tries again.
    if (++failures.inARow >= m_limits.wrongCodesBeforePause) {
        failures.inARow = 0;
        failures.pausedUntilMs = nowMs() + m_limits.pauseMs;
        qCInfo(lcWeb) << "pausing" << from.toString() << "after" << m_limits.wrongCodesBeforePause
                      << "wrong codes in a row";
    } else {
        qCInfo(lcWeb) << "refusing a wrong or missing code from" << from.toString();
    }
    return Admission::Refused;
}

void WebRemote::takeLiveConnections()
{
    while (m_http && m_http->hasPendingWebSocketConnections()) {
        // Ownership passes from the unique_ptr to this object, and the client is freed with
        // deleteLater() when refused, dropped or disconnected.
        QWebSocket *client = m_http->nextPendingWebSocketConnection().release();
        client->setParent(this);
        if (m_tcp)
            m_tcp->release(client->peerAddress(), client->peerPort());
        const QHostAddress from = plainAddress(client->peerAddress());
        const QUrl url = client->requestUrl();
        const QByteArray host = url.port() > 0 ? url.host(QUrl::FullyEncoded).toLatin1() + ':'
                                                     + QByteArray::number(url.port())
                                               : QByteArray();
        // An IPv6 host needs its brackets back to match the Host and Origin forms: url.host()
        // gives "fe80::1", the check wants "[fe80::1]:8480".
        const QByteArray hostForUrl =
            url.host().contains(u':')
                ? '[' + url.host().toLatin1() + "]:" + QByteArray::number(url.port())
                : host;
        // Checked again as the request was: nothing of a connection that
        // should not have been let through is ever read.
        bool refused = url.path() != QLatin1String("/live") || !isOwnHost(hostForUrl, port());
        if (!refused
            && client->origin() != QLatin1String("http://") + QString::fromLatin1(hostForUrl)) {
            qCInfo(lcWeb) << "refusing a live connection from" << from.toString()
                          << "opened by another page";
            refused = true;
        }
        if (!refused
            && admit(from, QUrlQuery(url).queryItemValue(QStringLiteral("code")))
                   != Admission::Allowed)
            refused = true;
        if (refused) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("refused"));
            client->deleteLater();
            continue;
        }
        client->setMaxAllowedIncomingFrameSize(kRemoteMessageMaxSize);
        client->setMaxAllowedIncomingMessageSize(kRemoteMessageMaxSize);
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString &text) { receive(client, text); });
        connect(client, &QWebSocket::binaryMessageReceived, client,
                [client] { client->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            if (m_clients.removeOne(client)) {
                client->deleteLater();
                emit liveConnectionCountChanged(liveConnectionCount());
            }
        });
        m_clients.append(client);
        qCInfo(lcWeb) << "live connection from" << from.toString();
        emit liveConnectionCountChanged(liveConnectionCount());
        // Sent after the client is listed, so later changes reach it through sendToAll(); those
        // carry only what changed and rely on this first message.
        send(client, wholeState());
    }
}

void WebRemote::receive(QWebSocket *client, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const RemoteMessageReading reading = parseRemoteMessage(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!reading.ok) {
        qCInfo(lcWeb) << "ignoring a message from" << client->peerAddress().toString() << ":"
                      << reading.problem.c_str();
        return;
    }
    // As in the window, nothing is changed while the device is not connected.
    if (!m_connected)
        return;
    const RemoteMessage &message = reading.message;
    switch (message.kind) {
    case RemoteMessage::Kind::Mute: emit muteRequested(message.on); return;
    case RemoteMessage::Kind::Preset:
        emit presetRequested(QString::fromStdString(message.name));
        return;
    case RemoteMessage::Kind::Set: break;
    }
    // "input" is no control of its own: 2 becomes a press, value 1, of the button at Input1 + 1.
    // Numbers other than 1 to 3 are dropped.
    if (message.name == "input") {
        if (message.value >= 1 && message.value <= 3) {
            emit changeRequested(
                static_cast<ControlId>(static_cast<int>(ControlId::Input1) + message.value - 1), 1);
        }
        return;
    }
    // The input buttons are reached only through "input", so their own words are refused. The
    // bounds come from the control table.
    const ControlInfo *info = findControlByWord(message.name);
    if (!info || info->kind == ControlKind::InputButton || message.value < info->minimum
        || message.value > info->maximum) {
        qCInfo(lcWeb) << "ignoring a change of an unknown control or out of its range";
        return;
    }
    emit changeRequested(info->id, message.value);
}

void WebRemote::send(QWebSocket *client, const QByteArray &message)
{
    // A phone that stops reading is dropped rather than given an ever
    // longer queue; it gets the whole state again when it comes back.
    if (client->bytesToWrite() > m_limits.maxUnsentBytes) {
        qCInfo(lcWeb) << "dropping" << client->peerAddress().toString() << "which reads nothing";
        client->abort();
        return;
    }
    client->sendTextMessage(QString::fromUtf8(message));
}

void WebRemote::sendToAll(const QByteArray &message)
{
    // A copy, since send() may abort a client and so change m_clients during the loop; the
    // pointers stay valid because the disconnected handler uses deleteLater().
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients)
        send(client, message);
}

// Gives a new phone everything in one message, under the same keys as the single updates; "texts"
// goes out only here, as the texts do not change with the positions.
QByteArray WebRemote::wholeState() const
{
    QJsonObject values;
    for (const Scale &scale : kSliders)
        values.insert(QLatin1String(scale.word), m_values[static_cast<std::size_t>(scale.id)]);
    int input = 0;
    for (int i = 0; i < 3; ++i) {
        if (m_values[static_cast<std::size_t>(ControlId::Input1) + static_cast<std::size_t>(i)])
            input = i + 1;
    }
    values.insert(QStringLiteral("input"), input);
    values.insert(QStringLiteral("loudness"),
                  m_values[static_cast<std::size_t>(ControlId::Loudness)]);
    QJsonObject state{{QStringLiteral("values"), values},
                      {QStringLiteral("connected"), m_connected},
                      {QStringLiteral("muted"), m_muted},
                      {QStringLiteral("presets"), QJsonArray::fromStringList(m_presets)},
                      {QStringLiteral("texts"), scaleTexts()}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}
