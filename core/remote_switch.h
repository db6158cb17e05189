// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QObject>
#include <QString>

// The web remote as the session bus and any other outside caller see it:
// whether it is on, the address a phone opens, and its switch. The bus
// adapter knows the remote through this alone, so it needs neither the
// server nor the window's box; the web module implements it.
class RemoteSwitch : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isOn() const = 0;
    // With the pairing code in it; empty while off.
    virtual QString address() const = 0;
    // On at the port the remote remembers, or off, and remembered as the
    // box remembers it. False when the port cannot be had: the remote stays
    // off and problem() says why.
    virtual bool setOn(bool on) = 0;
    virtual QString problem() const = 0;

signals:
    // Whenever it is switched, its code is renewed, or a phone comes or goes.
    void stateChanged();
};
