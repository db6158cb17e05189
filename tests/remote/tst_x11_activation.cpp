// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A second start on an X11 desktop of the test's own (Xvfb, openbox, a
// session bus): the running panel's window, or the box that holds it up,
// comes forward with the startup id the desktop gave the second start, and
// that start's startup sequence is ended. What the test reads is what the
// window manager and a launcher read: the window's properties and the
// messages on the root window.

#include "tests/support/desktop_session.h"
#include "tests/support/panel_program.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/prctl.h>

namespace {

constexpr int kTimeoutMs = PanelProgram::kTimeoutMs;
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;

// The test's own connection to the desktop's X server.
class XClient
{
public:
    explicit XClient(const QString &display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // Startup-notification messages go to the root window for those
        // who listen to its property changes.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        m_clock = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clock, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_flush(m_connection);
    }
    ~XClient() { xcb_disconnect(m_connection); }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The property's bytes; its items of 32 bits come in the host's order.
    QByteArray property(xcb_window_t window, const char *name)
    {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 0, window, atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                   nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }
    QList<uint32_t> cardinals(xcb_window_t window, const char *name)
    {
        const QByteArray bytes = property(window, name);
        QList<uint32_t> values(bytes.size() / 4);
        if (!values.isEmpty())
            std::memcpy(values.data(), bytes.constData(), std::size_t(values.size()) * 4);
        return values;
    }
    xcb_window_t root() const { return m_root; }

    // The window manager's client of the process, once it manages one.
    xcb_window_t clientOf(qint64 pid)
    {
        for (const uint32_t window : cardinals(m_root, "_NET_CLIENT_LIST")) {
            const QList<uint32_t> owner = cardinals(window, "_NET_WM_PID");
            if (!owner.isEmpty() && owner.constFirst() == uint32_t(pid))
                return window;
        }
        return XCB_WINDOW_NONE;
    }

    // As a taskbar's "minimise" asks it (ICCCM 4.1.4).
    void iconify(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_CHANGE_STATE");
        event.data.data32[0] = kIconicState;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // The server's time now, as a launcher takes it from the user's click:
    // the time of a property change of the test's own.
    std::optional<uint32_t> serverTime()
    {
        const xcb_atom_t name = atom("SONVARO_TEST_CLOCK");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_clock, name, XCB_ATOM_STRING, 8,
                            0, nullptr);
        xcb_flush(m_connection);
        std::optional<uint32_t> time;
        // Empty when none came within the time.
        (void)QTest::qWaitFor(
            [&] {
                readEvents([&](const xcb_generic_event_t *event) {
                    const auto *change =
                        reinterpret_cast<const xcb_property_notify_event_t *>(event);
                    if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY
                        && change->window == m_clock && change->atom == name)
                        time = change->time;
                });
                return time.has_value();
            },
            kTimeoutMs);
        return time;
    }

    // The startup-notification messages seen on the root window so far,
    // each put together from its pieces.
    QStringList startupMessages()
    {
        const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = atom("_NET_STARTUP_INFO");
        readEvents([&](const xcb_generic_event_t *event) {
            if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                return;
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->format != 8 || (message->type != begin && message->type != more))
                return;
            QByteArray &pending = m_pending[message->window];
            if (message->type == begin)
                pending.clear();
            const auto *data = reinterpret_cast<const char *>(message->data.data8);
            const qsizetype end = qsizetype(::strnlen(data, 20));
            pending += QByteArray(data, end);
            if (end < 20) {
                m_messages << QString::fromUtf8(pending);
                m_pending.remove(message->window);
            }
        });
        return m_messages;
    }

private:
    template <typename Handle>
    void readEvents(Handle handle)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_window_t m_clock = XCB_WINDOW_NONE;
    QHash<xcb_window_t, QByteArray> m_pending;
    QStringList m_messages;
};

}  // namespace

class TestX11Activation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStartBringsTheWindowWithItsStartupId_data();
    void secondStartBringsTheWindowWithItsStartupId();

private:
    bool startPanel(PanelProgram &panel, const QString &device,
                    const QString &startupId = QString());

    std::unique_ptr<DesktopSession> m_desktop;
};

void TestX11Activation::init()
{
    if (PanelProgram::path().isEmpty())
        QSKIP("SONVARO_BIN_DIR is not set; run the test through ctest");
    m_desktop = std::make_unique<DesktopSession>();
    if (!m_desktop->start())
        QSKIP(qPrintable(QStringLiteral("no desktop to test on: ") + m_desktop->problem()));
}

void TestX11Activation::cleanup()
{
    m_desktop.reset();
}

// The real program on the desktop's display and session bus, port 2 on
// the given device.
bool TestX11Activation::startPanel(PanelProgram &panel, const QString &device,
                                   const QString &startupId)
{
    QProcessEnvironment env = panel.env();
    m_desktop->addDesktopTo(env);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("SONVARO_COM2"), device);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("sonvaro.bus.debug=true"));
    if (!startupId.isEmpty())
        env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    // See tst_screen_reader: libxkbcommon-x11 under AddressSanitizer.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty())
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QStringLiteral(":strict_string_checks=0"));
    // A test that dies ends the panel as a session does, so it lets go of
    // its port's lock file.
    panel.process().setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    panel.start({}, env);
    return panel.process().waitForStarted(kTimeoutMs);
}

void TestX11Activation::secondStartBringsTheWindowWithItsStartupId_data()
{
    QTest::addColumn<bool>("withSettings");  // without, "File not found." holds the window up
    QTest::addColumn<bool>("minimise");
    QTest::addColumn<bool>("withTime");  // the id ends in _TIME<server time>

    QTest::newRow("minimised window, id with the launch's time") << true << true << true;
    QTest::newRow("minimised window, id without a time") << true << true << false;
    QTest::newRow("start-up box open") << false << false << true;
}

void TestX11Activation::secondStartBringsTheWindowWithItsStartupId()
{
    QFETCH(bool, withSettings);
    QFETCH(bool, minimise);
    QFETCH(bool, withTime);

    XClient x(m_desktop->display());
    QVERIFY2(x.isConnected(), "the test cannot reach the desktop's X server");

    PanelProgram first;
    QVERIFY2(first.problem().isEmpty(), qPrintable(first.problem()));
    if (withSettings)
        QVERIFY(first.writeSettings(kVolume20));
    QVERIFY(startPanel(first, first.peer().devicePath()));
    if (withSettings)
        QVERIFY2(first.windowCameUp(), qPrintable(first.err()));
    xcb_window_t window = XCB_WINDOW_NONE;
    QVERIFY2(
        QTest::qWaitFor([&] { return (window = x.clientOf(first.process().processId())) != 0; },
                        kTimeoutMs),
        qPrintable(QStringLiteral("no window of the panel is managed: ") + first.err()));
    // On the bus, or the second start would not find it.
    QVERIFY2(first.waitForErr(QStringLiteral("on the session bus as")), qPrintable(first.err()));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return x.cardinals(x.root(), "_NET_ACTIVE_WINDOW") == QList<uint32_t>{window}; },
            kTimeoutMs),
        "the panel's window never became the active one");
    if (minimise) {
        x.iconify(window);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<uint32_t> state = x.cardinals(window, "WM_STATE");
                         return !state.isEmpty() && state.constFirst() == kIconicState;
                     },
                     kTimeoutMs),
                 "the window manager did not minimise the window");
    }

    QString startupId = QStringLiteral("sonvaro-test-%1-%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QString::fromLatin1(QTest::currentDataTag()))
                            .replace(QLatin1Char(' '), QLatin1Char('-'));
    if (withTime) {
        const std::optional<uint32_t> time = x.serverTime();
        QVERIFY2(time, "the X server gave no time");
        startupId += QStringLiteral("_TIME%1").arg(*time);
    }
    PanelProgram second;
    QVERIFY2(second.problem().isEmpty(), qPrintable(second.problem()));
    QVERIFY(second.writeSettings(kVolume20));
    QVERIFY(startPanel(second, first.peer().devicePath(), startupId));
    QVERIFY2(second.process().waitForFinished(kTimeoutMs), "the second start did not end");
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.err().contains(QLatin1String("its window was raised")),
             qPrintable(second.err()));

    // The window (or the box) carries the id, the launcher is told the
    // sequence ended, and the window manager restored and activated it.
    QVERIFY2(
        QTest::qWaitFor([&] { return x.property(window, "_NET_STARTUP_ID") == startupId.toUtf8(); },
                        kTimeoutMs),
        qPrintable(
            QStringLiteral("_NET_STARTUP_ID is \"%1\"; the panel said: %2")
                .arg(QString::fromUtf8(x.property(window, "_NET_STARTUP_ID")), first.err())));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return x.startupMessages().contains(QStringLiteral("remove: ID=") + startupId); },
            kTimeoutMs),
        qPrintable(x.startupMessages().join(QLatin1Char('\n'))));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QList<uint32_t> state = x.cardinals(window, "WM_STATE");
                     return !state.isEmpty() && state.constFirst() == kNormalState;
                 },
                 kTimeoutMs),
             "the window was not restored");
    const QList<uint32_t> netState = x.cardinals(window, "_NET_WM_STATE");
    QVERIFY(!netState.contains(x.atom("_NET_WM_STATE_HIDDEN")));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return x.cardinals(x.root(), "_NET_ACTIVE_WINDOW") == QList<uint32_t>{window}; },
            kTimeoutMs),
        "the window did not become the active one");
    QVERIFY(first.running());

    first.process().terminate();
    QVERIFY(first.process().waitForFinished(kTimeoutMs));
}

QTEST_GUILESS_MAIN(TestX11Activation)
#include "tst_x11_activation.moc"
