#pragma once

#include <array>
#include <cstddef>
#include <string>

// Slider positions (volume, left, right, bass, treble, gain), then the three
// input radio buttons and the loudness checkbox as 1/0, in file order.
constexpr int kSettingsValueCount = 10;
using SettingsValues = std::array<int, kSettingsValueCount>;

// One value a line, CR LF between lines and none after the last, so files
// written by the panel on any system stay byte-identical.
std::string formatSettings(const SettingsValues &values);

// Reads the values one at a time, because the window applies each value
// before it asks for the next: a bad value leaves the earlier ones applied.
//
// Files edited by hand are accepted loosely: any run of control characters
// and spaces separates values, Ctrl-Z ends the file, and a file that ends
// early yields zeros for the missing values. Decimal with an optional sign,
// or hexadecimal after "$", "x" or "0x" as a 32-bit pattern.
class SettingsReader
{
public:
    explicit SettingsReader(std::string content);

    // false (kErrorInvalidNumber) if the next value does not convert; value
    // is then left as it was and the bad value counts as read.
    bool readInt(int &value);

private:
    std::string m_content;
    std::size_t m_position = 0;
};
