// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// CPU per received byte at a steady 100 bytes a second: the panel (which
// reads one byte per notification and shows it in its hidden field) against
// the floor window of the same kind, which reads each byte and keeps it.
// A thread of this program writes the bytes; the figure is the main thread's
// CPU time while they arrive, less its CPU time over as long a quiet spell,
// per byte.
//
// Run: build/bin/bench_receive [-n ROUNDS] [--same]   ROUNDS rounds of two
// seconds each, interleaved; --same sends one byte value over and over
// instead of changing values. Then, under valgrind, instructions per byte.

#include "bench/bench_support.h"
#include "bench/floor_windows.h"

#include "ui/Unit1.h"
#include "ui/controls/tedit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRate = 100;

struct Receiver
{
    std::unique_ptr<BenchPty> pty;
    std::unique_ptr<QWidget> window;
};

bool build(Receiver &r, bool panel)
{
    r.pty = std::make_unique<BenchPty>();
    if (!r.pty->isValid())
        return false;
    qputenv("SONVARO_COM2", r.pty->path().toLocal8Bit());
    if (panel) {
        try {
            r.window = std::make_unique<TForm1>();
        } catch (const std::exception &failure) {
            std::fprintf(stderr, "the panel could not be built: %s\n", failure.what());
            return false;
        }
    } else {
        auto floor = std::make_unique<FloorWindow>();
        if (!floor->isOpen())
            return false;
        r.window = std::move(floor);
    }
    if (!showExposed(r.window.get()))
        return false;
    r.pty->drain();
    return true;
}

// Runs the event loop for `ms` while a thread writes `bytes` bytes to fd at
// kRate a second (none when fd is -1); returns the main thread's CPU time.
double runFor(int ms, int fd, int bytes, bool same)
{
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        if (fd < 0)
            return;
        auto next = BenchClock::now();
        for (int i = 0; i < bytes && !done; ++i) {
            const unsigned char byte = same ? 7 : static_cast<unsigned char>(i * 37 + 11);
            ssize_t n;
            do
                n = ::write(fd, &byte, 1);
            while (n < 0 && errno == EINTR);
            next += std::chrono::microseconds(1000000 / kRate);
            std::this_thread::sleep_until(next);
        }
    });
    const double before = threadCpuUs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    const double used = threadCpuUs() - before;
    done = true;
    feeder.join();
    return used;
}

int countChild(int argc, char *argv[], bool panel, int bytes, bool same)
{
    QApplication app(argc, argv);
    Receiver r;
    if (!build(r, panel))
        return 1;
    // The same wall time with and without bytes, so the difference is the
    // bytes' own cost; valgrind slows everything, so the spell is longer.
    const int ms = 3000;
    runFor(ms, bytes > 0 ? r.pty->master() : -1, bytes, same);
    if (panel && bytes > 0) {
        auto *edit = r.window->findChild<TEdit *>(QStringLiteral("Edit1"));
        if (!edit || edit->text().isEmpty())
            return 3;
    }
    ::_exit(0);
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && QByteArray(argv[1]) == "--count")
        return countChild(argc, argv, QByteArray(argv[2]) == "panel", atoi(argv[3]),
                          QByteArray(argv[4]) == "same");

    int rounds = 5;
    bool same = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "-n" && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--same")
            same = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString workDir = enterSettingsDir();
    if (workDir.isEmpty())
        return 1;
    Receiver panel, floor;
    if (!build(panel, true) || !build(floor, false)) {
        std::fprintf(stderr, "bench_receive: cannot build the windows\n");
        return 1;
    }

    const int ms = 2000;
    const int bytes = ms * kRate / 1000;
    std::vector<double> panelUs, floorUs;
    for (int i = 0; i < rounds; ++i) {
        const double quiet = runFor(ms, -1, 0, same);
        const bool panelFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isPanel = panelFirst == (k == 0);
            const double used = runFor(ms, (isPanel ? panel : floor).pty->master(), bytes, same);
            (isPanel ? panelUs : floorUs).push_back((used - quiet) / bytes);
        }
    }
    std::printf("CPU per received byte at %d bytes/s, %s values, N=%d rounds of %d bytes each, "
                "interleaved:\n"
                "  panel %.1f us, floor %.1f us, ratio %.2f\n",
                kRate, same ? "repeated" : "changing", rounds, bytes, median(panelUs),
                median(floorUs), median(panelUs) / median(floorUs));

    if (!valgrindAvailable()) {
        std::printf("valgrind is not installed: no instruction counts\n");
        return 0;
    }
    const int counted = 200;
    double perByte[2];
    for (int k = 0; k < 2; ++k) {
        const QString who = k == 0 ? QStringLiteral("panel") : QStringLiteral("floor");
        const QString values = same ? QStringLiteral("same") : QStringLiteral("changing");
        const long long base = instructionsOf(
            {QStringLiteral("--count"), who, QStringLiteral("0"), values, QStringLiteral("x")},
            workDir);
        const long long full = instructionsOf(
            {QStringLiteral("--count"), who, QString::number(counted), values, QStringLiteral("x")},
            workDir);
        if (base < 0 || full < 0)
            return 1;
        perByte[k] = double(full - base) / counted;
    }
    std::printf(
        "instructions per received byte (N=%d, difference of runs with 0 and N): panel %.0f k, "
        "floor %.0f k, ratio %.2f\n",
        counted, perByte[0] / 1e3, perByte[1] / 1e3, perByte[0] / perByte[1]);
    return 0;
}
