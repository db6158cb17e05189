// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/ui/panel_fixture.h"

#include "core/panel_core.h"

#include "ui/Unit1.h"
#include "ui/controls/tedit.h"
#include "ui/controls/tradiobutton.h"
#include "ui/controls/tstatusbar.h"
#include "ui/controls/ttrackbar.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>

// Prepares the surroundings a TForm1 runs in: a temporary working directory, environment variables
// naming the two ports, and a settings file with the design values. The constructor does this,
// start() then creates and shows the form, and stop() destroys it. The lookups by object name go
// through m_form, so they need a start() before them and no stop() since. What the panel writes to
// port 2 arrives at the pty peer and is read with the two sent() overloads.
PanelFixture::PanelFixture()
    : m_previousDir(QDir::currentPath())
    , m_peer(std::make_unique<PtyPeer>())
    , m_boxes(std::make_unique<ModalBoxes>())
{
    if (!m_dir.isValid())
        m_problem = QStringLiteral("no temporary directory");
    else if (!m_peer->isValid())
        m_problem = QStringLiteral("openpty failed; the tests need /dev/ptmx");
    // On failure the working directory and the environment are left as they were.
    if (!m_problem.isEmpty())
        return;
    QDir::setCurrent(m_dir.path());
    qputenv("SONVARO_COM2", m_peer->devicePath().toLocal8Bit());
    // Port 1 gets a path in the fresh folder that the fixture never creates, so it names no real
    // device.
    qputenv("SONVARO_COM1", m_dir.filePath(QStringLiteral("no-port-1")).toLocal8Bit());
    writeSettings(designSettings());
}

PanelFixture::~PanelFixture()
{
    // The form goes first, while its peer and folder still exist. The working directory is changed
    // back before m_dir removes the folder.
    stop();
    QDir::setCurrent(m_previousDir);
}

bool PanelFixture::isValid() const
{
    return m_problem.isEmpty();
}

QByteArray PanelFixture::designSettings()
{
    // Ten values in the order of settingsControls(): sliders at 0, 0, 0, 8, 8, 0, then the first
    // radio button on, the other two off, and loudness off. CR LF stands between values, not after
    // the last.
    return QByteArray("0\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0");
}

QString PanelFixture::settingsPath() const
{
    return m_dir.filePath(QStringLiteral("text.txt"));
}

QString PanelFixture::presetFolder() const
{
    return m_dir.filePath(QStringLiteral("presets"));
}

void PanelFixture::writeSettings(const QByteArray &contents)
{
    QFile file(settingsPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

QByteArray PanelFixture::settingsFile() const
{
    QFile file(settingsPath());
    // The marker tells a file that cannot be opened from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

bool PanelFixture::start()
{
    m_form = std::make_unique<TForm1>();
    // The presets of this panel alone, never the user's.
    m_form->core().setPresetFolder(presetFolder());
    m_form->show();
    m_form->activateWindow();
    return QTest::qWaitForWindowActive(m_form.get());
}

void PanelFixture::stop()
{
    m_form.reset();
}

TTrackBar *PanelFixture::trackBar(int n) const
{
    return m_form->findChild<TTrackBar *>(QStringLiteral("TrackBar%1").arg(n));
}

TRadioButton *PanelFixture::radioButton(int n) const
{
    return m_form->findChild<TRadioButton *>(QStringLiteral("RadioButton%1").arg(n));
}

QCheckBox *PanelFixture::loudness() const
{
    return m_form->findChild<QCheckBox *>(QStringLiteral("CheckBox1"));
}

TEdit *PanelFixture::edit() const
{
    return m_form->findChild<TEdit *>(QStringLiteral("Edit1"));
}

TStatusBar *PanelFixture::statusBar() const
{
    return m_form->findChild<TStatusBar *>(QStringLiteral("StatusBar1"));
}

QString PanelFixture::panel(int index) const
{
    return statusBar()->panelText(index);
}

QAction *PanelFixture::menuItem(const char *name) const
{
    return m_form->findChild<QAction *>(QLatin1String(name));
}

QList<QWidget *> PanelFixture::settingsControls() const
{
    QList<QWidget *> controls;
    for (int n = 1; n <= 6; ++n)
        controls.append(trackBar(n));
    for (int n = 1; n <= 3; ++n)
        controls.append(radioButton(n));
    controls.append(loudness());
    return controls;
}

QList<int> PanelFixture::controlValues() const
{
    QList<int> values;
    for (QWidget *control : settingsControls()) {
        // Whatever is not a TTrackBar is cast unchecked to a button, so another kind of control in
        // settingsControls() needs its own branch here.
        if (auto *slider = qobject_cast<TTrackBar *>(control))
            values.append(slider->position());
        else
            values.append(static_cast<QAbstractButton *>(control)->isChecked() ? 1 : 0);
    }
    return values;
}

QByteArray PanelFixture::sent(int quietMs)
{
    return m_peer->readFor(quietMs);
}

QByteArray PanelFixture::sent(const QByteArray &awaited)
{
    // With no bytes to count, it listens for the default 100 ms, so that unexpected bytes still
    // show up.
    if (awaited.isEmpty())
        return sent();
    return m_peer->readExpected(static_cast<int>(awaited.size()));
}

QString hexBytes(const QByteArray &bytes)
{
    QStringList parts;
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative. The prefix is
    // added outside toUpper(), so 0x9f becomes "0x9F" and not "0X9F".
    for (char c : bytes)
        parts.append(QLatin1String("0x")
                     + QStringLiteral("%1")
                           .arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'))
                           .toUpper());
    return parts.join(QLatin1Char(' '));
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(static_cast<char>(v));
    return result;
}
