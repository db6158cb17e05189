/*
 * Converts the text of the device choices to a DeviceChoices and back. Parsing goes line by line
 * and stops at the first fault, where broken() starts a fresh reading, so choices gathered from
 * earlier lines are dropped with it. Formatting writes paths unchecked; they read back the same
 * only if canRememberDevice accepts them.
 */
#include "settings/device_choice_format.h"

#include <cstddef>

namespace {

const char *const kHeader =
    "# Serial devices chosen in the Sonvaro panel: comN=DEVICE, one per line.\n";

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

// Line number 0 means the fault concerns the whole file and leaves out the "line N: " prefix.
DeviceChoicesReading broken(std::size_t lineNumber, const std::string &problem)
{
    DeviceChoicesReading reading;
    reading.problem = lineNumber ? "line " + std::to_string(lineNumber) + ": " + problem : problem;
    return reading;
}

// 1 for "com1", 2 for "com2", 0 for anything else.
int portOfKey(const std::string &key)
{
    // The match is exact, so "COM1" and "com01" give 0.
    for (int port = 1; port <= kRememberedPortCount; ++port) {
        if (key == "com" + std::to_string(port))
            return port;
    }
    return 0;
}

}  // namespace

DeviceChoicesReading parseDeviceChoices(const std::string &content)
{
    if (content.size() > kDeviceChoicesMaxSize)
        return broken(0, "longer than " + std::to_string(kDeviceChoicesMaxSize) + " bytes");
    DeviceChoicesReading reading;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Must go before trimming: isBlank does not count a CR, which would otherwise end up in
        // the device path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Checked ahead of the comment test, so a NUL inside a comment is refused too.
        if (line.find('\0') != std::string::npos)
            return broken(lineNumber, "a NUL byte; this is not a text file");
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        // Splits at the first "=", so a device path may itself contain one.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return broken(lineNumber, "expected comN=DEVICE");
        const std::string key = trimmed(line.substr(0, equals));
        const std::string device = trimmed(line.substr(equals + 1));
        const int port = portOfKey(key);
        if (port == 0)
            return broken(lineNumber, "unknown key '" + key + "' (com1 or com2 expected)");
        // Relies on port 0 having been refused above, since its index would wrap round and make
        // at() throw. An empty device can mean "not seen yet" because the check below lets no
        // empty one be stored.
        if (!reading.choices.device(port).empty())
            return broken(lineNumber, key + " is given twice");
        if (device.empty() || device.front() != '/')
            return broken(lineNumber, "the device of " + key + " is not an absolute path");
        reading.choices.setDevice(port, device);
    }
    reading.ok = true;
    return reading;
}

bool canRememberDevice(const std::string &path)
{
    // The length 3 is needed: without it the string would end before the NUL.
    return !path.empty() && path.front() == '/' && !isBlank(path.back())
           && path.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

std::string formatDeviceChoices(const DeviceChoices &choices)
{
    std::string text = kHeader;
    for (int port = 1; port <= kRememberedPortCount; ++port) {
        if (!choices.device(port).empty())
            text += "com" + std::to_string(port) + "=" + choices.device(port) + "\n";
    }
    return text;
}
