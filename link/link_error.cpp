// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/link_error.h"

// Out of line and never inlined, so the return address is the code that
// raised the failure rather than some caller further up.
__attribute__((noinline)) LinkError::LinkError(const std::string &message)
    : std::runtime_error(message)
    , m_address(__builtin_return_address(0))
{
}

__attribute__((noinline))
LinkError::LinkError(const std::string &message, const std::string &reason)
    : std::runtime_error(message)
    , m_address(__builtin_return_address(0))
    , m_reason(reason)
{
}
