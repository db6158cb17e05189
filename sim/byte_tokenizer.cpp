// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "sim/byte_tokenizer.h"

#include <cctype>
#include <utility>

namespace {

// Longer than any valid number; keeps a stray binary blob on stdin from
// growing the buffer without bound.
constexpr std::size_t kMaxTokenLength = 32;

// Gathers characters into a token until whitespace or the end of input, then reports it as a byte
// or as a rejected string. feed() keeps the unfinished token in the object between calls,
// flushToken() hands it to one of the two handlers, and finish() has to follow the last feed() to
// deliver a token with no whitespace after it.
int digitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

ByteTokenizer::ByteTokenizer(ByteHandler onByte, RejectHandler onReject)
    : m_onByte(std::move(onByte))
    , m_onReject(std::move(onReject))
{
}

bool ByteTokenizer::parse(const std::string &token, std::uint8_t &byte)
{
    int base = 10;
    std::size_t start = 0;
    // A bare "0x" is too short for this, stays decimal and fails at the "x".
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
        base = 16;
        start = 2;
    }
    if (start >= token.size())
        return false;
    int value = 0;
    for (std::size_t i = start; i < token.size(); ++i) {
        const int digit = digitValue(token[i], base);
        if (digit < 0)
            return false;
        // The range check after each digit keeps this at 255 * 16 + 15 = 4095 or less, so a long
        // token cannot overflow it.
        value = value * base + digit;
        if (value > 255)
            return false;
    }
    byte = static_cast<std::uint8_t>(value);
    return true;
}

void ByteTokenizer::feed(const char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            flushToken();
        } else if (m_token.size() < kMaxTokenLength) {
            m_token += c;
        } else {
            m_tokenTruncated = true;
        }
    }
}

void ByteTokenizer::finish()
{
    flushToken();
}

void ByteTokenizer::flushToken()
{
    // Each further whitespace character in a run ends up here and must not report anything.
    if (m_token.empty())
        return;
    std::uint8_t byte = 0;
    if (!m_tokenTruncated && parse(m_token, byte))
        m_onByte(byte);
    else
        m_onReject(m_tokenTruncated ? m_token + "..." : m_token);
    m_token.clear();
    m_tokenTruncated = false;
}
