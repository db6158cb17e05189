// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/preset_name.h"

#include <cstring>

namespace {

const char kHexDigits[] = "0123456789abcdef";

bool standsForItself(unsigned char c, bool first)
{
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c == ' ' || c == '-' || c == '_')
        return true;
    return c == '.' && !first;
}

int hexValue(char c)
{
    const char *at = std::strchr(kHexDigits, c);
    return c != '\0' && at ? static_cast<int>(at - kHexDigits) : -1;
}

}  // namespace

std::optional<std::string> presetFileName(const std::string &name)
{
    if (name.empty())
        return std::nullopt;
    std::string file;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (standsForItself(c, i == 0)) {
            file += static_cast<char>(c);
            continue;
        }
        file += '%';
        file += kHexDigits[c >> 4];
        file += kHexDigits[c & 0xF];
    }
    file += kPresetSuffix;
    if (file.size() > kMaxPresetFileName)
        return std::nullopt;
    return file;
}

std::optional<std::string> presetNameFromFile(const std::string &fileName)
{
    const std::size_t suffixSize = std::strlen(kPresetSuffix);
    if (fileName.size() <= suffixSize
        || fileName.compare(fileName.size() - suffixSize, suffixSize, kPresetSuffix) != 0)
        return std::nullopt;
    const std::string stem = fileName.substr(0, fileName.size() - suffixSize);
    std::string name;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (stem[i] != '%') {
            name += stem[i];
            continue;
        }
        if (i + 2 >= stem.size())
            return std::nullopt;
        const int high = hexValue(stem[i + 1]);
        const int low = hexValue(stem[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Only the one spelling presetFileName() gives: "%41" and "A" are not
    // two ways to write one name, and a hand-made "Talk.txt" is not taken
    // for the "Talk" that "%54alk.txt" holds.
    if (presetFileName(name) != fileName)
        return std::nullopt;
    return name;
}
