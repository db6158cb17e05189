// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QDialog>

class PanelWebRemote;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The Remote menu's box: switches the web remote on and off, shows the
// address to open on a phone as text and as a QR code (the pairing code in
// it), renews the code, and says why the port could not be had. Not modal:
// the window and its keys stay usable while it is open.
class RemoteBox : public QDialog
{
    Q_OBJECT

public:
    RemoteBox(PanelWebRemote &remote, QWidget *parent = nullptr);

private:
    void showState();

    PanelWebRemote &m_remote;
    QCheckBox *m_on;
    QSpinBox *m_port;
    QLabel *m_address;
    QLabel *m_qr;
    QLabel *m_problem;
    QLabel *m_phones;
    QPushButton *m_renew;
};
