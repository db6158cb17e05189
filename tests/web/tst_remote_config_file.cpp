// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/remote_config_file.h"
#include "web/remote_config_format.h"

#include "tests/support/file_contents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// remote.conf as the panel reads and replaces it: what the user wrote there
// by hand survives as a backup, and nothing placed under its name can stop
// the start.
class TestRemoteConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void replacingKeepsWhatThePanelDidNotWrite_data();
    void replacingKeepsWhatThePanelDidNotWrite();
    void aFifoIsRefusedWithoutWaiting();
};

void TestRemoteConfigFile::replacingKeepsWhatThePanelDidNotWrite_data()
{
    RemoteConfig before;
    before.on = true;
    before.port = 8481;
    before.code = "abcdefghijklmnop";
    const QByteArray panels = QByteArray::fromStdString(formatRemoteConfig(before));

    QTest::addColumn<QByteArray>("old");  // empty: no file
    QTest::addColumn<bool>("backup");
    QTest::addRow("no file yet") << QByteArray() << false;
    QTest::addRow("the panel's own file") << panels << false;
    QTest::addRow("a comment of the user's") << panels + "# the phone in the hall\n" << true;
    QTest::addRow("a line the panel does not know") << panels + "colour=dark\n" << true;
}

void TestRemoteConfigFile::replacingKeepsWhatThePanelDidNotWrite()
{
    QFETCH(QByteArray, old);
    QFETCH(bool, backup);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("sonvaro/remote.conf"));
    if (!old.isEmpty())
        QVERIFY(writeFile(path, old));

    RemoteConfig after;
    after.port = 9000;
    QString problem;
    QVERIFY2(writeRemoteConfig(path, after, problem), qPrintable(problem));
    QCOMPARE(fileContents(path), QByteArray::fromStdString(formatRemoteConfig(after)));
    QCOMPARE(QFile::exists(path + QStringLiteral(".bak")), backup);
    if (backup)
        QCOMPARE(fileContents(path + QStringLiteral(".bak")), old);

    QCOMPARE(readRemoteConfig(path, problem), after);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestRemoteConfigFile::aFifoIsRefusedWithoutWaiting()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("remote.conf"));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QString problem;
    // A blocking open would wait here for a writer that never comes, and
    // the test's time would run out.
    QCOMPARE(readRemoteConfig(path, problem), RemoteConfig());
    QVERIFY2(problem.contains(QStringLiteral("not a regular file")), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestRemoteConfigFile)
#include "tst_remote_config_file.moc"
