// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <exception>
#include <string>

// The failure's type as its source names it ("LinkError"), for the box of a
// start that fails; the compiler's own name where it cannot be read back.
std::string exceptionKindName(const std::exception &failure);
