// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/settings_format.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace {

// Turns the ten values into text and reads them back one at a time. SettingsReader pulls bytes
// from its source into a fixed chunk through peek(), readInt() cuts the next token out of that
// stream, and parseValue() picks hexadecimal or decimal for it. Position, fill size and end flag
// live in the reader, so a token may span two chunks and values come out in file order.
// isFormattedSettings() runs reader and formatter against each other to recognise text in the
// exact written form.
constexpr unsigned char kEndOfFileMark = 26;  // Ctrl-Z
constexpr std::size_t kMaxValueLength = 32;
constexpr int kMaxHexDigits = 8;

// Ctrl-Z is itself below 32; without the exclusion readInt() would skip it like a space and read
// on past the end mark.
bool isSeparator(unsigned char c)
{
    return c <= 32 && c != kEndOfFileMark;
}

bool isValueChar(unsigned char c)
{
    return c > 32;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseDecimal(std::string_view text, int &value)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;

    // Up to 32 digits overflow any integer type, so stop as soon as the
    // magnitude is past the largest one a 32-bit value can take.
    constexpr std::int64_t kLimit = std::int64_t(1) << 31;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit)
            return false;
    }
    // The limit itself fits only with a minus sign: "-2147483648" converts, "2147483648" does not.
    if (!negative && magnitude == kLimit)
        return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

bool parseHex(std::string_view digits, int &value)
{
    if (digits.empty())
        return false;
    std::uint32_t pattern = 0;
    int significant = 0;
    for (char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        // Leading zeros do not use up the eight digits, so "$0000000001" is 1.
        if (significant == 0 && digit == 0)
            continue;
        if (++significant > kMaxHexDigits)
            return false;
        pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
    }
    // The digits are a bit pattern, so "$FFFFFFFF" is -1.
    const std::int64_t wide = pattern;
    // For "$FFFFFFFE" this is 4294967294 - 4294967296 = -2; subtracting in 64 bits keeps the cast
    // within int range.
    value = static_cast<int>(pattern > INT32_MAX ? wide - (std::int64_t(1) << 32) : wide);
    return true;
}

bool parseValue(std::string_view text, int &value)
{
    // Signs belong to decimal only: "-$10" matches no prefix here and then fails in parseDecimal()
    // at the "$".
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.substr(0, prefix.size()) == prefix)
            return parseHex(text.substr(prefix.size()), value);
    }
    return parseDecimal(text, value);
}

class StringSource : public SettingsByteSource
{
public:
    explicit StringSource(std::string content)
        : m_content(std::move(content))
    {
    }

    std::size_t read(char *buffer, std::size_t size) override
    {
        // At a position equal to the length, copy() returns 0, which is the end signal peek()
        // waits for.
        const std::size_t count = m_content.copy(buffer, size, m_position);
        m_position += count;
        return count;
    }

private:
    std::string m_content;
    std::size_t m_position = 0;
};

}  // namespace

std::string formatSettings(const SettingsValues &values)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += std::to_string(values[i]);
    }
    return text;
}

bool isFormattedSettings(const std::string &content)
{
    if (content.size() > kMaxFormattedSettingsSize)
        return false;
    SettingsReader reader(content);
    SettingsValues values{};
    for (int &value : values) {
        if (!reader.readInt(value))
            return false;
    }
    // Comparing the text catches what the loose reader lets through: "+5", "007", "$10" or a
    // trailing line break all read well but format differently.
    return formatSettings(values) == content;
}

SettingsReader::SettingsReader(std::string content)
    : m_ownSource(std::make_unique<StringSource>(std::move(content)))
    , m_source(m_ownSource.get())
{
}

SettingsReader::SettingsReader(SettingsByteSource &source)
    : m_source(&source)
{
}

SettingsReader::~SettingsReader() = default;

bool SettingsReader::peek(unsigned char &c)
{
    if (m_position == m_size) {
        if (m_atEnd)
            return false;
        m_size = m_source->read(m_chunk.data(), m_chunk.size());
        m_position = 0;
        // Remembered, so the source is not asked again once it has reported its end.
        if (m_size == 0) {
            m_atEnd = true;
            return false;
        }
    }
    c = static_cast<unsigned char>(m_chunk[m_position]);
    return true;
}

bool SettingsReader::readInt(int &value)
{
    unsigned char c = 0;
    while (peek(c) && isSeparator(c))
        ++m_position;
    // Stay on the Ctrl-Z so that every later read ends here too.
    if (!peek(c) || c == kEndOfFileMark) {
        value = 0;
        return true;
    }

    std::string text;
    // Ctrl-Z is no value character either, so it ends a token and stays unread for the next call.
    while (text.size() < kMaxValueLength && peek(c) && isValueChar(c)) {
        text += static_cast<char>(c);
        ++m_position;
    }
    return parseValue(text, value);
}
