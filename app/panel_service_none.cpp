// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "app/panel_service.h"

// Systems without a session bus: the panel runs as a window alone.

namespace {

class NoService : public PanelService
{
};

}  // namespace

PanelService::~PanelService() = default;

bool PanelService::activateRunningPanel(const QString &, const QByteArray &)
{
    return false;
}

bool PanelService::chooseDeviceOfRunningPanel()
{
    return false;
}

std::unique_ptr<PanelService> PanelService::start(PanelCore &, RemoteSwitch &,
                                                  std::function<void(const QString &)>,
                                                  std::function<void()>, const QString &)
{
    return std::make_unique<NoService>();
}
