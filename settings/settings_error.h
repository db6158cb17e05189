// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <stdexcept>
#include <string>

// The numbers the panel reports settings-file problems under. The window
// shows the text; the number lets it tell, say, a first start without a
// file from a real failure.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorInvalidFilename = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorReadPastEnd = 100;
constexpr int kErrorDiskFull = 101;
constexpr int kErrorInvalidNumber = 106;

// A system error with no entry above. Its errno only goes into the text:
// errno values overlap the table (EIO is 5 on Linux), and an I/O error must
// never be taken for "File access denied".
constexpr int kErrorOtherSystem = -1;

// The table text; a number the table lacks reads "I/O error <number>".
std::string settingsErrorText(int number);

// The table number an errno stands for, or kErrorOtherSystem.
int settingsErrorNumber(int posixErrno);

class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(int number);

    // Text "I/O error <errno>" when the table has no entry for it.
    static SettingsError fromErrno(int posixErrno);

    int number() const { return m_number; }
    int systemErrno() const { return m_systemErrno; }  // 0 if not from the system

private:
    SettingsError(int number, int systemErrno, const std::string &text);

    int m_number;
    int m_systemErrno;
};
