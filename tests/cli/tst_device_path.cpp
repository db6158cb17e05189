// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// The device the real program opens for a name without a folder: the one
// in the device folder, as the manual says (`--com2 ttyS0` is /dev/ttyS0),
// never a file of that name in the working directory, which takes "./". The panel's test
// build stands a folder of the test's own in for /dev.

#include "tests/support/panel_program.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>

namespace {

// Volume 20: a panel that restored it sends 0x14 as soon as its window is
// built.
const QByteArray kRestoreVolume20 = "20\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0";

}  // namespace

class TestDevicePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bareNameIsTheOneInTheDeviceFolder_data();
    void bareNameIsTheOneInTheDeviceFolder();
};

void TestDevicePath::initTestCase()
{
    if (!QFileInfo(PanelProgram::testBuildPath()).isExecutable())
        QSKIP("Set SONVARO_TEST_BIN_DIR to the folder holding the panel's test build (ctest "
              "does).");
}

void TestDevicePath::bareNameIsTheOneInTheDeviceFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromEnvironment");
    QTest::addColumn<bool>("inDeviceFolder");
    QTest::addRow("--com2 ttyS0") << QStringLiteral("ttyS0") << false << true;
    QTest::addRow("SONVARO_COM2=ttyS0") << QStringLiteral("ttyS0") << true << true;
    QTest::addRow("--com2 ./ttyS0 is the working directory's")
        << QStringLiteral("./ttyS0") << false << false;
}

void TestDevicePath::bareNameIsTheOneInTheDeviceFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, fromEnvironment);
    QFETCH(bool, inDeviceFolder);
    PanelProgram run;
    run.useTestBuild();
    QVERIFY2(run.problem().isEmpty(), qPrintable(run.problem()));
    PtyPeer inFolder;
    PtyPeer inWorkingDirectory;
    QVERIFY(inFolder.isValid() && inWorkingDirectory.isValid());
    const QString folder = QDir(run.root()).filePath(QStringLiteral("dev"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(inFolder.devicePath(), QDir(folder).filePath(QStringLiteral("ttyS0"))));
    QVERIFY(QFile::link(inWorkingDirectory.devicePath(),
                        QDir(run.work()).filePath(QStringLiteral("ttyS0"))));
    QFile settings(QDir(run.work()).filePath(QStringLiteral("text.txt")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    QCOMPARE(settings.write(kRestoreVolume20), kRestoreVolume20.size());
    settings.close();

    run.env().insert(QStringLiteral("SONVARO_TEST_DEFAULT_DEVICE_DIR"), folder);
    run.env().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QStringList arguments;
    if (fromEnvironment)
        run.env().insert(QStringLiteral("SONVARO_COM2"), name);
    else
        arguments << QStringLiteral("--com2") << name;
    run.start(arguments);

    PtyPeer &opened = inDeviceFolder ? inFolder : inWorkingDirectory;
    PtyPeer &other = inDeviceFolder ? inWorkingDirectory : inFolder;
    QByteArray received;
    QByteArray strayed;
    QDeadlineTimer deadline(PanelProgram::kTimeoutMs);
    while (received.isEmpty() && !deadline.hasExpired()
           && run.process().state() != QProcess::NotRunning) {
        received += opened.readAvailable();
        strayed += other.readAvailable();
        QTest::qWait(10);
    }
    QCOMPARE(received, QByteArray("\x14"));
    QCOMPARE(strayed + other.readFor(50), QByteArray());

    ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
    QVERIFY(run.process().waitForFinished(PanelProgram::kTimeoutMs));
    QCOMPARE(run.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestDevicePath)
#include "tst_device_path.moc"
