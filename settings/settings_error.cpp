// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "settings/settings_error.h"

#include <cerrno>

std::string settingsErrorText(int number)
{
    switch (number) {
    case kErrorFileNotFound: return "File not found";
    case kErrorInvalidFilename: return "Invalid filename";
    case kErrorTooManyOpenFiles: return "Too many open files";
    case kErrorAccessDenied: return "File access denied";
    case kErrorReadPastEnd: return "Read beyond end of file";
    case kErrorDiskFull: return "Disk full";
    case kErrorInvalidNumber: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(number);
    }
}

int settingsErrorNumber(int posixErrno)
{
    switch (posixErrno) {
    case ENOENT: return kErrorFileNotFound;
    // A path that runs through a regular file is a name that can never be
    // valid, not a file that is merely missing; hence ENOTDIR and ELOOP here.
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP: return kErrorInvalidFilename;
    // EMFILE is the limit of the process, ENFILE that of the whole system.
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
    // EFBIG, a file over the size limit, is reported as a full disk too.
    case EFBIG: return kErrorDiskFull;
    default: return kErrorOtherSystem;
    }
}

SettingsError::SettingsError(int number)
    : SettingsError(number, 0, settingsErrorText(number))
{
}

SettingsError::SettingsError(int number, int systemErrno, const std::string &text)
    : std::runtime_error(text)
    , m_number(number)
    , m_systemErrno(systemErrno)
{
}

SettingsError SettingsError::fromErrno(int posixErrno)
{
    const int number = settingsErrorNumber(posixErrno);
    // EIO (5) gives number -1 with "I/O error 5"; settingsErrorText(-1) would lose the errno and
    // read "I/O error -1".
    const std::string text = number == kErrorOtherSystem ? "I/O error " + std::to_string(posixErrno)
                                                         : settingsErrorText(number);
    return SettingsError(number, posixErrno, text);
}
