// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

// Tells when something changed where a device that went away would come
// back: its folder (/dev, /dev/serial/by-id, the folder of a symlink), or
// the nearest folder above it that still exists while that folder itself is
// gone, at any depth. The device's own name, or the next missing folder on
// its way, is reported the moment it changes, however busy the folder is;
// other names wake the owner at most once a second. Costs nothing between
// changes. Where inotify cannot be had, it says so once on stderr and wakes
// its owner once a second instead, until it can.
//
// It only hears what changes once it is armed: a device already back by then
// is the owner's to look for, once, right after watch().
class DeviceWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kQuietMs = 1000;
    static constexpr int kPollMs = 1000;

    explicit DeviceWatch(QObject *parent = nullptr);
    ~DeviceWatch() override;

    // How long other names' changes rest after each one reported; tests
    // make it short.
    void setQuietMs(int ms);
    int quietMs() const;

    // Replaces any earlier watch. The path is absolute, in bytes: a folder
    // whose name is not UTF-8 is watched as well as any other.
    void watch(const QByteArray &devicePath);
    // Any name coming or going in folder (or in the nearest one above that
    // exists, while it does not) is a change.
    void watchFolder(const QByteArray &folder);
    void stop();
    bool isWatching() const;

signals:
    void changed();

private:
    bool startInotify();
    void onEvents();

    struct Private;
    std::unique_ptr<Private> d;
};
