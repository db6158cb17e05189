// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The Remote menu's box on the real window, opened and worked by keys: the
// address and its QR code once switched on (read back with a QR reader, as a
// phone reads it), a renewed code that shuts out the old one, and a port
// another program holds, said in the box. The remote answers on 127.0.0.1
// alone here.

#include "core/panel_core.h"
#include "tests/support/file_contents.h"
#include "tests/support/http_status.h"
#include "tests/ui/panel_fixture.h"
#include "ui/Unit1.h"
#include "ui/remote_box.h"
#include "web/panel_web_remote.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

constexpr int kTimeoutMs = 10000;

// The Alt+letter of a text's access key ("&Remote": Alt+R).
Qt::Key accessKey(const QString &text)
{
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    return amp < 0 ? Qt::Key_unknown : static_cast<Qt::Key>(text.at(amp + 1).toUpper().unicode());
}

QByteArray codeOf(const QString &address)
{
    return QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("code")).toLatin1();
}

}  // namespace

class TestRemoteBox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void switchedOnItShowsTheAddressAndItsQrCode();
    void renewedCodeShutsOutTheOldOne();
    void takenPortIsSaidInTheBox();

private:
    // Alt+R, then the item's access key, as a user opens the box.
    RemoteBox *openByKeys();
    // What a QR reader makes of the box's code; empty with why in `problem`.
    QString readQrCode(RemoteBox *box, QString &problem);
    QString configPath() const { return m_config.filePath(QStringLiteral("remote.conf")); }

    QTemporaryDir m_config;
    std::unique_ptr<PanelFixture> m_fixture;
    std::unique_ptr<PanelWebRemote> m_remote;
};

void TestRemoteBox::init()
{
    QVERIFY(m_config.isValid());
    // The system picks the port, so no other run on the machine meets it.
    QVERIFY(writeFile(configPath(), "port=0\n"));
    m_fixture = std::make_unique<PanelFixture>();
    QVERIFY2(m_fixture->isValid(), qPrintable(m_fixture->problem()));
    QVERIFY2(m_fixture->start(), qPrintable(m_fixture->problem()));
    m_remote = std::make_unique<PanelWebRemote>(m_fixture->form()->core(), configPath());
    m_fixture->form()->setWebRemote(m_remote.get());
}

void TestRemoteBox::cleanup()
{
    if (m_fixture && m_fixture->form()) {
        delete m_fixture->form()->findChild<RemoteBox *>();
        m_fixture->form()->setWebRemote(nullptr);
    }
    m_remote.reset();
    m_fixture.reset();
}

RemoteBox *TestRemoteBox::openByKeys()
{
    TForm1 *form = m_fixture->form();
    auto *menu = form->findChild<QMenu *>(QStringLiteral("Remote1"));
    auto *item = form->findChild<QAction *>(QStringLiteral("WebRemote1"));
    if (!menu || !item || !QTest::qWaitForWindowActive(form))
        return nullptr;
    QTest::keyClick(form, accessKey(menu->title()), Qt::AltModifier);
    QMenu *open = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (open = qobject_cast<QMenu *>(QApplication::activePopupWidget())); },
            kTimeoutMs)
        || open != menu)
        return nullptr;
    QTest::keyClick(open, accessKey(item->text()));
    RemoteBox *box = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                box = form->findChild<RemoteBox *>(QStringLiteral("RemoteBox"));
                return box && box->isVisible();
            },
            kTimeoutMs))
        return nullptr;
    // The offscreen platform, having no window manager, hands the activation
    // back to the window the closing menu belonged to; a desktop leaves it
    // with the box that was just opened, as this does.
    box->activateWindow();
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }, kTimeoutMs))
        return nullptr;
    return box;
}

QString TestRemoteBox::readQrCode(RemoteBox *box, QString &problem)
{
    const QString reader = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (reader.isEmpty()) {
        problem = QStringLiteral("No zbarimg: apt-get install zbar-tools (scripts/test does)");
        return QString();
    }
    auto *qr = box->findChild<QLabel *>(QStringLiteral("RemoteQrCode"));
    if (!qr || !qr->isVisible() || qr->pixmap().isNull()) {
        problem = QStringLiteral("the box shows no QR code");
        return QString();
    }
    const QString image = m_config.filePath(QStringLiteral("qr.png"));
    if (!qr->pixmap().save(image)) {
        problem = QStringLiteral("cannot save the QR code as %1").arg(image);
        return QString();
    }
    QProcess zbar;
    zbar.start(reader, {QStringLiteral("--raw"), QStringLiteral("-q"), image});
    if (!zbar.waitForFinished(kTimeoutMs) || zbar.exitCode() != 0) {
        zbar.kill();
        problem = QStringLiteral("zbarimg read no QR code: %1")
                      .arg(QString::fromLocal8Bit(zbar.readAllStandardError()));
        return QString();
    }
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

void TestRemoteBox::switchedOnItShowsTheAddressAndItsQrCode()
{
    RemoteBox *box = openByKeys();
    QVERIFY(box);
    auto *on = box->findChild<QCheckBox *>(QStringLiteral("RemoteOn"));
    auto *address = box->findChild<QLabel *>(QStringLiteral("RemoteAddress"));
    auto *qr = box->findChild<QLabel *>(QStringLiteral("RemoteQrCode"));
    QVERIFY(on && address && qr);
    QVERIFY(!on->isChecked());
    QCOMPARE(address->text(), QStringLiteral("(off)"));
    QVERIFY(!qr->isVisible());

    QTest::keyClick(box, accessKey(on->text()), Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(on->isChecked(), kTimeoutMs);
    QVERIFY(m_remote->isOn());
    const QUrl url(address->text());
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.port(), m_remote->port());
    QCOMPARE(url.path(), QStringLiteral("/"));
    const QByteArray code = codeOf(address->text());
    QCOMPARE(code.size(), 26);
    // The port in the address is the one answering, with that code.
    QCOMPARE(httpStatus(quint16(url.port()), "/?code=" + code), 200);
    QVERIFY2(fileContents(configPath()).contains("\non=yes\n"),
             fileContents(configPath()).constData());

    QVERIFY(qr->isVisible());
    QString problem;
    const QString read = readQrCode(box, problem);
    if (read.isEmpty() && problem.startsWith(QLatin1String("No zbarimg")))
        QSKIP(qPrintable(problem));
    QVERIFY2(!read.isEmpty(), qPrintable(problem));
    QCOMPARE(read, address->text());
}

void TestRemoteBox::renewedCodeShutsOutTheOldOne()
{
    RemoteBox *box = openByKeys();
    QVERIFY(box);
    auto *on = box->findChild<QCheckBox *>(QStringLiteral("RemoteOn"));
    auto *address = box->findChild<QLabel *>(QStringLiteral("RemoteAddress"));
    auto *renew = box->findChild<QPushButton *>(QStringLiteral("RemoteRenew"));
    QVERIFY(on && address && renew);
    QVERIFY(!renew->isEnabled());
    QTest::keyClick(box, accessKey(on->text()), Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(on->isChecked(), kTimeoutMs);
    const quint16 port = quint16(m_remote->port());
    const QString before = address->text();
    const QByteArray oldCode = codeOf(before);
    QCOMPARE(httpStatus(port, "/?code=" + oldCode), 200);

    QVERIFY(renew->isEnabled());
    QTest::keyClick(box, accessKey(renew->text()), Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(address->text() != before, kTimeoutMs);
    const QByteArray newCode = codeOf(address->text());
    QCOMPARE(newCode.size(), 26);
    QVERIFY(newCode != oldCode);
    // Only the code changed: the same remote at the same port.
    QCOMPARE(address->text(),
             QString(before).replace(QString::fromLatin1(oldCode), QString::fromLatin1(newCode)));
    QCOMPARE(httpStatus(port, "/?code=" + oldCode), 403);
    QCOMPARE(httpStatus(port, "/?code=" + newCode), 200);
    QVERIFY2(fileContents(configPath()).contains("\ncode=" + newCode + "\n"),
             "the renewed code is not remembered");

    QString problem;
    const QString read = readQrCode(box, problem);
    if (read.isEmpty() && problem.startsWith(QLatin1String("No zbarimg")))
        QSKIP(qPrintable(problem));
    QCOMPARE(read, address->text());
}

void TestRemoteBox::takenPortIsSaidInTheBox()
{
    // Another program's port, on the loopback address the remote's "every
    // address" includes.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(holder.serverPort());

    RemoteBox *box = openByKeys();
    QVERIFY(box);
    auto *on = box->findChild<QCheckBox *>(QStringLiteral("RemoteOn"));
    auto *portBox = box->findChild<QSpinBox *>(QStringLiteral("RemotePort"));
    auto *address = box->findChild<QLabel *>(QStringLiteral("RemoteAddress"));
    auto *message = box->findChild<QLabel *>(QStringLiteral("RemoteProblem"));
    QVERIFY(on && portBox && address && message);
    QVERIFY(!message->isVisible());

    // The port typed into its field, reached by the label's access key.
    QTest::keyClick(box, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(portBox->hasFocus(), kTimeoutMs);
    QTest::keyClick(portBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(portBox, port);
    QCOMPARE(portBox->value(), port.toInt());

    QTest::keyClick(box, accessKey(on->text()), Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(message->isVisible(), kTimeoutMs);
    QVERIFY2(message->text().startsWith(QStringLiteral("Port %1 cannot be used: ").arg(port)),
             qPrintable(message->text()));
    QVERIFY(!on->isChecked());
    QVERIFY(!m_remote->isOn());
    QCOMPARE(address->text(), QStringLiteral("(off)"));
    // The field keeps the port, so the user sees which one failed.
    QCOMPARE(portBox->value(), port.toInt());

    // Once it is free, the same switch takes it, and the message goes.
    holder.close();
    QTest::keyClick(box, accessKey(on->text()), Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(on->isChecked(), kTimeoutMs);
    QVERIFY(!message->isVisible());
    QCOMPARE(m_remote->port(), port.toInt());
    QCOMPARE(httpStatus(quint16(port.toInt()), "/?code=" + codeOf(address->text())), 200);
}

QTEST_MAIN(TestRemoteBox)
#include "tst_remote_box.moc"
