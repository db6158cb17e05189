// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a phone may ask of the panel over the live connection: one small
// JSON object per message, read strictly, since anyone on the network can
// send one. The three forms, with nothing else in them:
//
//   {"set":"volume","value":12}   a control's position; "input" takes 1..3,
//                                 "loudness" 0 or 1
//   {"mute":true}
//   {"preset":"Late show"}
//
// The reader takes keys in any order but each once, whitespace between
// tokens, strings of printable ASCII or valid UTF-8 with only the escapes
// \" \\ \/, and integers without sign other than "-", leading zeros,
// fractions or exponents. Anything else, or more than kRemoteMessageMaxSize
// bytes, is not a message.
constexpr std::size_t kRemoteMessageMaxSize = 512;
constexpr std::size_t kRemoteNameMaxSize = 128;  // a control word or a preset name, in bytes
constexpr int kRemoteValueLimit = 999999;        // beyond it a number is refused, not clamped

struct RemoteMessage
{
    enum class Kind { Set, Mute, Preset };
    Kind kind = Kind::Set;
    std::string name;  // Set: the control word; Preset: the preset's name
    int value = 0;     // Set only
    bool on = false;   // Mute only

    bool operator==(const RemoteMessage &other) const
    {
        return kind == other.kind && name == other.name && value == other.value && on == other.on;
    }
};

struct RemoteMessageReading
{
    bool ok = false;
    RemoteMessage message;
    std::string problem;  // when not ok: what was wrong, for the trace; never the whole input
};

RemoteMessageReading parseRemoteMessage(std::string_view text);

// The message as the page writes it; parseRemoteMessage reads it back equal.
std::string formatRemoteMessage(const RemoteMessage &message);
