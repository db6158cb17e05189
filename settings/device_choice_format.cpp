// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/device_choice_format.h"

#include <array>
#include <cstddef>

namespace {

// Turns the text of the device choices file into a DeviceChoices and back, working on strings
// alone. Reading and updating both split the content at LFs and pass each line to parseLine(), so
// they agree on what a line means. They differ in strictness: parseDeviceChoices() stops at the
// first line it cannot accept, while updateDeviceChoices() copies such a line through. Lines for a
// port are written by choiceLine(), whose output parseLine() undoes.
const char *const kHeader =
    "# Serial devices chosen in the Sonvaro panel: comN=DEVICE, one per line.\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Text of blanks alone gives "": begin runs up to end, and the second loop then has nothing to
// take. A CR is no blank here, so it stops the trimming.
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

// Starts from a fresh reading, so choices taken from earlier lines are not handed out with the
// problem. Line number 0 stands for a problem of the whole content and leaves out the "line N: "
// prefix.
DeviceChoicesReading broken(std::size_t lineNumber, const std::string &problem)
{
    DeviceChoicesReading reading;
    reading.problem = lineNumber ? "line " + std::to_string(lineNumber) + ": " + problem : problem;
    return reading;
}

// 1 for "com1", 2 for "com2", 0 for anything else.
int portOfKey(const std::string &key)
{
    // The key has to match the built text exactly, so "COM1", "com01" and "com3" all give 0.
    for (int port = 1; port <= kRememberedPortCount; ++port) {
        if (key == "com" + std::to_string(port))
            return port;
    }
    return 0;
}

struct ChoiceLine
{
    // Other is a blank line or a comment, Malformed has no "=". Choice only means that there is an
    // "=": its key and path are still unchecked, and the callers judge them.
    enum class Kind { Other, Malformed, Choice };
    Kind kind = Kind::Other;
    std::string key;
    std::string device;
};

// One line without its LF. A CR before the LF is the line's end; the blanks
// around the path go, unless another CR ends it: that one only guards what
// comes before it, so that a path ending in blanks or a CR reads back whole.
ChoiceLine parseLine(std::string line)
{
    ChoiceLine parsed;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string content = trimmed(line);
    if (content.empty() || content.front() == '#')
        return parsed;
    // The first "=" splits the line, so a path may hold more of them: "com1=/dev/a=b" gives the
    // key "com1" and the device "/dev/a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
        parsed.kind = ChoiceLine::Kind::Malformed;
        return parsed;
    }
    parsed.kind = ChoiceLine::Kind::Choice;
    parsed.key = trimmed(line.substr(0, equals));
    std::string device = line.substr(equals + 1);
    if (!device.empty() && device.back() == '\r') {
        device.pop_back();
        // Only the leading blanks go here; those at the end belong to the path, which is what the
        // CR just removed was guarding.
        std::size_t begin = 0;
        while (begin < device.size() && isBlank(device[begin]))
            ++begin;
        parsed.device = device.substr(begin);
    } else {
        parsed.device = trimmed(device);
    }
    return parsed;
}

// A path the reader would change (one ending in a blank or a CR) gets the
// guarding CR, and every line its LF.
std::string choiceLine(int port, const std::string &device)
{
    // For "/dev/x" plus a CR the line ends in three CRs and the LF. parseLine() drops one CR as
    // the line's end and one as the guard, which leaves the path with its own CR.
    const bool guarded = !device.empty() && (isBlank(device.back()) || device.back() == '\r');
    return "com" + std::to_string(port) + "=" + device + (guarded ? "\r\r\n" : "\n");
}

}  // namespace

DeviceChoicesReading parseDeviceChoices(const std::string &content)
{
    // Exactly 4096 bytes still pass, 4097 do not.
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
        // Steps over the LF. A last line without one puts start past the size, which ends the
        // loop; content that ends in an LF gives no extra empty line.
        start = end + 1;
        ++lineNumber;
        // Checked before the line is parsed, so a NUL inside a comment is refused too.
        if (line.find('\0') != std::string::npos)
            return broken(lineNumber, "a NUL byte; this is not a text file");
        const ChoiceLine parsed = parseLine(line);
        if (parsed.kind == ChoiceLine::Kind::Other)
            continue;
        if (parsed.kind == ChoiceLine::Kind::Malformed)
            return broken(lineNumber, "expected comN=DEVICE");
        const std::string &key = parsed.key;
        const std::string &device = parsed.device;
        const int port = portOfKey(key);
        if (port == 0)
            return broken(lineNumber, "unknown key '" + key + "' (com1 or com2 expected)");
        // An empty device can mean "not seen yet" because the check below lets no empty path be
        // stored. A repeated port is refused even when both lines name the same device.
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
    // The length 2 is needed: without it the string would end at the NUL, and only LF would be
    // searched for.
    return !path.empty() && path.front() == '/'
           && path.find_first_of(std::string("\n\0", 2)) == std::string::npos;
}

std::string formatDeviceChoices(const DeviceChoices &choices)
{
    std::string text = kHeader;
    // A port without a device gets no line at all, since parseDeviceChoices() would refuse a bare
    // "com1=".
    for (int port = 1; port <= kRememberedPortCount; ++port) {
        if (!choices.device(port).empty())
            text += choiceLine(port, choices.device(port));
    }
    return text;
}

std::string updateDeviceChoices(const std::string &content, const DeviceChoices &choices)
{
    if (content.empty())
        return formatDeviceChoices(choices);
    std::string text;
    // Port n has slot n - 1, set once a line for it has been met.
    std::array<bool, kRememberedPortCount> written{};
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        // The line with its LF, if it has one: for "com1=/dev/a" and an LF, line has 11 bytes and
        // whole has 12.
        const std::string whole = content.substr(start, end + (lastLine ? 0 : 1) - start);
        start = end + 1;
        const ChoiceLine parsed = parseLine(line);
        // Malformed lines and unknown keys such as "com3" become port 0 as well, and are copied
        // like comments.
        const int port = parsed.kind == ChoiceLine::Kind::Choice ? portOfKey(parsed.key) : 0;
        if (port == 0) {
            text += whole;
            continue;
        }
        const std::size_t index = static_cast<std::size_t>(port - 1);
        // A second line for a port would contradict the first.
        if (written[index])
            continue;
        written[index] = true;
        const std::string &device = choices.device(port);
        // Compares the parsed path, not the text, so "com1 = /dev/a" keeps its spacing while the
        // device is still "/dev/a".
        if (device == parsed.device)
            text += whole;
        else if (!device.empty())
            text += choiceLine(port, device);
    }
    for (int port = 1; port <= kRememberedPortCount; ++port) {
        const std::size_t index = static_cast<std::size_t>(port - 1);
        if (written[index] || choices.device(port).empty())
            continue;
        // Kept content may end without an LF; the new line would otherwise be glued to it, as in
        // "# notecom1=/dev/a".
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += choiceLine(port, choices.device(port));
    }
    return text;
}
