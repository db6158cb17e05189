// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "web/remote_message.h"

#include <cstdint>
#include <optional>

namespace {

// A recursive-descent reader for the one flat object the messages are; it
// never recurses, so no input can run it out of stack.
class Reader
{
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    // The first failure with its byte position; fail() leaves it alone once it is set.
    std::string problem;

    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }

    bool expect(char c)
    {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return fail(std::string("expected '") + c + "'");
    }

    // Neither consumes c nor records a problem, so the caller may choose between two
    // continuations; blanks before it are skipped.
    bool peek(char c)
    {
        skipBlanks();
        return m_at < m_text.size() && m_text[m_at] == c;
    }

    std::optional<std::string> string()
    {
        if (!expect('"'))
            return std::nullopt;
        std::string out;
        while (m_at < m_text.size()) {
            // Read as unsigned, since a plain char may be signed and the bytes of UTF-8 would then
            // be negative and count as control characters.
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return out;
            }
            if (c == '\\') {
                // A backslash as the last byte has nothing to escape; the string counts as
                // unterminated.
                if (m_at + 1 >= m_text.size())
                    break;
                const char escaped = m_text[m_at + 1];
                if (escaped != '"' && escaped != '\\' && escaped != '/')
                    return failString("unsupported escape");
                out += escaped;
                m_at += 2;
            } else if (c < 0x20 || c == 0x7f) {
                return failString("control character in a string");
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++m_at;
            } else {
                const std::size_t length = utf8Length();
                if (!length)
                    return failString("invalid UTF-8");
                out.append(m_text.substr(m_at, length));
                m_at += length;
            }
            // Checked after each step, so out never grows more than 4 bytes past the limit;
            // exactly 128 bytes still pass.
            if (out.size() > kRemoteNameMaxSize)
                return failString("string too long");
        }
        return failString("unterminated string");
    }

    std::optional<int> integer()
    {
        skipBlanks();
        bool negative = false;
        if (m_at < m_text.size() && m_text[m_at] == '-') {
            negative = true;
            ++m_at;
        }
        const std::size_t first = m_at;
        std::int64_t value = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            value = value * 10 + (m_text[m_at] - '0');
            ++m_at;
            // Checked at each digit, so value never passes 9999999 however many digits follow:
            // 1000000 is refused at its seventh.
            if (value > kRemoteValueLimit)
                return failInt("number out of range");
        }
        // A lone "-" ends here as well as a missing number.
        if (m_at == first)
            return failInt("expected a number");
        if (m_text[first] == '0' && m_at - first > 1)
            return failInt("leading zero");
        // The digits of "12.5" alone would read as 12; this names the reason instead of leaving
        // the dot to the next expect().
        if (m_at < m_text.size()
            && (m_text[m_at] == '.' || m_text[m_at] == 'e' || m_text[m_at] == 'E'))
            return failInt("not an integer");
        return static_cast<int>(negative ? -value : value);
    }

    std::optional<bool> boolean()
    {
        skipBlanks();
        // Needs no length check: substr gives what is left when fewer characters remain, and m_at
        // never exceeds the size. Letters right after the word, as in "truex", fail at the
        // caller's next expect().
        if (m_text.substr(m_at, 4) == "true") {
            m_at += 4;
            return true;
        }
        if (m_text.substr(m_at, 5) == "false") {
            m_at += 5;
            return false;
        }
        fail("expected true or false");
        return std::nullopt;
    }

private:
    bool fail(const std::string &why)
    {
        if (problem.empty())
            problem = why + " at byte " + std::to_string(m_at);
        return false;
    }
    std::optional<std::string> failString(const std::string &why)
    {
        fail(why);
        return std::nullopt;
    }
    std::optional<int> failInt(const std::string &why)
    {
        fail(why);
        return std::nullopt;
    }

    void skipBlanks()
    {
        while (m_at < m_text.size()
               && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n'
                   || m_text[m_at] == '\r'))
            ++m_at;
    }

    // The length of the well-formed UTF-8 sequence at m_at (no overlong
    // forms, surrogates or code points past U+10FFFF), 0 for anything else.
    std::size_t utf8Length() const
    {
        // Past the end of the text it gives 0, which is no continuation byte, so a sequence cut
        // short is refused without further length checks.
        auto byte = [this](std::size_t i) -> unsigned {
            return m_at + i < m_text.size() ? static_cast<unsigned char>(m_text[m_at + i]) : 0u;
        };
        auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
        const unsigned lead = byte(0);
        // C0 and C1 could only begin overlong forms of ASCII, so leads start at C2; "é", bytes C3
        // A9, gives 2.
        if (lead >= 0xC2 && lead <= 0xDF)
            return continuation(1) ? 2 : 0;
        if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(1) || !continuation(2))
                return 0;
            // Below A0 the three bytes would spell a code point under U+0800, which fits in two.
            if (lead == 0xE0 && byte(1) < 0xA0)
                return 0;
            // ED A0 80 would be U+D800, the first surrogate.
            if (lead == 0xED && byte(1) > 0x9F)
                return 0;
            return 3;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(1) || !continuation(2) || !continuation(3))
                return 0;
            // Below 90 the code point would be under U+10000, which fits in three bytes.
            if (lead == 0xF0 && byte(1) < 0x90)
                return 0;
            // F4 8F BF BF is U+10FFFF, the last code point.
            if (lead == 0xF4 && byte(1) > 0x8F)
                return 0;
            return 4;
        }
        return 0;
    }

    // A view, not a copy: the text handed to the constructor must outlive the reader.
    std::string_view m_text;
    std::size_t m_at = 0;
};

RemoteMessageReading refused(const std::string &problem)
{
    RemoteMessageReading reading;
    reading.problem = problem;
    return reading;
}

// Writes the escapes that Reader::string() undoes. Other bytes pass unchanged, so a name with a
// control character or bad UTF-8 gives a message the parser refuses.
void appendString(std::string &out, const std::string &text)
{
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

RemoteMessageReading parseRemoteMessage(std::string_view text)
{
    if (text.size() > kRemoteMessageMaxSize)
        return refused("longer than " + std::to_string(kRemoteMessageMaxSize) + " bytes");
    Reader reader(text);
    std::optional<std::string> set, preset;
    std::optional<int> value;
    std::optional<bool> mute;
    if (!reader.expect('{'))
        return refused(reader.problem);
    // An empty object skips the loop and is refused at the end as none of the messages.
    if (!reader.peek('}')) {
        do {
            // After a comma another key must follow, so a trailing comma fails here on the missing
            // quote.
            const auto key = reader.string();
            if (!key || !reader.expect(':'))
                return refused(reader.problem);
            bool duplicate = false;
            if (*key == "set") {
                duplicate = set.has_value();
                set = reader.string();
                if (!set)
                    return refused(reader.problem);
            } else if (*key == "value") {
                duplicate = value.has_value();
                value = reader.integer();
                if (!value)
                    return refused(reader.problem);
            } else if (*key == "mute") {
                duplicate = mute.has_value();
                mute = reader.boolean();
                if (!mute)
                    return refused(reader.problem);
            } else if (*key == "preset") {
                duplicate = preset.has_value();
                preset = reader.string();
                if (!preset)
                    return refused(reader.problem);
            } else {
                // The key itself is left out of the reason, which goes to the trace.
                return refused("unknown key");
            }
            if (duplicate)
                return refused("key given twice");
        } while (reader.peek(',') && reader.expect(','));
    }
    if (!reader.expect('}'))
        return refused(reader.problem);
    if (!reader.atEnd())
        return refused("text after the object");

    RemoteMessageReading reading;
    // The fields present decide the kind, so a "set" without "value", or a "mute" beside a
    // "preset", is no message although each pair was well formed.
    if (set && value && !mute && !preset) {
        reading.message.kind = RemoteMessage::Kind::Set;
        reading.message.name = *set;
        reading.message.value = *value;
    } else if (mute && !set && !value && !preset) {
        reading.message.kind = RemoteMessage::Kind::Mute;
        reading.message.on = *mute;
    } else if (preset && !set && !value && !mute) {
        reading.message.kind = RemoteMessage::Kind::Preset;
        reading.message.name = *preset;
    } else {
        return refused("not one of the messages");
    }
    reading.ok = true;
    return reading;
}

std::string formatRemoteMessage(const RemoteMessage &message)
{
    std::string out = "{";
    switch (message.kind) {
    case RemoteMessage::Kind::Set:
        out += "\"set\":";
        appendString(out, message.name);
        out += ",\"value\":" + std::to_string(message.value);
        break;
    case RemoteMessage::Kind::Mute: out += message.on ? "\"mute\":true" : "\"mute\":false"; break;
    case RemoteMessage::Kind::Preset:
        out += "\"preset\":";
        appendString(out, message.name);
        break;
    }
    return out + "}";
}
