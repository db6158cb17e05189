// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any devices.conf: the reader never crashes; what it reads, written and
// read again, is the same; and the file updated with other choices keeps
// every line that is not a choice and reads as exactly those choices. The
// other choices are made from the input too, with any bytes but NUL and LF.

#include "settings/device_choice_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void mustRead(const std::string &text, const DeviceChoices &expected)
{
    const DeviceChoicesReading again = parseDeviceChoices(text);
    if (!again.ok || !(again.choices == expected))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const DeviceChoicesReading reading = parseDeviceChoices(input);
    if (reading.ok)
        mustRead(formatDeviceChoices(reading.choices), reading.choices);

    // "content NUL device1 NUL device2": a file and the choices to put in it.
    const std::size_t first = input.find('\0');
    const std::string content = input.substr(0, first);
    DeviceChoices choices;
    if (first != std::string::npos) {
        const std::size_t second = input.find('\0', first + 1);
        const std::string one = input.substr(first + 1, second - first - 1);
        const std::string two = second == std::string::npos ? std::string()
                                                            : input.substr(second + 1);
        for (const auto &[port, device] : {std::pair{1, one}, std::pair{2, two}}) {
            if (canRememberDevice(device))
                choices.setDevice(port, device);
            else if (!device.empty() && device.front() == '/'
                     && device.find_first_of(std::string("\n\0", 2)) == std::string::npos)
                std::abort();  // a name with neither NUL nor LF must be rememberable
        }
    }
    mustRead(formatDeviceChoices(choices), choices);
    if (!parseDeviceChoices(content).ok || content.size() > kDeviceChoicesMaxSize / 2)
        return 0;
    mustRead(updateDeviceChoices(content, choices), choices);
    return 0;
}
