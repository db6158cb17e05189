// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Takes over this process's stderr (the descriptor, so fprintf and Qt's
// messages alike) into a temporary file until take() or destruction.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    bool isActive() const { return m_saved >= 0; }
    // Gives stderr back and returns what was written meanwhile.
    QByteArray take();

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
