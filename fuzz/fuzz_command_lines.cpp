// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Any argument list, for the panel and for sonvaro-ctl: reading it never
// crashes, a usage error always has its message, and a request to set a
// control carries a value for a control that can be set.

#include "app/command_line.h"
#include "ctl/command_words.h"
#include "filename/file_name.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One argument per NUL-separated piece, as the kernel hands them over;
    // the first byte picks the program.
    if (size == 0)
        return 0;
    const bool panel = data[0] & 1;
    QStringList arguments = {panel ? QStringLiteral("sonvaro") : QStringLiteral("sonvaro-ctl")};
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (!rest.isEmpty()) {
        for (const QByteArray &piece : rest.split('\0'))
            arguments << fileNameFromBytes(piece);
    }
    if (panel) {
        commandLineUsageProblem(arguments);
        return 0;
    }
    QCommandLineParser parser;
    const CtlRequest request = parseCtlArguments(arguments, parser);
    switch (request.action) {
    case CtlRequest::Action::Usage:
        if (request.usageError.isEmpty())
            std::abort();
        break;
    case CtlRequest::Action::Set:
        if (!request.property || !request.property->writable || !request.value.isValid())
            std::abort();
        break;
    case CtlRequest::Action::Step:
        if (!request.property || request.steps == 0)
            std::abort();
        break;
    default: break;
    }
    return 0;
}
