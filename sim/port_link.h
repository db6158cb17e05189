// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <string>

// A stable name for the pty, whose own number changes with every run.
class PortLink
{
public:
    PortLink() = default;
    PortLink(const PortLink &) = delete;
    PortLink &operator=(const PortLink &) = delete;
    ~PortLink();

    // Replaces a symbolic link already at linkPath (most likely left by an
    // earlier run that was killed), but nothing else.
    bool create(const std::string &linkPath, const std::string &target, std::string &error);

private:
    std::string m_linkPath;
    std::string m_target;
};
