// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "ui/failure_text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cctype>
#include <cstdio>

// Turns paths, exception details and messages into the wording of failure boxes without opening a
// window. Here /opt/Panel.bin gives Panel, and a file name that starts with a dot gives an empty
// title.
std::string programTitle(const std::string &programPath)
{
    const std::string::size_type slash = programPath.find_last_of('/');
    std::string title = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    title = title.substr(0, title.find('.'));
    for (std::string::size_type i = 1; i < title.size(); ++i)
        title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
    return title;
}

std::string errorBoxText(const std::string &message)
{
    // The cast makes bytes from 0x80 up, as in UTF-8 text, count as above the full stop; an empty
    // message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

QString programFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

std::string startupFailureText(const std::string &kind, const std::string &module,
                               const void *address, const std::string &message)
{
    char first[512];
    // An overlong first line is cut to 511 characters; message is joined afterwards and keeps its
    // full length.
    std::snprintf(first, sizeof first, "Exception %s in module %s at %p.", kind.c_str(),
                  module.c_str(), address);
    const bool stopped = !message.empty() && message.back() == '.';
    return std::string(first) + "\n" + message + (stopped ? "" : ".");
}
