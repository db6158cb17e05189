// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A device whose folder's name is not UTF-8 (a Latin-1 or broken name: the
// panel takes names as bytes) is watched for by those bytes: removed and
// made again, it is seen coming back, reopened, and given the whole state.

#include "tests/ui/panel_fixture.h"

#include "link/tafcomport.h"
#include "ui/Unit1.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/ttrackbar.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

class TestDeviceReturn : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deviceInAFolderThatIsNotUtf8Returns();

private:
    bool makeLink();

    std::unique_ptr<PanelFixture> m_panel;
    QTemporaryDir m_dir;
    QByteArray m_folder;
    QByteArray m_device;
};

void TestDeviceReturn::init()
{
    m_panel = std::make_unique<PanelFixture>();
    QVERIFY2(m_panel->isValid(), qPrintable(m_panel->problem()));
    QVERIFY(m_dir.isValid());
    m_folder = QFile::encodeName(m_dir.path()) + "/caf\xe9-\xff";
    QVERIFY(::mkdir(m_folder.constData(), 0700) == 0);
    m_device = m_folder + "/adapter";
    QVERIFY(makeLink());
    // The environment hands the bytes over as they are.
    qputenv("SONVARO_COM2", m_device);
    QVERIFY(m_panel->start());
}

void TestDeviceReturn::cleanup()
{
    m_panel.reset();
    ::unlink(m_device.constData());
    // By its bytes: QTemporaryDir goes through QString and would leave a
    // folder with this name behind, and itself with it.
    ::rmdir(m_folder.constData());
}

bool TestDeviceReturn::makeLink()
{
    return ::symlink(QFile::encodeName(m_panel->peer().ptyPath()).constData(), m_device.constData())
           == 0;
}

void TestDeviceReturn::deviceInAFolderThatIsNotUtf8Returns()
{
    TAfComPort *link = m_panel->form()->link();
    QCOMPARE(link->device().path(), m_device);
    QVERIFY(link->isOpen());
    m_panel->trackBar(1)->setPosition(20);
    m_panel->trackBar(2)->setPosition(5);
    m_panel->trackBar(3)->setPosition(5);
    m_panel->trackBar(4)->setPosition(3);
    m_panel->trackBar(5)->setPosition(12);
    m_panel->trackBar(6)->setPosition(2);
    m_panel->radioButton(2)->setChecked(true);
    m_panel->loudness()->setChecked(true);
    m_panel->sent();

    // Unplugged: the name goes first, so nothing reaches the pty's number.
    QVERIFY(::unlink(m_device.constData()) == 0);
    m_panel->peer().hangUp();
    QTRY_VERIFY(!link->isOpen());
    // Plugged in again: a fresh device behind the same name.
    QVERIFY(m_panel->peer().replug());
    QVERIFY(makeLink());
    QTRY_VERIFY_WITH_TIMEOUT(link->isOpen(), 3000);
    COMPARE_SENT(*m_panel, bytes({0x14, 0x85, 0xA5, 0x6B, 0x73, 0x51}));
}

QTEST_MAIN(TestDeviceReturn)
#include "tst_device_return.moc"
