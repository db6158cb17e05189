// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "tests/support/modal_boxes.h"
#include "tests/support/pty_peer.h"

#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>

class TForm1;
class TTrackBar;
class TRadioButton;
class TStatusBar;
class TEdit;
class QCheckBox;
class QAction;

// One panel as a user meets it: its own working directory, a pty standing in
// for the device on port 2, every modal box caught, and the window shown and
// active. Design values are in the settings file, so starting sends nothing.
class PanelFixture
{
public:
    PanelFixture();
    ~PanelFixture();

    bool isValid() const;  // gives a reason through QVERIFY2 in setUp()
    QString problem() const { return m_problem; }

    // Writes settings the next start() restores (raw file contents).
    void writeSettings(const QByteArray &contents);
    QByteArray settingsFile() const;
    QString settingsPath() const;
    // The folder of the panel's presets, "presets" beside its settings.
    QString presetFolder() const;
    bool start();
    void stop();

    TForm1 *form() const { return m_form.get(); }
    PtyPeer &peer() { return *m_peer; }
    ModalBoxes &boxes() { return *m_boxes; }

    TTrackBar *trackBar(int n) const;
    TRadioButton *radioButton(int n) const;
    QCheckBox *loudness() const;
    TEdit *edit() const;
    TStatusBar *statusBar() const;
    QString panel(int index) const;
    QAction *menuItem(const char *name) const;
    // The ten controls the settings file holds, found by their form names,
    // in file order; and their values as the file would hold them.
    QList<QWidget *> settingsControls() const;
    QList<int> controlValues() const;

    // Drains whatever the panel sent so far, looking quietMs for more: for
    // when nothing, or an unknown number of bytes, is expected.
    QByteArray sent(int quietMs = 100);
    // Waits until as many bytes as awaited have come, then looks briefly for
    // extras; returns all that came, to compare with awaited.
    QByteArray sent(const QByteArray &awaited);

    static QByteArray designSettings();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<ModalBoxes> m_boxes;
    std::unique_ptr<TForm1> m_form;
    QString m_problem;
};

// Compares the bytes the panel sends next with expected, as hex for a
// readable failure; the wait ends once that many bytes are there.
#define COMPARE_SENT(fixture, expected)                                                            \
    do {                                                                                           \
        const QByteArray awaited_ = (expected);                                                    \
        QCOMPARE(hexBytes((fixture).sent(awaited_)), hexBytes(awaited_));                          \
    } while (false)

// Bytes as "0x14 0x85" for readable comparisons.
QString hexBytes(const QByteArray &bytes);
QByteArray bytes(std::initializer_list<int> values);
