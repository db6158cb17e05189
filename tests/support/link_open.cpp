// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/link_open.h"

#include "link/link_error.h"
#include "link/tafcomport.h"
#include "tests/support/stderr_capture.h"

OpenOutcome openHere(TAfComPort &link)
{
    OpenOutcome outcome;
    StderrCapture capture;
    try {
        link.open();
    } catch (const LinkError &failure) {
        outcome.failure = QString::fromStdString(failure.what());
    }
    outcome.stderrText = QString::fromLocal8Bit(capture.take());
    return outcome;
}
