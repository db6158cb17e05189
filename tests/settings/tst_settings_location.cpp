// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Where the settings directory is, and how it is made.

#include "settings/settings_location.h"
#include "tests/support/file_mode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Restores an environment variable when it goes out of scope.
class ScopedEnv
{
public:
    // A null value unsets the variable; a non-null one, even empty, sets it. The initializers save
    // the old state before the body changes it. Only the pointer to the name is kept, so the name
    // must outlive the object, as a string literal does.
    ScopedEnv(const char *name, const QByteArray *value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // qgetenv() returns an empty array both for an unset variable and for one set to nothing,
        // so m_had decides which of the two is put back.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

}  // namespace

class TestSettingsLocation : public QObject
{
    Q_OBJECT

private slots:
    void xdgDirectory_data();
    void xdgDirectory();
    void makesMissingLevelsPrivate_data();
    void makesMissingLevelsPrivate();
    void leavesAnExistingDirectoryAlone();
    void reportsWhatCannotBeMade();
};

void TestSettingsLocation::xdgDirectory_data()
{
    QTest::addColumn<QString>("stateHome");  // "<unset>" for none
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    // A marker is needed because an empty string is a case of its own: set, but to nothing.
    const QString unset = QStringLiteral("<unset>");
    QTest::newRow("XDG_STATE_HOME wins")
        << QStringLiteral("/x/state") << QStringLiteral("/h") << QStringLiteral("/x/state/sonvaro");
    QTest::newRow("trailing slash") << QStringLiteral("/x/state/") << QStringLiteral("/h")
                                    << QStringLiteral("/x/state/sonvaro");
    QTest::newRow("unset: under HOME")
        << unset << QStringLiteral("/h") << QStringLiteral("/h/.local/state/sonvaro");
    QTest::newRow("empty: under HOME")
        << QString() << QStringLiteral("/h") << QStringLiteral("/h/.local/state/sonvaro");
    QTest::newRow("relative: ignored") << QStringLiteral("state") << QStringLiteral("/h")
                                       << QStringLiteral("/h/.local/state/sonvaro");
    QTest::newRow("nothing absolute: none") << unset << QStringLiteral("home") << QString();
    QTest::newRow("neither set: none") << unset << unset << QString();
}

void TestSettingsLocation::xdgDirectory()
{
    QFETCH(QString, stateHome);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    const QByteArray stateValue = stateHome.toLocal8Bit();
    const QByteArray homeValue = home.toLocal8Bit();
    const bool stateUnset = stateHome == QLatin1String("<unset>");
    const bool homeUnset = home == QLatin1String("<unset>");
    // Both objects stay alive until after the comparison. A failing QCOMPARE returns early, and
    // the destructors still restore the environment for the next row.
    ScopedEnv state("XDG_STATE_HOME", stateUnset ? nullptr : &stateValue);
    ScopedEnv homeEnv("HOME", homeUnset ? nullptr : &homeValue);
    QCOMPARE(xdgSettingsDirectory(), expected);
}

void TestSettingsLocation::makesMissingLevelsPrivate_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("usual umask 022") << 022;
    // Under 0277 a plain mkdir with mode 0700 gives 0700 & ~0277 = 0500. The owner could not write
    // there, so an unprivileged run could not make the next level inside it.
    QTest::newRow("umask that takes the owner's bits") << 0277;
    QTest::newRow("no umask") << 0;
}

void TestSettingsLocation::makesMissingLevelsPrivate()
{
    QFETCH(int, umask);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The umask belongs to the whole process, so it is put back before the first check that can
    // return early. The local variable hides the function's name, hence the leading colons.
    const mode_t old = ::umask(static_cast<mode_t>(umask));
    QString error;
    const bool made = makeSettingsDirectory(root.filePath(QStringLiteral("a/b/c")), error);
    ::umask(old);
    QVERIFY2(made, qPrintable(error));
    for (const char *level : {"a", "a/b", "a/b/c"})
        QCOMPARE(QString::number(fileMode(root.filePath(QLatin1String(level))), 8),
                 QStringLiteral("700"));
}

void TestSettingsLocation::leavesAnExistingDirectoryAlone()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString shared = root.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    // The mode mkdir() gives depends on the umask of whoever runs the test. Setting 0755 outright
    // makes the later comparison with 755 hold anywhere.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 0755) == 0);
    QString error;
    QVERIFY2(makeSettingsDirectory(shared + QStringLiteral("/panel"), error), qPrintable(error));
    QCOMPARE(QString::number(fileMode(shared), 8), QStringLiteral("755"));
    QCOMPARE(QString::number(fileMode(shared + QStringLiteral("/panel")), 8),
             QStringLiteral("700"));
}

void TestSettingsLocation::reportsWhatCannotBeMade()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString file = root.filePath(QStringLiteral("plain-file"));
    // A regular file in the middle of the path makes the system answer ENOTDIR, whatever the
    // user's privileges; a read-only directory would not stop root.
    QFile plain(file);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString error;
    QVERIFY(!makeSettingsDirectory(file + QStringLiteral("/panel"), error));
    // The path in the message is that of the file in the way, not of the full directory asked for.
    QCOMPARE(error,
             QStringLiteral("cannot create the settings directory %1: Not a directory").arg(file));
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("/panel")));
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settings_location.moc"
