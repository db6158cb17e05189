// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include "link/port_list.h"

#include <QList>
#include <QString>

// What the chooser shows and where its "Use" goes: the start's decision
// (app/device_choice.h) behind it, so the widget only shows it.
class DeviceChooserModel
{
public:
    virtual ~DeviceChooserModel() = default;
    virtual const QList<PortListing> &ports() const = 0;
    // The name shown for a port.
    virtual QString shownName(const PortListing &port) const = 0;
    // The row selected at first; -1 for none.
    virtual int preselectedRow() const = 0;
    virtual QString initialPath() const = 0;
    // Why the last device did not open; empty when nothing failed.
    virtual QString failureText() const = 0;
    // Reads the devices again, one having come or gone; true when the list
    // changed.
    virtual bool relist() = 0;
    // The failure line once devices came or went, with chosen in the path
    // field: that it is not there, else failureText().
    virtual QString failureTextFor(const QString &chosen) const = 0;
    // Tries path; true when it opened, and then chosen() is path.
    virtual bool use(const QString &path) = 0;
    virtual QString chosen() const = 0;
};
