// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Splits what is typed on stdin into numbers 0-255. Input arrives in
// arbitrary chunks, so a number may be cut in two between feed() calls.
class ByteTokenizer
{
public:
    using ByteHandler = std::function<void(std::uint8_t)>;
    using RejectHandler = std::function<void(const std::string &token)>;

    ByteTokenizer(ByteHandler onByte, RejectHandler onReject);

    void feed(const char *data, std::size_t size);
    // End of input: a last number need not be followed by whitespace.
    void finish();

    // Decimal or 0x-prefixed hexadecimal, as the device log prints bytes.
    static bool parse(const std::string &token, std::uint8_t &byte);

private:
    void flushToken();

    ByteHandler m_onByte;
    RejectHandler m_onReject;
    std::string m_token;
    bool m_tokenTruncated = false;
};
