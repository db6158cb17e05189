// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The web remote in the test's own process, reached only on 127.0.0.1: the
// page's answers and headers, the pairing code and the pause after wrong
// ones, the live connection's Origin check, its messages both ways and the
// limits a bad client meets.

#include "web/web_remote.h"

#include "web/pairing_code.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

// Starts a server on a loopback port, sends it requests and messages over real sockets, and checks
// the replies, the signals and the count of live connections. A fresh server with small limits is
// built before every test and data row, so wrong-code counts and pauses never carry over. Plain
// HTTP goes through ask() and get(), WebSocket clients mostly through openLive(). Server and
// clients share one thread, so nothing is answered until a wait or processEvents() runs the event
// loop. Declaring ControlId as a metatype lets QSignalSpy keep it in a QVariant, from which
// value<ControlId>() takes it back.
Q_DECLARE_METATYPE(ControlId)

namespace {

// 26 letters, the length makePairingCode() gives, and all of them plain letters, so the code goes
// into a URL without percent-encoding.
const QString kCode = QStringLiteral("abcdefghijklmnopqrstuvwxyz");

// What ask() brings back. A connection that fails or gets no reply leaves status at 0, which no
// expected HTTP status equals.
struct Answer
{
    int status = 0;
    // Lower-casing lets the tests search for header names and values without regard to how the
    // server spells them.
    QByteArray head;  // status line and headers, lower-cased
    QByteArray body;
    // Set only when ask() sees the connection end while it is still reading; it stays false when
    // the full body came first or the time ran out.
    bool closed = false;
};

// One raw request on a connection of its own; reads until the server closes
// or the whole body has come.
Answer ask(quint16 port, const QByteArray &request, int timeoutMs = 5000)
{
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The remote runs in this thread: every wait here lets its events run.
    QElapsedTimer clock;
    // One clock covers connecting and reading together, so timeoutMs bounds the whole call and not
    // each step.
    clock.start();
    while (socket.state() != QAbstractSocket::ConnectedState && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    if (socket.state() != QAbstractSocket::ConnectedState)
        return answer;
    socket.write(request);
    QByteArray all;
    while (clock.elapsed() < timeoutMs) {
        // Bytes that came just before the close are still in the socket here; the readAll() after
        // the loop collects them.
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            answer.closed = true;
            break;
        }
        QTest::qWait(5);
        all += socket.readAll();
        // The blank line ends the headers. Until it has come, no length can be trusted to be
        // complete, so the loop goes on reading.
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = all.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // A reply without this header has no known end, so reading then goes on until the
            // server closes or the time is up.
            if (at >= 0) {
                const qsizetype lineEnd = head.indexOf('\r', at);
                // 15 is the length of "content-length:", so the slice runs from just after the
                // colon to the end of that header line.
                const int length = head.mid(at + 15, lineEnd - at - 15).trimmed().toInt();
                // The 4 is the blank line's "\r\n\r\n". With headers of 200 bytes and a length of
                // 50, the answer is whole at 254 bytes.
                if (all.size() >= end + 4 + length)
                    break;
            }
        }
    }
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    answer.head = all.left(end).toLower();
    answer.body = all.mid(end + 4);
    // In "http/1.1 200 ok" the version and the space take positions 0 to 8, so the three digits
    // start at 9. An empty head gives 0.
    answer.status = answer.head.mid(9, 3).toInt();
    return answer;
}

// Builds a complete request without a body. The Host header names the server's own address unless
// a test passes another, which is how a foreign name is tried.
QByteArray get(quint16 port, const QByteArray &target, const QByteArray &host = {})
{
    const QByteArray named = host.isEmpty() ? "127.0.0.1:" + QByteArray::number(port) : host;
    return "GET " + target + " HTTP/1.1\r\nHost: " + named + "\r\n\r\n";
}

// A live connection as a browser opens it, with the Origin it claims.
std::unique_ptr<QWebSocket> openLive(quint16 port, const QString &code, const QString &origin)
{
    // Returns before the handshake is done, since that needs the event loop. A caller can
    // therefore attach its QSignalSpy afterwards without missing a signal, provided it does so
    // before the next wait. The caller owns the socket, and the connection lasts no longer than
    // the returned pointer.
    auto socket = std::make_unique<QWebSocket>(origin);
    QNetworkRequest request(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/live?code=%2").arg(port).arg(code)));
    socket->open(request);
    return socket;
}

QString ownOrigin(quint16 port)
{
    // Scheme, address and port must all be those the page was served from;
    // liveConnectionRefusals() shows that another port alone is enough to be refused.
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}  // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table for its
// namesake, which then runs once per row. The class lives in a .cpp file, so the moc output has to
// be included at the end.
class TestWebRemote : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pageAnswers_data();
    void pageAnswers();
    void pageHeadersForbidFramingAndLoading();
    void wrongCodesPauseTheirAddress();
    void liveConnectionRefusals_data();
    void liveConnectionRefusals();
    void liveConnectionGetsStateAndFollows();
    void messagesBecomeRequests_data();
    void messagesBecomeRequests();
    void badMessagesAreIgnored_data();
    void badMessagesAreIgnored();
    void nothingIsAskedWhileDisconnected();
    void newCodeClosesLiveConnections();
    void slowRequestIsClosedAtItsDeadline();
    void oversizedRequestIsCutOff();
    void clientThatNeverReadsIsDropped();
    void connectionsBeyondTheLimitAreRefused();
    void portInUseIsReported();
    void pairingCodesAreLongAndCompared();

private:
    std::unique_ptr<WebRemote> m_remote;
    // Chosen anew by the system for each test, so it is only valid after init() has run.
    quint16 m_port = 0;
    // A copy of what the remote was built with. Tests read their loop counts and time bounds from
    // it, so changing a limit in init() changes them too.
    WebRemoteLimits m_limits;
};

void TestWebRemote::init()
{
    // Registered before any QSignalSpy on changeRequested exists, because a spy can only record
    // argument types the metatype system knows.
    qRegisterMetaType<ControlId>();
    m_limits = WebRemoteLimits{};
    // Small values keep the tests short: three wrong codes bring a pause of 600 ms, and a request
    // has 800 ms to arrive.
    m_limits.wrongCodesBeforePause = 3;
    m_limits.pauseMs = 600;
    m_limits.requestDeadlineMs = 800;
    m_limits.maxConnections = 20;
    // 64 KiB is low enough for clientThatNeverReadsIsDropped() to exceed with small messages.
    m_limits.maxUnsentBytes = 64 * 1024;
    m_remote = std::make_unique<WebRemote>(nullptr, m_limits);
    m_remote->setPairingCode(kCode);
    m_remote->setConnected(true);
    QString problem;
    // Port 0 asks the system for any free port, so test runs side by side don't collide; the real
    // number is read back from port().
    QVERIFY2(m_remote->start(0, problem), qPrintable(problem));
    m_port = m_remote->port();
    QVERIFY(m_port != 0);
}

void TestWebRemote::cleanup()
{
    // Destroys the remote between tests, and with it the pairing code and counts that the next
    // test must not inherit.
    m_remote.reset();
}

void TestWebRemote::pageAnswers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("isPage");

    QTest::addRow("the page with the code")
        << QByteArray("/?code=" + kCode.toLatin1()) << 200 << true;
    QTest::addRow("no code is forbidden") << QByteArray("/") << 403 << false;
    // Differs from the real code in the last letter only, so a comparison that stopped early would
    // let it through.
    QTest::addRow("a wrong code is forbidden")
        << QByteArray("/?code=abcdefghijklmnopqrstuvwxyy") << 403 << false;
    QTest::addRow("the code with one more letter is forbidden")
        << QByteArray("/?code=" + kCode.toLatin1() + "a") << 403 << false;
    // 13 of the 26 letters: a correct beginning must not count as a match.
    QTest::addRow("the code's first half is forbidden")
        << QByteArray("/?code=abcdefghijklm") << 403 << false;
    QTest::addRow("any other path is not found") << QByteArray("/favicon.ico") << 404 << false;
    // The right code does not turn an unknown path into a page; the answer is 404 with or without
    // it.
    QTest::addRow("another path with the code is not found")
        << QByteArray("/etc/passwd?code=" + kCode.toLatin1()) << 404 << false;
}

void TestWebRemote::pageAnswers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, isPage);
    const Answer answer = ask(m_port, get(m_port, request));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body.contains("<title>Sonvaro remote</title>"), isPage);
}

void TestWebRemote::pageHeadersForbidFramingAndLoading()
{
    const Answer page = ask(m_port, get(m_port, "/?code=" + kCode.toLatin1()));
    QCOMPARE(page.status, 200);
    // The leading line break makes sure the name starts a header line and is not part of another
    // header's value.
    QVERIFY(page.head.contains("\r\nx-frame-options: deny"));
    QVERIFY(page.head.contains("\r\nx-content-type-options: nosniff"));
    QVERIFY(page.head.contains("\r\nreferrer-policy: no-referrer"));
    QVERIFY(page.head.contains("\r\ncache-control: no-store"));
    const qsizetype at = page.head.indexOf("content-security-policy:");
    QVERIFY(at >= 0);
    // Cuts out this one header line, so the checks below can't be met by text elsewhere in the
    // head.
    const QByteArray policy = page.head.mid(at, page.head.indexOf('\r', at) - at);
    QVERIFY2(policy.contains("default-src 'none'"), policy.constData());
    QVERIFY2(policy.contains("frame-ancestors 'none'"), policy.constData());
    QVERIFY2(policy.contains("script-src 'sha256-"), policy.constData());
    // The page may connect only back to the server it came from, so the policy has to carry the
    // port picked at run time.
    QVERIFY2(policy.contains("connect-src ws://127.0.0.1:" + QByteArray::number(m_port)),
             policy.constData());
    // Allowing inline code in general would undo the hash in script-src, which ties scripts to
    // known content.
    QVERIFY2(!policy.contains("unsafe-inline"), policy.constData());

    // A name that is not this machine's address (a page rebinding its own
    // name here) gets nothing, code or not.
    const Answer named = ask(m_port, get(m_port, "/?code=" + kCode.toLatin1(),
                                         "evil.example:" + QByteArray::number(m_port)));
    QCOMPARE(named.status, 403);
    QVERIFY(!named.body.contains("<title>"));
    // Path, code and Host are all right here, so the method is the only reason left for a refusal.
    const Answer post =
        ask(m_port, "POST /?code=" + kCode.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:"
                        + QByteArray::number(m_port) + "\r\nContent-Length: 0\r\n\r\n");
    QCOMPARE(post.status, 405);
}

void TestWebRemote::wrongCodesPauseTheirAddress()
{
    // With a limit of 3 the sequence is two wrong codes, the right one answered with 200, then
    // three wrong ones that start the pause. The two refusals checked after that have to happen
    // within its 600 ms.
    const QByteArray right = "/?code=" + kCode.toLatin1();
    // Wrong ones below the limit, then the right one: the count starts again.
    for (int i = 0; i < m_limits.wrongCodesBeforePause - 1; ++i)
        QCOMPARE(ask(m_port, get(m_port, "/?code=wrong")).status, 403);
    QCOMPARE(ask(m_port, get(m_port, right)).status, 200);
    for (int i = 0; i < m_limits.wrongCodesBeforePause; ++i)
        QCOMPARE(ask(m_port, get(m_port, "/?code=wrong")).status, 403);
    // Paused: even the right code, and the live connection, are refused.
    QCOMPARE(ask(m_port, get(m_port, right)).status, 403);
    auto live = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy closed(live.get(), &QWebSocket::disconnected);
    QVERIFY(closed.wait(5000));
    QCOMPARE(m_remote->liveConnectionCount(), 0);
    // The pause ends by itself.
    QTRY_COMPARE_WITH_TIMEOUT(ask(m_port, get(m_port, right)).status, 200, 5000);
}

void TestWebRemote::liveConnectionRefusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("origin");

    // Each row spoils one thing and leaves the rest right, so a refusal can be traced to that one
    // check.
    QTest::addRow("a foreign page's origin") << "/live" << kCode << "http://evil.example";
    QTest::addRow("the page's origin at another port") << "/live" << kCode << "http://127.0.0.1:1";
    QTest::addRow("no origin") << "/live" << kCode << "";
    QTest::addRow("a wrong code") << "/live"
                                  << "abcdefghijklmnopqrstuvwxyy"
                                  << "own";
    QTest::addRow("no code") << "/live"
                             << ""
                             << "own";
    QTest::addRow("another path") << "/other" << kCode << "own";
}

void TestWebRemote::liveConnectionRefusals()
{
    QFETCH(QString, path);
    QFETCH(QString, code);
    QFETCH(QString, origin);
    // The data table is filled before init() has started the remote, when the port isn't known
    // yet. "own" stands in for the real origin until here.
    if (origin == QLatin1String("own"))
        origin = ownOrigin(m_port);
    QSignalSpy asked(m_remote.get(), &WebRemote::changeRequested);
    QWebSocket socket(origin);
    QSignalSpy closed(&socket, &QWebSocket::disconnected);
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2?code=%3").arg(m_port).arg(path, code)));
    // Whatever the handshake let through, a change sent at once goes nowhere.
    connect(&socket, &QWebSocket::connected, &socket, [&socket] {
        socket.sendTextMessage(QStringLiteral("{\"set\":\"volume\",\"value\":5}"));
    });
    QVERIFY(closed.wait(5000));
    // A refused client must not receive the state either, not even in the moment before it is
    // closed.
    QCOMPARE(received.count(), 0);
    // Something that should not happen can't be waited for, so a change still on its way gets 50
    // ms to show up.
    QTest::qWait(50);
    QCOMPARE(asked.count(), 0);
    QCOMPARE(m_remote->liveConnectionCount(), 0);
}

void TestWebRemote::liveConnectionGetsStateAndFollows()
{
    // Set before anyone is connected: a new client has to learn these values from its first
    // message, not from later updates.
    m_remote->setValue(ControlId::Bass, 3);
    m_remote->setPresets({QStringLiteral("Late show"), QStringLiteral("Rehearsal")});
    auto live = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy received(live.get(), &QWebSocket::textMessageReceived);
    QVERIFY(received.wait(5000));
    // takeFirst() removes the full state from the spy, so the updates below are counted from index
    // 0.
    const QString whole = received.takeFirst().at(0).toString();
    QVERIFY2(whole.contains(QLatin1String("\"bass\":3")), qPrintable(whole));
    QVERIFY2(whole.contains(QLatin1String("\"connected\":true")), qPrintable(whole));
    QVERIFY2(whole.contains(QLatin1String("\"presets\":[\"Late show\",\"Rehearsal\"]")),
             qPrintable(whole));
    // The status bar's figures, and the level texts a screen reader says.
    QVERIFY2(whole.contains(QLatin1String("[\"-20dB\",\"-20 dB\"]")), qPrintable(whole));
    QVERIFY2(whole.contains(QLatin1String("[\"step 5 of 31\",\"step 5 of 31\"]")),
             qPrintable(whole));
    QCOMPARE(m_remote->liveConnectionCount(), 1);

    m_remote->setValue(ControlId::Volume, 20);
    // The input buttons reach the client as one number: switching Input1 off gives 0 for none, and
    // switching Input3 on gives 3.
    m_remote->setValue(ControlId::Input1, 0);
    m_remote->setValue(ControlId::Input3, 1);
    m_remote->setMuted(true);
    m_remote->setConnected(false);
    // Five calls above, five messages here: each change is sent on its own and in the order made,
    // not merged with the next.
    QTRY_COMPARE(received.count(), 5);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("{\"values\":{\"volume\":20}}"));
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("{\"values\":{\"input\":0}}"));
    QCOMPARE(received.at(2).at(0).toString(), QStringLiteral("{\"values\":{\"input\":3}}"));
    QCOMPARE(received.at(3).at(0).toString(), QStringLiteral("{\"muted\":true}"));
    QCOMPARE(received.at(4).at(0).toString(), QStringLiteral("{\"connected\":false}"));
}

void TestWebRemote::messagesBecomeRequests_data()
{
    QTest::addColumn<QString>("message");
    // An int and not a ControlId, so that -1 can mark the rows that expect a mute or preset
    // request instead.
    QTest::addColumn<int>("control");  // -1: no change asked
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("other");  // "mute on", "mute off", a preset's name

    QTest::addRow("volume") << "{\"set\":\"volume\",\"value\":12}" << int(ControlId::Volume) << 12
                            << "";
    QTest::addRow("bass at the top")
        << "{\"set\":\"bass\",\"value\":0}" << int(ControlId::Bass) << 0 << "";
    QTest::addRow("gain, keys the other way round")
        << "{ \"value\" : 3 , \"set\" : \"gain\" }" << int(ControlId::Gain) << 3 << "";
    // The way back from one number to a button: input 2 becomes a request to set Input2 to 1.
    QTest::addRow("input 2 checks it")
        << "{\"set\":\"input\",\"value\":2}" << int(ControlId::Input2) << 1 << "";
    QTest::addRow("loudness on") << "{\"set\":\"loudness\",\"value\":1}" << int(ControlId::Loudness)
                                 << 1 << "";
    QTest::addRow("mute on") << "{\"mute\":true}" << -1 << 0 << "mute on";
    QTest::addRow("mute off") << "{\"mute\":false}" << -1 << 0 << "mute off";
    QTest::addRow("a preset") << "{\"preset\":\"Late show\"}" << -1 << 0 << "Late show";
    QTest::addRow("a preset named in UTF-8")
        << "{\"preset\":\"Sp\u00e4t\"}" << -1 << 0 << "Sp\u00e4t";
}

void TestWebRemote::messagesBecomeRequests()
{
    QFETCH(QString, message);
    QFETCH(int, control);
    QFETCH(int, value);
    QFETCH(QString, other);
    QSignalSpy changes(m_remote.get(), &WebRemote::changeRequested);
    QSignalSpy mutes(m_remote.get(), &WebRemote::muteRequested);
    QSignalSpy presets(m_remote.get(), &WebRemote::presetRequested);
    // A spy that could not attach to its signal would stay at 0 and make the total at the end
    // meaningless.
    QVERIFY(changes.isValid() && mutes.isValid() && presets.isValid());
    auto live = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy connected(live.get(), &QWebSocket::connected);
    // The message can only be sent once the handshake is through.
    QVERIFY(connected.wait(5000));
    live->sendTextMessage(message);
    if (control >= 0) {
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<ControlId>(), static_cast<ControlId>(control));
        QCOMPARE(changes.at(0).at(1).toInt(), value);
    } else if (other.startsWith(QLatin1String("mute "))) {
        QTRY_COMPARE(mutes.count(), 1);
        QCOMPARE(mutes.at(0).at(0).toBool(), other == QLatin1String("mute on"));
    } else {
        QTRY_COMPARE(presets.count(), 1);
        QCOMPARE(presets.at(0).at(0).toString(), other);
    }
    // Leaves time for a second, unwanted request. The sum over all three spies then shows that one
    // message led to exactly one request of one kind.
    QTest::qWait(30);
    QCOMPARE(changes.count() + mutes.count() + presets.count(), 1);
}

void TestWebRemote::badMessagesAreIgnored_data()
{
    QTest::addColumn<QString>("message");
    QTest::addRow("not JSON") << "volume=3";
    QTest::addRow("an unknown control") << "{\"set\":\"balance\",\"value\":3}";
    // One past the top: the highest volume used in these tests is 63.
    QTest::addRow("volume past its range") << "{\"set\":\"volume\",\"value\":64}";
    QTest::addRow("a negative value") << "{\"set\":\"bass\",\"value\":-1}";
    QTest::addRow("a fraction") << "{\"set\":\"volume\",\"value\":1.5}";
    QTest::addRow("the value as text") << "{\"set\":\"volume\",\"value\":\"3\"}";
    QTest::addRow("a key twice") << "{\"set\":\"volume\",\"value\":3,\"value\":4}";
    // Either half would be valid alone; together they must cause neither a volume change nor a
    // mute.
    QTest::addRow("two messages in one") << "{\"set\":\"volume\",\"value\":3,\"mute\":true}";
    QTest::addRow("input 4") << "{\"set\":\"input\",\"value\":4}";
    QTest::addRow("an input by its button word") << "{\"set\":\"input1\",\"value\":1}";
    QTest::addRow("text after the object") << "{\"mute\":true} x";
    // 600 letters and 13 characters of JSON around them make 613, above the 512 at which the test
    // expects the connection to end. The other rows stay well below.
    QTest::addRow("longer than a message may be") << "{\"preset\":\"" + QString(600, u'a') + "\"}";
}

void TestWebRemote::badMessagesAreIgnored()
{
    QFETCH(QString, message);
    QSignalSpy changes(m_remote.get(), &WebRemote::changeRequested);
    QSignalSpy mutes(m_remote.get(), &WebRemote::muteRequested);
    QSignalSpy presets(m_remote.get(), &WebRemote::presetRequested);
    auto live = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy connected(live.get(), &QWebSocket::connected);
    QVERIFY(connected.wait(5000));
    // Both messages go out before any wait, and a WebSocket keeps their order. If the bad one were
    // accepted as a change, it would come first and the treble check would fail.
    live->sendTextMessage(message);
    // A good message after it is still read, so the bad one was read first.
    live->sendTextMessage(QStringLiteral("{\"set\":\"treble\",\"value\":9}"));
    if (message.size() > 512) {
        // A frame past the limit ends the connection, and nothing after it counts.
        QSignalSpy closed(live.get(), &QWebSocket::disconnected);
        QVERIFY(closed.wait(5000));
        QCOMPARE(changes.count(), 0);
    } else {
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<ControlId>(), ControlId::Treble);
    }
    QCOMPARE(mutes.count(), 0);
    QCOMPARE(presets.count(), 0);
}

void TestWebRemote::nothingIsAskedWhileDisconnected()
{
    QSignalSpy changes(m_remote.get(), &WebRemote::changeRequested);
    m_remote->setConnected(false);
    auto live = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy received(live.get(), &QWebSocket::textMessageReceived);
    // The first message shows that the remote has taken the client in, so what follows is ignored
    // because of the disconnected state and not because of an unfinished handshake.
    QVERIFY(received.wait(5000));
    live->sendTextMessage(QStringLiteral("{\"set\":\"volume\",\"value\":5}"));
    live->sendTextMessage(QStringLiteral("{\"mute\":true}"));
    QTest::qWait(100);
    QCOMPARE(changes.count(), 0);
    // The same live connection is used again: being disconnected blocks requests but does not end
    // the client's session.
    m_remote->setConnected(true);
    live->sendTextMessage(QStringLiteral("{\"set\":\"volume\",\"value\":5}"));
    QTRY_COMPARE(changes.count(), 1);
}

void TestWebRemote::newCodeClosesLiveConnections()
{
    auto live = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy connected(live.get(), &QWebSocket::connected);
    QVERIFY(connected.wait(5000));
    // The client may see its handshake finish before the remote has counted it, hence the retry.
    QTRY_COMPARE(m_remote->liveConnectionCount(), 1);
    QSignalSpy closed(live.get(), &QWebSocket::disconnected);
    const QString renewed = QString::fromStdString(makePairingCode());
    m_remote->setPairingCode(renewed);
    QVERIFY(closed.wait(5000));
    QCOMPARE(live->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // This single wrong code stays below the limit of 3, so the new code is not held up by a pause
    // in the next check.
    QCOMPARE(ask(m_port, get(m_port, "/?code=" + kCode.toLatin1())).status, 403);
    QCOMPARE(ask(m_port, get(m_port, "/?code=" + renewed.toLatin1())).status, 200);
}

void TestWebRemote::slowRequestIsClosedAtItsDeadline()
{
    // One byte at a time, slower than a request may take.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    // Blocks without running the remote, but still succeeds: the system completes a TCP connection
    // to a listening port before the server accepts it.
    QVERIFY(socket.waitForConnected(5000));
    const QByteArray request = get(m_port, "/?code=" + kCode.toLatin1());
    QElapsedTimer clock;
    clock.start();
    // With a five-digit port the request is 73 bytes, about 7.3 seconds at this pace against a
    // deadline of 800 ms. Since a byte comes every 100 ms, a limit on silence alone would never
    // strike; the time has to count for the request as a whole.
    for (int i = 0; i < request.size() && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(request.mid(i, 1));
        socket.flush();
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    // The wait above allows 5 seconds, so this is what ties the close to the deadline: 800 + 1500
    // gives 2300 ms.
    QVERIFY(clock.elapsed() < m_limits.requestDeadlineMs + 1500);
    QVERIFY(!socket.readAll().startsWith("HTTP/1.1 200"));
    // Meanwhile and afterwards, others are served.
    QCOMPARE(ask(m_port, get(m_port, "/?code=" + kCode.toLatin1())).status, 200);
}

void TestWebRemote::oversizedRequestIsCutOff()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /?code=" + kCode.toLatin1()
                 + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\nX-Filler: ");
    // A header without end: the server stops reading it and closes the
    // connection at its deadline, whatever the client keeps sending.
    const QByteArray filler(64 * 1024, 'x');
    // Offers at most 64 times 64 KiB, which is 4 MiB, and stops as soon as the remote has closed.
    for (int i = 0; i < 64 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(filler);
        // This wait only pushes out the client's bytes. The remote reads and runs its timers in
        // processEvents(), so both calls are needed in each round.
        socket.waitForBytesWritten(20);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(!socket.readAll().startsWith("HTTP/1.1 200"));
    QCOMPARE(ask(m_port, get(m_port, "/?code=" + kCode.toLatin1())).status, 200);
}

void TestWebRemote::clientThatNeverReadsIsDropped()
{
    // A raw handshake from a socket that then reads nothing more, so what the
    // remote sends piles up on its side.
    QTcpSocket socket;
    // Qt takes at most one byte out of the kernel's buffer, so that buffer fills up and the
    // remote's writes to this socket stall.
    socket.setReadBufferSize(1);
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /live?code=" + kCode.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:"
                 + QByteArray::number(m_port) + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                 + "Origin: " + ownOrigin(m_port).toLatin1() + "\r\n\r\n");
    QTRY_COMPARE(m_remote->liveConnectionCount(), 1);
    // A second client that does read, to show that dropping the stalled one leaves others
    // connected.
    auto reader = openLive(m_port, kCode, ownOrigin(m_port));
    QSignalSpy received(reader.get(), &QWebSocket::textMessageReceived);
    QVERIFY(received.wait(5000));
    QTRY_COMPARE(m_remote->liveConnectionCount(), 2);
    // Enough changes to fill the kernel's buffers and the limit several times.
    for (int round = 0; round < 4000 && m_remote->liveConnectionCount() == 2; ++round) {
        for (int v = 0; v < 64; ++v)
            m_remote->setValue(ControlId::Volume, v);
        // Lets the reading client empty its side between rounds; without it the messages would
        // pile up for both clients.
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(m_remote->liveConnectionCount(), 1);
    // The reading phone got every change, in order.
    const int before = static_cast<int>(received.count());
    // Treble is not touched in the loop, so its message can't be mistaken for one of the volume
    // changes.
    m_remote->setValue(ControlId::Treble, 2);
    QTRY_VERIFY(received.count() > before);
    QCOMPARE(received.last().at(0).toString(), QStringLiteral("{\"values\":{\"treble\":2}}"));
}

void TestWebRemote::connectionsBeyondTheLimitAreRefused()
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < m_limits.maxConnections; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(held.back()->waitForConnected(5000));
    }
    // The connects above finish in the system's queue; only here does the remote get to accept the
    // 20 sockets and count them.
    QTest::qWait(100);
    const Answer refused = ask(m_port, get(m_port, "/?code=" + kCode.toLatin1()), 2000);
    // Accepts any kind of refusal, including a close without a reply, where the status is 0.
    QVERIFY(refused.status != 200);
    held.clear();
    // Retried because the remote frees the places only when its event loop has noticed the closed
    // sockets.
    QTRY_COMPARE_WITH_TIMEOUT(ask(m_port, get(m_port, "/?code=" + kCode.toLatin1())).status, 200,
                              5000);
}

void TestWebRemote::portInUseIsReported()
{
    WebRemote second;
    QString problem;
    // The remote from init() still holds this port, so start() has to return false and put the
    // reason into problem.
    QVERIFY(!second.start(m_port, problem));
    QVERIFY2(problem.contains(QLatin1String("in use"), Qt::CaseInsensitive), qPrintable(problem));
    QVERIFY(!second.isListening());
}

void TestWebRemote::pairingCodesAreLongAndCompared()
{
    const std::string first = makePairingCode();
    const std::string second = makePairingCode();
    QCOMPARE(first.size(), std::size_t(26));  // 130 bits of room for the 128 random ones
    QVERIFY(first != second);
    // These 32 characters carry 5 bits each, which gives 26 times 5, or 130 bits. None of them
    // needs escaping in a URL.
    for (const char c : first)
        QVERIFY((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'));
    QVERIFY(pairingCodeMatches(first, first));
    QVERIFY(!pairingCodeMatches(first, second));
    // 25 of 26 characters, then 27 in the next line: a common beginning is not enough when the
    // lengths differ.
    QVERIFY(!pairingCodeMatches(first, first.substr(0, 25)));
    QVERIFY(!pairingCodeMatches(first, first + "a"));
    QVERIFY(!pairingCodeMatches(first, ""));
    // Two empty codes are equal as text but must not match, so an empty code never counts as a
    // pairing.
    QVERIFY(!pairingCodeMatches("", ""));
}

// Runs the tests with a QCoreApplication, which supplies the event loop that sockets and timers
// need without requiring a display.
QTEST_GUILESS_MAIN(TestWebRemote)
#include "tst_web_remote.moc"
