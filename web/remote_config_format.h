// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <cstddef>
#include <string>

// The web remote's remembered choice, kept in the configuration folder beside
// the device choices. Written by the panel, readable by hand:
//
//   # Web remote of the Sonvaro panel: on=yes|no, port=N, code=PAIRING-CODE.
//   on=yes
//   port=8480
//   code=k3v7...
//
// Lines end in LF (a CR before it is dropped); blank and "#" lines are
// ignored; blanks around the key, "=" and value are ignored; each key at most
// once, and a missing key keeps its default (off, 8480, no code yet). Any
// other line or value, or a file past kRemoteConfigMaxSize, makes the whole
// file unusable, so a half-read file never turns the remote on.
constexpr int kDefaultRemotePort = 8480;
constexpr std::size_t kRemoteConfigMaxSize = 1024;

struct RemoteConfig
{
    bool on = false;
    int port = kDefaultRemotePort;  // 0: any free port, as the system picks
    std::string code;               // empty: none made yet

    bool operator==(const RemoteConfig &other) const
    {
        return on == other.on && port == other.port && code == other.code;
    }
};

struct RemoteConfigReading
{
    bool ok = false;
    RemoteConfig config;  // the defaults unless ok
    std::string problem;  // "line 2: port out of range"; never a code's characters
};

RemoteConfigReading parseRemoteConfig(const std::string &content);
std::string formatRemoteConfig(const RemoteConfig &config);

// True for a port the option and the file take: 0 to 65535.
bool isRemotePort(long long port);
// The characters a pairing code is made of, so a code survives the file and
// the address bar unchanged: 16 to 64 of a-z and 2-7.
bool isPairingCodeText(const std::string &code);
