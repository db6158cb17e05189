// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any message a phone could send: the reader never crashes, never reads past
// the input, refuses what is too long, says why it refuses, and whatever it
// accepts, written as the page writes it and read back, is the same message.

#include "web/remote_message.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const RemoteMessageReading reading = parseRemoteMessage(text);
    if (!reading.ok) {
        if (reading.problem.empty())
            std::abort();
        return 0;
    }
    if (size > kRemoteMessageMaxSize || reading.message.name.size() > kRemoteNameMaxSize)
        std::abort();
    if (reading.message.value > kRemoteValueLimit || reading.message.value < -kRemoteValueLimit)
        std::abort();
    const RemoteMessageReading again = parseRemoteMessage(formatRemoteMessage(reading.message));
    if (!again.ok || !(again.message == reading.message))
        std::abort();
    return 0;
}
