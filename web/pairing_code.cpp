// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/pairing_code.h"

#include <QRandomGenerator>

#include <array>
#include <cstdint>

std::string makePairingCode()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::string code;
    // Five bits per character: 26 characters take the 128 bits and two zero bits.
    unsigned buffer = 0;
    int bits = 0;
    for (const quint32 word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            buffer = (buffer << 8) | ((word >> shift) & 0xFFu);
            bits += 8;
            while (bits >= 5) {
                code += kAlphabet[(buffer >> (bits - 5)) & 0x1Fu];
                bits -= 5;
            }
            buffer &= (1u << bits) - 1u;
        }
    }
    if (bits > 0)
        code += kAlphabet[(buffer << (5 - bits)) & 0x1Fu];
    return code;
}

bool pairingCodeMatches(std::string_view expected, std::string_view given)
{
    if (expected.empty())
        return false;
    // Every byte of expected is looked at whatever given holds; a shorter or
    // longer given differs through the length alone.
    std::size_t difference = expected.size() ^ given.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<unsigned char>(expected[i]) ^ other;
    }
    return difference == 0;
}
