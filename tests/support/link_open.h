// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

class TAfComPort;

// What opening a link in this process came to: the failure's text (empty
// when the port opened) and what the link wrote on stderr meanwhile.
struct OpenOutcome
{
    QString failure;
    QString stderrText;
};

OpenOutcome openHere(TAfComPort &link);
