// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any /proc/locks content, and any thread stat line: the holder found is a
// pid written as a whole field on a line for the wanted file, or 0.

#include "link/lock_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    // The first line names the file looked for; the rest is the table.
    const std::size_t end = input.find('\n');
    const std::string wanted = end == std::string::npos ? input : input.substr(0, end);
    const std::string table = end == std::string::npos ? std::string() : input.substr(end + 1);
    const std::int64_t pid = flockHolderPid(table, wanted);
    if (pid < 0 || pid > 9999999999)
        std::abort();
    // Its line: the file's numbers as the fifth field after "FLOCK", and
    // the pid, leading zeros and all, as the fourth.
    if (pid > 0
        && (table.find(wanted) == std::string::npos || table.find("FLOCK") == std::string::npos
            || table.find(std::to_string(pid)) == std::string::npos))
        std::abort();
    threadEnded(input);
    return 0;
}
