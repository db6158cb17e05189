// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/remote_config_format.h"

namespace {

// Changing this text affects files already written: writeRemoteConfig takes a file for the panel's
// own only when it equals formatRemoteConfig's output byte for byte, so one with the old header
// would be kept as a backup.
const char *const kHeader =
    "# Web remote of the Sonvaro panel: on=yes|no, port=N, code=PAIRING-CODE.\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Builds on a fresh reading, so settings taken from earlier good lines are dropped and the caller
// gets the defaults. Line number 0 stands for a fault of the whole file.
RemoteConfigReading broken(std::size_t lineNumber, const std::string &problem)
{
    RemoteConfigReading reading;
    reading.problem = lineNumber ? "line " + std::to_string(lineNumber) + ": " + problem : problem;
    return reading;
}

bool parsePort(const std::string &text, int &port)
{
    // Five digits bound the sum below at 99999, so it cannot overflow; the range is judged
    // afterwards.
    if (text.empty() || text.size() > 5)
        return false;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // Each port has one spelling: "0" passes, "080" does not, and "70000" has five digits but
    // fails the range.
    if ((text[0] == '0' && text.size() > 1) || !isRemotePort(value))
        return false;
    port = static_cast<int>(value);
    return true;
}

}  // namespace

// Takes a long long so that a number too big for int is compared before it is narrowed.
bool isRemotePort(long long port)
{
    return port >= 0 && port <= 65535;
}

bool isPairingCodeText(const std::string &code)
{
    if (code.size() < 16 || code.size() > 64)
        return false;
    for (const char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= '2' && c <= '7')))
            return false;
    }
    return true;
}

RemoteConfigReading parseRemoteConfig(const std::string &content)
{
    if (content.size() > kRemoteConfigMaxSize)
        return broken(0, "longer than " + std::to_string(kRemoteConfigMaxSize) + " bytes");
    if (content.find('\0') != std::string::npos)
        return broken(0, "holds a NUL byte");
    RemoteConfigReading reading;
    bool seenOn = false, seenPort = false, seenCode = false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        // A last line without LF runs to the end of the content; start then lands past it and the
        // loop ends.
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return broken(lineNumber, "no '='");
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        bool *seen = nullptr;
        if (key == "on") {
            seen = &seenOn;
            if (value == "yes")
                reading.config.on = true;
            else if (value == "no")
                reading.config.on = false;
            else
                return broken(lineNumber, "on is neither yes nor no");
        } else if (key == "port") {
            seen = &seenPort;
            if (!parsePort(value, reading.config.port))
                return broken(lineNumber, "port is not a number from 0 to 65535");
        } else if (key == "code") {
            seen = &seenCode;
            if (!isPairingCodeText(value))
                return broken(lineNumber, "code is not 16 to 64 of a-z and 2-7");
            reading.config.code = value;
        } else {
            return broken(lineNumber, "unknown key");
        }
        // Tested after the value, so a repeated key with a bad value is reported for its value;
        // the same value twice is refused too.
        if (*seen)
            return broken(lineNumber, "'" + key + "' given twice");
        *seen = true;
    }
    reading.ok = true;
    return reading;
}

std::string formatRemoteConfig(const RemoteConfig &config)
{
    std::string out = kHeader;
    out += config.on ? "on=yes\n" : "on=no\n";
    out += "port=" + std::to_string(config.port) + "\n";
    // A "code=" line with nothing after it would be refused on reading, since a code has at least
    // 16 characters, so no code means no line.
    if (!config.code.empty())
        out += "code=" + config.code + "\n";
    return out;
}
