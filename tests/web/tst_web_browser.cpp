// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The web remote through the real path: the real program on a pty and a
// private session bus with --web-remote, Debian's chromium (headless,
// driven by puppeteer-core from browser_remote.js) opening the page on
// 127.0.0.1 with the pairing code. Each page action is checked against the
// exact bytes at the pty, a change made with sonvaro-ctl must appear on the
// page, and the page without the code, with a wrong one, and another page's
// script are refused with nothing sent.

#include "protocol/command.h"
#include "protocol/controls.h"
#include "protocol/status_text.h"
#include "tests/support/file_contents.h"
#include "tests/support/panel_program.h"
#include "tests/support/session_bus.h"
#include "web/remote_config_format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kTimeoutMs = PanelProgram::kTimeoutMs;
const QString kChromium = QStringLiteral("/usr/bin/chromium");

QString nodeModules()
{
    return QStringLiteral(SONVARO_NODE_DIR);
}

// A port nothing listens at just now, for the panel to take.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// browser_remote.js as a child: one command, one answer line.
class Browser
{
public:
    bool start(const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        m_node.setProcessEnvironment(environment);
        m_node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_node.start(QStringLiteral("node"),
                     {QStringLiteral(SONVARO_BROWSER_SCRIPT), nodeModules()});
        return m_node.waitForStarted(kTimeoutMs);
    }

    ~Browser()
    {
        if (m_node.state() != QProcess::NotRunning) {
            m_node.write("quit\n");
            if (!m_node.waitForFinished(kTimeoutMs))
                m_node.kill();
            m_node.waitForFinished(kTimeoutMs);
        }
    }

    // The answer line, "ok ..." or "fail ..."; the event loop runs meanwhile.
    QString ask(const QString &command)
    {
        m_node.write(command.toUtf8() + '\n');
        QElapsedTimer clock;
        clock.start();
        while (!m_node.canReadLine() && clock.elapsed() < 3 * kTimeoutMs
               && m_node.state() == QProcess::Running)
            QTest::qWait(10);
        return QString::fromUtf8(m_node.readLine()).trimmed();
    }

private:
    QProcess m_node;
};

#define ASK_OK(browser, command)                                                                   \
    do {                                                                                           \
        const QString answer = (browser).ask(command);                                             \
        QVERIFY2(answer.startsWith(QLatin1String("ok")), qPrintable((command) + " -> " + answer)); \
    } while (false)

}  // namespace

class TestWebBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageDrivesTheDevice();

private:
    QByteArray quietBytes(PtyPeer &peer) { return peer.readFor(300); }
};

void TestWebBrowser::initTestCase()
{
    if (!QFileInfo(kChromium).isExecutable())
        QSKIP("No /usr/bin/chromium: apt-get install chromium (scripts/test does)");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        QSKIP("No node: apt-get install nodejs");
    if (!QFileInfo::exists(nodeModules() + QStringLiteral("/node_modules/puppeteer-core")))
        QSKIP(qPrintable(QStringLiteral("No puppeteer-core in %1: npm install --prefix %1 "
                                        "puppeteer-core@24 (scripts/test does)")
                             .arg(nodeModules())));
    if (!QFileInfo(PanelProgram::path()).isExecutable())
        QSKIP("Set SONVARO_BIN_DIR to the folder holding the built sonvaro (ctest does)");
}

void TestWebBrowser::pageDrivesTheDevice()
{
    SessionBus bus;
    QVERIFY2(bus.problem().isEmpty(), qPrintable(bus.problem()));
    PanelProgram program;
    QVERIFY2(program.problem().isEmpty(), qPrintable(program.problem()));
    QVERIFY(program.writeSettings(kVolume20));
    // A preset that differs from where the page leaves the panel in Treble only.
    const int bassPosition = controlPositionForLevel(ControlId::Bass, 4);
    const QString presets = program.home() + QStringLiteral("/.config/sonvaro/presets");
    QVERIFY(QDir().mkpath(presets));
    QVERIFY(writeFile(presets + QStringLiteral("/late show.txt"),
                      "31\r\n0\r\n0\r\n" + QByteArray::number(bassPosition)
                          + "\r\n4\r\n0\r\n0\r\n1\r\n0\r\n1"));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    QProcessEnvironment environment = program.env();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SONVARO_COM2"), program.peer().devicePath());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    program.start({QStringLiteral("--web-remote=%1").arg(port)}, environment);
    QVERIFY(program.process().waitForStarted(kTimeoutMs));
    QVERIFY(program.peer().readAtLeast(1, kTimeoutMs).startsWith('\x14'));

    // The code the panel made and remembered, as the box shows it.
    const QString configFile = program.home() + QStringLiteral("/.config/sonvaro/remote.conf");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(configFile), kTimeoutMs);
    QFile file(configFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const RemoteConfigReading config = parseRemoteConfig(file.readAll().toStdString());
    QVERIFY2(config.ok, config.problem.c_str());
    QVERIFY(config.config.on);
    QCOMPARE(config.config.port, int(port));
    const QString code = QString::fromStdString(config.config.code);
    QCOMPARE(code.size(), 26);
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    QTemporaryDir browserHome;
    Browser browser;
    QVERIFY(browser.start(browserHome.path()));

    // Refused, with nothing sent: no code, a wrong one, another page's script.
    QCOMPARE(browser.ask(QStringLiteral("status ") + base), QStringLiteral("ok 403"));
    QCOMPARE(browser.ask(QStringLiteral("status %1?code=%2").arg(base, QString(26, u'a'))),
             QStringLiteral("ok 403"));
    QCOMPARE(
        browser.ask(QStringLiteral("foreign ws://127.0.0.1:%1/live?code=%2").arg(port).arg(code)),
        QStringLiteral("ok refused"));
    QCOMPARE(quietBytes(program.peer()), QByteArray());

    ASK_OK(browser, QStringLiteral("open %1?code=%2").arg(base, code));
    QCOMPARE(browser.ask(QStringLiteral("state")), QStringLiteral("ok enabled Connected"));
    ASK_OK(browser, QStringLiteral("waittext volume-text -20dB"));
    QCOMPARE(browser.ask(QStringLiteral("attr volume aria-valuetext")),
             QStringLiteral("ok -20 dB"));

    // Volume dragged to -30 dB, then one key press further: one byte each.
    ASK_OK(browser, QStringLiteral("slider volume 30"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeVolume(30))));
    ASK_OK(browser, QStringLiteral("waittext volume-text -30dB"));
    ASK_OK(browser, QStringLiteral("key volume ArrowLeft"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeVolume(31))));
    ASK_OK(browser, QStringLiteral("waittext volume-text -31dB"));

    // An input tapped, then Loudness, which sends the checked input again.
    ASK_OK(browser, QStringLiteral("click input2"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeInput(1, false, 0))));
    ASK_OK(browser, QStringLiteral("click loudness"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeInput(1, true, 0))));

    // A change made with sonvaro-ctl appears on the page.
    QProcess ctl;
    QProcessEnvironment ctlEnvironment = program.env();
    ctlEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    ctl.setProcessEnvironment(ctlEnvironment);
    ctl.start(QDir(qEnvironmentVariable("SONVARO_BIN_DIR")).filePath(QStringLiteral("sonvaro-ctl")),
              {QStringLiteral("bass"), QStringLiteral("+4")});
    QVERIFY(ctl.waitForFinished(kTimeoutMs));
    QCOMPARE(ctl.exitCode(), 0);
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeBass(bassPosition))));
    ASK_OK(browser, QStringLiteral("waittext bass-text 4dB"));
    QCOMPARE(browser.ask(QStringLiteral("attr bass aria-valuetext")), QStringLiteral("ok +4 dB"));

    // Mute sends the bottom of the Volume scale, unmute the level kept.
    ASK_OK(browser, QStringLiteral("click mute"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeVolume(63))));
    ASK_OK(browser, QStringLiteral("waitattr mute aria-pressed true"));
    ASK_OK(browser, QStringLiteral("click mute"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeVolume(31))));
    ASK_OK(browser, QStringLiteral("waitattr mute aria-pressed false"));

    // A preset loaded from the page: only what differs is sent.
    ASK_OK(browser, QStringLiteral("preset late show"));
    QCOMPARE(program.peer().readExpected(1), QByteArray(1, char(encodeTreble(4))));
    ASK_OK(browser, QStringLiteral("waittext treble-text ")
                        + QString::fromStdString(trebleStatus(4)).section(u':', 1).trimmed());

    // Whatever happened on the page, it sent nothing else.
    QCOMPARE(quietBytes(program.peer()), QByteArray());
    program.kill();
}

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "tst_web_browser.moc"
