// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

// Gives the benchmarks a pty that acts as the device, timing figures, a scratch settings
// directory, and ways to run the benchmark program again as a child. A pty that fails to open is
// reported on stderr without stopping the program, so isValid() must be checked before the
// descriptors are used. The child runners discard the child's standard output and answer -1 when
// no usable result came back.
BenchPty::BenchPty()
{
    std::string error;
    if (!m_pair.open(error))
        std::fprintf(stderr, "bench: no pty: %s\n", error.c_str());
}

// Exclusive mode belongs to the terminal, not to the descriptor that set it, so clearing it
// through our own slave descriptor undoes what a child left behind.
void BenchPty::endExclusiveMode()
{
    ::ioctl(m_pair.slaveFd(), TIOCNXCL);
}

// Returns without waiting only if the master is non-blocking. End of file and errors other than
// EINTR end the loop alike, so the total doesn't tell why it stopped.
int BenchPty::drain()
{
    int total = 0;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master(), buf, sizeof buf);
        if (n > 0) {
            total += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return total;
    }
}

double microseconds(BenchClock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double percentile(std::vector<double> values, double fraction)
{
    // Also keeps size() - 1 below from wrapping around.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Picks the nearest rank and does not interpolate: 500 values at 0.99 give 0.99 * 499 =
    // 494.01, so index 494. Four values at 0.5 give 1.5, rounded to index 2, the upper of the
    // middle two.
    const auto index = static_cast<size_t>(std::lround(fraction * double(values.size() - 1)));
    return values.at(std::min(index, values.size() - 1));
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

QString makeSettingsDir()
{
    // Static, so the directory lasts until the program exits and later calls rewrite the same
    // file.
    static QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("text.txt")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return QString();
    file.write("0\r\n0\r\n0\r\n8\r\n8\r\n0\r\n1\r\n0\r\n0\r\n0");
    return dir.path();
}

QString enterSettingsDir()
{
    const QString dir = makeSettingsDir();
    return !dir.isEmpty() && QDir::setCurrent(dir) ? dir : QString();
}

bool showExposed(QWidget *window)
{
    window->show();
    QDeadlineTimer deadline(5000);
    // windowHandle() is null until the native window exists, so it is asked for again on each
    // round.
    while (!(window->windowHandle() && window->windowHandle()->isExposed())
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return window->windowHandle() && window->windowHandle()->isExposed();
}

bool valgrindAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty();
}

long long instructionsOf(const QStringList &args, const QString &workDir)
{
    QProcess child;
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardOutputFile(QProcess::nullDevice());
    QStringList all = {QStringLiteral("--tool=cachegrind"), QStringLiteral("--cache-sim=no"),
                       QStringLiteral("--cachegrind-out-file=/dev/null"),
                       QCoreApplication::applicationFilePath()};
    all += args;
    child.start(QStringLiteral("valgrind"), all);
    // Also false when valgrind could not be started. After a timeout, child's destructor kills the
    // process still running.
    if (!child.waitForFinished(600000))
        return -1;
    const QString report = QString::fromLocal8Bit(child.readAllStandardError());
    // The program may start helpers of its own (on X, for one); only the
    // process valgrind started counts.
    const auto started = QRegularExpression(QStringLiteral("==(\\d+)== Command:")).match(report);
    const QRegularExpression refs(
        QStringLiteral("==%1== I\\s+refs:\\s+([0-9,]+)").arg(started.captured(1)));
    const auto match = refs.match(report);
    if (!match.hasMatch() || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        fprintf(stderr, "valgrind run failed:\n%s\n", qPrintable(report.right(2000)));
        return -1;
    }
    return match.captured(1).remove(QLatin1Char(',')).toLongLong();
}

int runSelf(const QStringList &args, const QString &workDir, double *wallUs)
{
    QProcess child;
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    // Taken before start(), so the figure includes creating the process as well as its run and
    // exit.
    const auto start = BenchClock::now();
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(60000))
        return -1;
    if (wallUs)
        *wallUs = microseconds(BenchClock::now() - start);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

double threadCpuUs()
{
    // Measures whichever thread calls; a cost is the difference between two readings on that same
    // thread.
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}
