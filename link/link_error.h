// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <stdexcept>
#include <string>

// A failure of the serial link. It remembers where it was raised, which the
// start-up failure box reports.
class LinkError : public std::runtime_error
{
public:
    explicit LinkError(const std::string &message);
    // reason: what the system said, for whoever can show more than the
    // panel's own short text (the device chooser).
    LinkError(const std::string &message, const std::string &reason);

    const void *address() const { return m_address; }
    const std::string &reason() const { return m_reason; }

private:
    const void *m_address;
    std::string m_reason;
};
