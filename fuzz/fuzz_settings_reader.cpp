// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any file content: the ten reads the panel makes at start never crash and
// never read past the content, and whatever the reader yields, formatted and
// read back, gives the same values.

#include "settings/settings_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SettingsReader reader(std::string(reinterpret_cast<const char *>(data), size));
    SettingsValues values{};
    for (int &value : values) {
        // As at start: the first value that does not convert ends the restore.
        if (!reader.readInt(value))
            return 0;
    }
    SettingsReader again(formatSettings(values));
    for (const int expected : values) {
        // Anything but the expected value, so a read that sets nothing fails.
        int value = ~expected;
        if (!again.readInt(value) || value != expected)
            std::abort();
    }
    return 0;
}
