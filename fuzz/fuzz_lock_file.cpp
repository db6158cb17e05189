// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any lock file content: the pid read is 0 (unknown form) or within 1 and
// the pid_max given, and an ASCII pid is the whole of its field, written
// in the file.

#include "link/lock_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char *>(data), size);
    for (const std::int64_t pidMax : {std::int64_t(32768), std::int64_t(4194304)}) {
        const std::int64_t pid = lockFilePid(content, pidMax);
        if (pid < 0 || pid > pidMax)
            std::abort();
        if (pid == 0 || content.size() == 4)
            continue;
        // Blanks, the digits (leading zeros allowed), then the end, a blank
        // or a line end.
        const std::size_t digits = content.find_first_not_of(" \t");
        const std::size_t after = content.find_first_not_of("0123456789", digits);
        const std::size_t end = after == std::string::npos ? content.size() : after;
        if (digits == std::string::npos || end == digits
            || std::stoll(content.substr(digits, end - digits)) != pid)
            std::abort();
        if (end < content.size() && content[end] != ' ' && content[end] != '\t'
            && content[end] != '\n')
            std::abort();
    }
    const std::int64_t max = pidMaxFrom(content);
    if (max < 2 || max > 4194304)
        std::abort();
    return 0;
}
