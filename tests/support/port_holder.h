// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QProcess>
#include <QString>

// Starts another program that holds a serial device (see port_holder_main.cpp)
// and ends it when destroyed. The holder is a process of its own, as another
// serial program on the desktop would be.
class PortHolder
{
public:
    // All three parts of the convention, as a terminal program takes them,
    // or one alone, to see that each of them keeps the panel out.
    enum class Hold { AllThree, LockFileOnly, FlockOnly, ExclusiveOnly };

    PortHolder() = default;
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    // The lock file forms in use: QLockFile's lines; ten columns of ASCII
    // pid, alone or followed by the program and its user; a binary int; and
    // one that is none of them.
    enum class Form { Qt, Ascii, AsciiWords, Binary, Junk };
    static QString formName(Form form);

    // Returns once the device is held, or with a reason in problem().
    bool hold(const QString &device, Hold how = Hold::AllThree);
    // Only a lock file, in the system's lock folder under name
    // ("LCK..pts_3"), in form. With leaveBehind the holder exits at once and
    // its lock stays behind, a dead program's; the caller removes it.
    bool holdLock(const QString &name, Form form, bool leaveBehind = false);
    // The lock file this holder wrote, if any.
    QString lockFile() const { return m_lockFile; }
    void release();
    QString problem() const { return m_problem; }
    qint64 pid() const { return m_process.processId(); }

private:
    bool start(const QStringList &arguments, const QString &what);

    QProcess m_process;
    QString m_lockFile;
    QString m_problem;
};
