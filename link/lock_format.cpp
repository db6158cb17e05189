// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "link/lock_format.h"

#include <cstring>
#include <vector>

namespace {

// The kernel's ceiling for pid_max on 64-bit machines (PID_MAX_LIMIT).
constexpr std::int64_t kPidMaxLimit = 4194304;
// Ten columns, as the ASCII form writes it; more digits are no pid.
constexpr std::size_t kMaxPidDigits = 10;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal number that is the whole of text, or -1.
std::int64_t wholeNumber(const std::string &text)
{
    if (text.empty() || text.size() > kMaxPidDigits)
        return -1;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::int64_t inRange(std::int64_t pid, std::int64_t pidMax)
{
    return pid >= 1 && pid <= pidMax ? pid : 0;
}

bool isAsciiPidText(const std::string &data)
{
    for (const char c : data) {
        if (!isBlank(c) && c != '\n' && !isDigit(c))
            return false;
    }
    return true;
}

std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        if (at > start)
            found.push_back(line.substr(start, at - start));
    }
    return found;
}

}  // namespace

std::int64_t lockFilePid(const std::string &content, std::int64_t pidMax)
{
    // Four bytes that are not digits are a pid in the machine's own int.
    if (content.size() == sizeof(std::int32_t) && !isAsciiPidText(content)) {
        std::int32_t pid = 0;
        std::memcpy(&pid, content.data(), sizeof pid);
        return inRange(pid, pidMax);
    }
    std::size_t at = 0;
    while (at < content.size() && isBlank(content[at]))
        ++at;
    const std::size_t digits = at;
    while (at < content.size() && isDigit(content[at]))
        ++at;
    // The field ends at a blank, the line's end or the file's end: "12345x"
    // is no pid.
    if (at < content.size() && !isBlank(content[at]) && content[at] != '\n')
        return 0;
    return inRange(wholeNumber(content.substr(digits, at - digits)), pidMax);
}

std::int64_t pidMaxFrom(const std::string &content)
{
    std::string text = content;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::int64_t value = wholeNumber(text);
    return value >= 2 && value <= kPidMaxLimit ? value : kPidMaxLimit;
}

std::int64_t flockHolderPid(const std::string &procLocks, const std::string &wanted)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF"; a lock someone waits
    // for has "->" before its type, and is not held.
    std::size_t start = 0;
    while (start < procLocks.size()) {
        std::size_t end = procLocks.find('\n', start);
        if (end == std::string::npos)
            end = procLocks.size();
        const std::vector<std::string> line = fields(procLocks.substr(start, end - start));
        start = end + 1;
        if (line.size() >= 6 && line[1] == "FLOCK" && line[5] == wanted) {
            const std::int64_t pid = wholeNumber(line[4]);
            if (pid > 0)
                return pid;
        }
    }
    return 0;
}

bool threadEnded(const std::string &stat)
{
    // "1234 (name) S ...": the name may hold ") ", so the state follows the
    // last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 1] != ' ')
        return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}
