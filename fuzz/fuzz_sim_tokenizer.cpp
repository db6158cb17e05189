// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Anything typed at the simulator, cut into chunks anywhere: every token is
// either a byte or a rejection, and cutting the input never changes which.

#include "sim/byte_tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string tokens(const char *data, std::size_t size, std::size_t chunk)
{
    std::string seen;
    ByteTokenizer tokenizer([&](std::uint8_t byte) { seen += "b" + std::to_string(byte) + " "; },
                            [&](const std::string &token) { seen += "r" + token + " "; });
    for (std::size_t at = 0; at < size; at += chunk)
        tokenizer.feed(data + at, size - at < chunk ? size - at : chunk);
    tokenizer.finish();
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks where the rest is cut.
    const std::size_t chunk = 1 + data[0] % 7;
    const char *text = reinterpret_cast<const char *>(data + 1);
    if (tokens(text, size - 1, chunk) != tokens(text, size - 1, size))
        std::abort();
    return 0;
}
