// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>
#include <string_view>

// A new pairing code: 128 bits from the system's random source, written in
// 26 characters of a-z and 2-7 so it reads the same in a URL, the file and
// a QR code.
std::string makePairingCode();

// True when given is expected. The time taken depends only on the length
// of expected, so a guesser learns nothing from how fast a wrong code is
// refused. An empty expected matches nothing.
bool pairingCodeMatches(std::string_view expected, std::string_view given);
