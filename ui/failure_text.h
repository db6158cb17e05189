// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QString>

#include <string>

// Texts of the boxes that report failures. Plain functions so the rules can
// be checked without a window.

// The program's title: the file name without its directory, cut at the
// first ".", every character after the first in lower case.
std::string programTitle(const std::string &programPath);

// A full stop is added only after a character above "." in code order, so
// "Invalid port number (COM2)" stays as it is and "File not found" gets one.
std::string errorBoxText(const std::string &message);

// The running program's file name without its directory: how the box at a
// failed start and the lines on stderr name it.
QString programFileName();

// The two lines of the box shown when the window cannot be built.
std::string startupFailureText(const std::string &kind, const std::string &module,
                               const void *address, const std::string &message);
