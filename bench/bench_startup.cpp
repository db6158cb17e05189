// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// Start-up of the panel against a floor window of the same kind (the same
// menu, five-panel status bar, six sliders and an open port, nothing else):
// wall time from starting the process to its first painted frame, under
// valgrind the instructions up to that frame, and the resident memory a
// while after the start.
//
// Run: build/bin/bench_startup [-n RUNS]   (RUNS wall-time runs, interleaved;
// three instruction counts and three memory readings each; the counts end
// once painting has been quiet for a while, so the idle wait adds a little
// to both). Each run is this program started again with --child
// panel|floor; the panel child runs the real program's entry (runPanel) on a
// pty with a settings file and ends at its first frame. Offscreen always; on
// an Xvfb of its own as well when Xvfb is installed.

#include "app/panel_app.h"
#include "bench/bench_support.h"
#include "bench/floor_windows.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Ends the process once the first frame of a window has been painted and
// whatever that paint queued has run; nothing is torn down, so the count
// stops at the frame. Settling waits until nothing has been painted for
// kSettleMs: an X server may expose a window in pieces, and the first piece
// need not hold any text yet.
constexpr int kSettleMs = 300;

// When the resident memory is read: the window is up and idle by then.
constexpr int kMemoryAfterMs = 2500;

class FirstFrame : public QObject
{
public:
    explicit FirstFrame(bool settle)
    {
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(settle ? kSettleMs : 0);
        QObject::connect(&m_quiet, &QTimer::timeout, [] { ::_exit(0); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (m_quiet.interval() > 0 || !m_quiet.isActive()))
            m_quiet.start();
        return false;
    }

private:
    QTimer m_quiet;
};

// VmRSS of this process on stdout, in kB, then the end.
void printResidentMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("VmRSS:"))
                std::printf("%s", line.mid(6).trimmed().split(' ').value(0).constData());
        }
    }
    std::fflush(stdout);
    ::_exit(0);
}

int child(int argc, char *argv[], const QString &what, const QString &mode)
{
    QApplication app(argc, argv);
    FirstFrame frame(mode == QLatin1String("settle"));
    if (mode == QLatin1String("memory"))
        QTimer::singleShot(kMemoryAfterMs, &printResidentMemory);
    else
        app.installEventFilter(&frame);
    if (what == QLatin1String("panel"))
        return runPanel(app);
    FloorWindow floor;
    if (!floor.isOpen())
        return 1;
    floor.show();
    return app.exec();
}

struct Figures
{
    std::vector<double> panelUs, floorUs;
    std::vector<double> panelInstr, floorInstr;
    std::vector<double> panelKb, floorKb;
};

// The child's reading, or -1.
double residentKb(const QString &what, const QString &workDir)
{
    QProcess child;
    child.setWorkingDirectory(workDir);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), what, QStringLiteral("memory")});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    bool ok = false;
    const double kb = child.readAllStandardOutput().toDouble(&ok);
    return ok ? kb : -1;
}

bool measure(const QString &platform, int runs, const QString &workDir, BenchPty &pty)
{
    qputenv("QT_QPA_PLATFORM", platform.toLocal8Bit());
    Figures f;
    for (int i = 0; i < runs; ++i) {
        // Alternating which goes first spreads the machine's load evenly.
        for (int k = 0; k < 2; ++k) {
            const bool panel = (i + k) % 2 == 0;
            double us = 0;
            pty.endExclusiveMode();
            if (runSelf({QStringLiteral("--child"),
                         panel ? QStringLiteral("panel") : QStringLiteral("floor")},
                        workDir, &us)
                != 0) {
                std::fprintf(stderr, "the %s child failed\n", panel ? "panel" : "floor");
                return false;
            }
            (panel ? f.panelUs : f.floorUs).push_back(us);
        }
    }
    std::printf(
        "[%s] wall time to the first frame, N=%d each: panel %.0f us, floor %.0f us, ratio %.2f\n",
        qPrintable(platform), runs, median(f.panelUs), median(f.floorUs),
        median(f.panelUs) / median(f.floorUs));
    for (int i = 0; i < 3; ++i) {
        pty.endExclusiveMode();
        const double p = residentKb(QStringLiteral("panel"), workDir);
        pty.endExclusiveMode();
        const double q = residentKb(QStringLiteral("floor"), workDir);
        if (p < 0 || q < 0)
            return false;
        f.panelKb.push_back(p);
        f.floorKb.push_back(q);
    }
    std::printf(
        "[%s] resident memory %d ms after the start, N=3 each: panel %.0f kB, floor %.0f kB, "
        "ratio %.3f\n",
        qPrintable(platform), kMemoryAfterMs, median(f.panelKb), median(f.floorKb),
        median(f.panelKb) / median(f.floorKb));
    if (!valgrindAvailable()) {
        std::printf("[%s] valgrind is not installed: no instruction counts\n",
                    qPrintable(platform));
        return true;
    }
    const int counts = 3;
    for (int i = 0; i < counts; ++i) {
        pty.endExclusiveMode();
        const long long p = instructionsOf(
            {QStringLiteral("--child"), QStringLiteral("panel"), QStringLiteral("settle")},
            workDir);
        pty.endExclusiveMode();
        const long long q = instructionsOf(
            {QStringLiteral("--child"), QStringLiteral("floor"), QStringLiteral("settle")},
            workDir);
        if (p < 0 || q < 0)
            return false;
        f.panelInstr.push_back(double(p));
        f.floorInstr.push_back(double(q));
    }
    std::printf("[%s] instructions to the settled first frame, N=%d each: panel %.1f M, floor %.1f "
                "M, ratio %.3f\n",
                qPrintable(platform), counts, median(f.panelInstr) / 1e6,
                median(f.floorInstr) / 1e6, median(f.panelInstr) / median(f.floorInstr));
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QString::fromLatin1(argv[2]),
                     argc == 4 ? QString::fromLatin1(argv[3]) : QString());

    int runs = 20;
    if (argc == 3 && QByteArray(argv[1]) == "-n")
        runs = std::max(1, atoi(argv[2]));
    QCoreApplication app(argc, argv);
    BenchPty pty;
    const QString workDir = makeSettingsDir();
    if (!pty.isValid() || workDir.isEmpty()) {
        std::fprintf(stderr, "bench_startup: no pty or no temporary directory\n");
        return 1;
    }
    // The panel and the floor both open port 2.
    qputenv("SONVARO_COM2", pty.path().toLocal8Bit());
    // Whatever the children send is read, so a start never waits on a full pty.
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&pty] { pty.drain(); });
    drain.start(20);

    bool ok = measure(QStringLiteral("offscreen"), runs, workDir, pty);

    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("[xcb] Xvfb is not installed: not measured on X\n");
        return ok ? 0 : 1;
    }
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1024x768x24")});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        return 1;
    }
    const QByteArray display = server.readLine().trimmed();
    qputenv("DISPLAY", ":" + display);
    ok = measure(QStringLiteral("xcb"), runs, workDir, pty) && ok;
    server.terminate();
    server.waitForFinished(5000);
    return ok ? 0 : 1;
}
