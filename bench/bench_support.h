// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

// Shared by the hand-run benchmarks: a pty standing in for the device, the
// floor windows the panel is measured against, figures, and counting a
// child's instructions under valgrind. Kept apart from tests/ so that the
// benchmarks build without the tests.

#include "sim/pty_pair.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

// The device end of a serial line: a pty whose slave the program opens.
class BenchPty
{
public:
    BenchPty();

    bool isValid() const { return m_pair.isOpen(); }
    int master() const { return m_pair.masterFd(); }
    QString path() const { return QString::fromStdString(m_pair.slavePath()); }
    // Reads whatever has arrived, without waiting; returns the byte count.
    int drain();
    // The panel claims its port in exclusive mode, and a child that ends
    // without closing it leaves the mode set on this pty; the next child
    // would be refused.
    void endExclusiveMode();

private:
    PtyPair m_pair;
};

using BenchClock = std::chrono::steady_clock;

double microseconds(BenchClock::duration d);
double percentile(std::vector<double> values, double fraction);
double median(std::vector<double> values);

// A working directory of the benchmark's own with a settings file that
// restores the design values, so a start sends nothing.
QString makeSettingsDir();
// The same, made the current directory; empty when that fails.
QString enterSettingsDir();

class QWidget;
// Shows the window and returns once it is exposed and its first paint ran.
bool showExposed(QWidget *window);

bool valgrindAvailable();
// Runs this program again under cachegrind with args; returns the
// instructions it executed, or -1.
long long instructionsOf(const QStringList &args, const QString &workDir);
// Runs this program again with args and returns its exit status, or -1.
int runSelf(const QStringList &args, const QString &workDir, double *wallUs = nullptr);

// The main thread's own CPU time; the link and the window both run there.
double threadCpuUs();
