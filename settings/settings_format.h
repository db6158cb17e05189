// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

// Slider positions (volume, left, right, bass, treble, gain), then the three
// input radio buttons and the loudness checkbox as 1/0, in file order.
constexpr int kSettingsValueCount = 10;
using SettingsValues = std::array<int, kSettingsValueCount>;

// One value a line, CR LF between lines and none after the last, so files
// written by the panel on any system stay byte-identical.
std::string formatSettings(const SettingsValues &values);

// The longest text formatSettings() makes: ten values of 11 characters
// ("-2147483648") and nine CR LF.
constexpr std::size_t kMaxFormattedSettingsSize = 10 * 11 + 9 * 2;

// true when content is exactly what formatSettings() makes of the values it
// reads as: a file the panel wrote itself, which holds nothing else.
bool isFormattedSettings(const std::string &content);

// Reads the values one at a time, because the window applies each value
// before it asks for the next: a bad value leaves the earlier ones applied.
//
// Files edited by hand are accepted loosely: any run of control characters
// and spaces separates values, Ctrl-Z ends the file, and a file that ends
// early yields zeros for the missing values. Decimal with an optional sign,
// or hexadecimal after "$", "x" or "0x" as a 32-bit pattern.
// Where the reader takes its bytes from, a small piece at a time, so a huge
// file costs no more than the ten values actually used.
class SettingsByteSource
{
public:
    virtual ~SettingsByteSource() = default;
    // Up to `size` bytes into `buffer`; 0 only at the end. May throw.
    virtual std::size_t read(char *buffer, std::size_t size) = 0;
};

class SettingsReader
{
public:
    explicit SettingsReader(std::string content);
    // The source must outlive the reader.
    explicit SettingsReader(SettingsByteSource &source);
    ~SettingsReader();
    SettingsReader(const SettingsReader &) = delete;
    SettingsReader &operator=(const SettingsReader &) = delete;

    // false (kErrorInvalidNumber) if the next value does not convert; value
    // is then left as it was and the bad value counts as read.
    bool readInt(int &value);

    static constexpr std::size_t kChunkSize = 4096;

private:
    bool peek(unsigned char &c);

    std::unique_ptr<SettingsByteSource> m_ownSource;
    SettingsByteSource *m_source;
    std::array<char, kChunkSize> m_chunk{};
    std::size_t m_position = 0;
    std::size_t m_size = 0;
    bool m_atEnd = false;
};
