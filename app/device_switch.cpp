// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/device_switch.h"

#include "app/device_choice.h"
#include "app/device_list_follower.h"
#include "core/panel_core.h"
#include "link/link_error.h"
#include "link/port_device.h"
#include "link/port_list.h"
#include "link/tafcomport.h"
#include "ui/device_chooser.h"

#include "filename/file_name.h"

#include <memory>

namespace {

constexpr int kChoosablePort = 2;

}  // namespace

DeviceSwitch::DeviceSwitch(PanelCore &core, DeviceChooserOptions options, PortDevices devices)
    : m_core(core)
    , m_options(std::move(options))
    , m_devices(std::move(devices))
{
}

DeviceSwitch::~DeviceSwitch()
{
    delete m_chooser.data();
}

void DeviceSwitch::show(QWidget *parent)
{
    if (m_chooser) {
        m_chooser->raise();
        m_chooser->activateWindow();
        return;
    }
    auto choice = std::make_shared<DeviceChoice>(
        availablePortListings(m_options.byIdDirectory), m_devices.device(kChoosablePort).pathName(),
        QString(), [this](const QString &path) { return moveTo(path); });
    choice->preselectCurrent();
    auto *chooser = new DeviceChooser(*choice, parent);
    followPlugging(*choice, *chooser, m_options.byIdDirectory, m_devices.deviceFolder());
    m_chooser = chooser;
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The choice lives as long as the chooser that shows it.
    connect(chooser, &QObject::destroyed, this, [choice] {});
    connect(chooser, &QDialog::accepted, this, [this, choice] {
        if (rememberPortDevice(m_options.choicesFile, choice->chosen()))
            m_devices.setRemembered(kChoosablePort, fileNameBytes(choice->chosen()));
        // Whatever the new device held before, it now holds what the panel
        // shows, in the order the start's restore sends it.
        m_core.guarded([this] { m_core.sendWholeState(); });
    });
    chooser->open();
}

std::optional<QString> DeviceSwitch::moveTo(const QString &path)
{
    PortDevices chosen = m_devices;
    chosen.setChosen(kChoosablePort, fileNameBytes(path));
    const bool wasConnected = m_core.isConnected();
    const bool onPort1 = m_core.link().comNumber() != kChoosablePort;
    // Called from the chooser's button: nothing may unwind into Qt.
    std::optional<QString> failure;
    m_core.guarded([&] {
        m_core.disconnectLink();
        if (onPort1)
            m_core.choosePort(kChoosablePort);
        m_core.link().setPortDevices(chosen);
        try {
            m_core.connectLink();
        } catch (const LinkError &error) {
            failure =
                QString::fromStdString(error.reason().empty() ? error.what() : error.reason());
        }
    });
    if (!failure) {
        m_devices = chosen;
        return std::nullopt;
    }
    m_core.guarded([&] {
        m_core.link().setPortDevices(m_devices);
        if (onPort1)
            m_core.choosePort(1);
        if (wasConnected) {
            try {
                m_core.connectLink();
            } catch (const LinkError &) {
                // Its own line on stderr says why; the panel stays
                // disconnected, as after a Connect that failed.
            }
        }
    });
    return failure;
}
