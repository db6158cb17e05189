// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
// A key press on the focused Volume slider until its byte can be read at the
// pty's far end, the panel against a one-slider Qt window that writes and
// flushes one byte per change (and, for reference, one that only writes).
// With a display (DISPLAY set, QT_QPA_PLATFORM unset or xcb) and XTEST built
// in, the keys go through the X server as a keyboard's would; otherwise, and
// for the instruction counts, they are sent with QTest::keyPress on the
// offscreen platform. Either way the repaint the press schedules runs in the
// event loop afterwards, as it would after a real key.
//
// Run: build/bin/bench_keys [-n PRESSES]   median / p90 / p99 and the ratios,
// from presses interleaved between the windows; then, under valgrind, the
// instructions per key stroke (press and release) and per drag step.
// Through X, for one: Xvfb :57 -nolisten tcp & DISPLAY=:57 build/bin/bench_keys

#include "bench/bench_support.h"
#include "bench/floor_windows.h"
#include "tests/support/xtest_input.h"

#include "ui/Unit1.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

struct Target
{
    explicit Target(const char *n)
        : name(n)
    {
    }
    const char *name;
    std::unique_ptr<BenchPty> pty;
    std::unique_ptr<QWidget> window;
    QSlider *slider = nullptr;
    int direction = 1;
    std::vector<double> latencies;
};

// Builds the window `what` on a pty of its own: "panel", "flush" (the
// one-slider floor that flushes) or "write" (the one that does not).
bool build(Target &t, const QString &what)
{
    t.pty = std::make_unique<BenchPty>();
    if (!t.pty->isValid())
        return false;
    qputenv("SONVARO_COM2", t.pty->path().toLocal8Bit());
    if (what == QLatin1String("panel")) {
        try {
            auto form = std::make_unique<TForm1>();
            t.slider = form->findChild<QSlider *>(QStringLiteral("TrackBar1"));
            t.window = std::move(form);
        } catch (const std::exception &failure) {
            std::fprintf(stderr, "the panel could not be built: %s\n", failure.what());
            return false;
        }
    } else {
        auto floor = std::make_unique<OneSliderWindow>(what == QLatin1String("flush"));
        if (!floor->isOpen())
            return false;
        t.slider = floor->slider();
        t.window = std::move(floor);
    }
    if (!showExposed(t.window.get()))
        return false;
    // Mid-range, so every press moves the thumb and so repaints it.
    t.slider->setValue(32);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    t.pty->drain();
    return t.slider != nullptr;
}

// Up and Down in turn: the thumb moves and comes back.
int nextKey(Target &t)
{
    t.direction = -t.direction;
    return t.direction > 0 ? Qt::Key_Down : Qt::Key_Up;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QPoint handleCentre(QSlider *s)
{
    QStyleOptionSlider o;
    o.initFrom(s);
    o.orientation = s->orientation();
    o.minimum = s->minimum();
    o.maximum = s->maximum();
    o.sliderPosition = s->sliderPosition();
    o.sliderValue = s->value();
    o.singleStep = s->singleStep();
    o.pageStep = s->pageStep();
    o.tickPosition = s->tickPosition();
    o.tickInterval = s->tickInterval();
    o.upsideDown = s->orientation() == Qt::Horizontal ? s->invertedAppearance()
                                                      : !s->invertedAppearance();
    o.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, s).center();
}

void sendMouse(QSlider *s, QEvent::Type type, const QPoint &pos)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                                     : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(s->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(s, &event);
}

// The child run under valgrind: start, then `strokes` key strokes or drag
// steps, each followed by the same few turns of the event loop.
int countChild(int argc, char *argv[], const QString &what, int strokes, const QString &kind)
{
    QApplication app(argc, argv);
    Target t("child");
    if (!build(t, what))
        return 1;
    int received = 0;
    if (kind == QLatin1String("keys")) {
        for (int i = 0; i < strokes; ++i) {
            const int key = nextKey(t);
            QTest::keyPress(t.slider, Qt::Key(key));
            settle();
            QTest::keyRelease(t.slider, Qt::Key(key));
            settle();
            received += t.pty->drain();
        }
    } else {
        QPoint pos = handleCentre(t.slider);
        sendMouse(t.slider, QEvent::MouseButtonPress, pos);
        settle();
        for (int i = 0; i < strokes; ++i) {
            // Two pixels is about one position on these sliders; ten steps
            // one way, ten back.
            pos.ry() += (i / 10) % 2 == 0 ? 2 : -2;
            sendMouse(t.slider, QEvent::MouseMove, pos);
            settle();
            received += t.pty->drain();
        }
        sendMouse(t.slider, QEvent::MouseButtonRelease, pos);
        settle();
    }
    received += t.pty->drain();
    if (strokes > 0 && received == 0)
        return 3;
    ::_exit(0);
}

double perStroke(const QString &what, const QString &kind, int strokes, const QString &workDir)
{
    const long long base =
        instructionsOf({QStringLiteral("--count"), what, QStringLiteral("0"), kind}, workDir);
    const long long full =
        instructionsOf({QStringLiteral("--count"), what, QString::number(strokes), kind}, workDir);
    if (base < 0 || full < 0)
        return -1;
    return double(full - base) / strokes;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--count")
        return countChild(argc, argv, QString::fromLatin1(argv[2]), atoi(argv[3]),
                          QString::fromLatin1(argv[4]));

    int presses = 300;
    if (argc == 3 && QByteArray(argv[1]) == "-n")
        presses = std::max(1, atoi(argv[2]));
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") && XTestInput::builtIn();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", display ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    const QString workDir = enterSettingsDir();
    if (workDir.isEmpty())
        return 1;
    std::unique_ptr<XTestInput> keyboard;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        keyboard = XTestInput::open();
    // The instruction counts below are always taken offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    Target targets[3] = {Target("panel"), Target("one-slider floor, write and flush"),
                         Target("one-slider floor, write only")};
    const char *kinds[3] = {"panel", "flush", "write"};
    for (int i = 0; i < 3; ++i) {
        if (!build(targets[i], QString::fromLatin1(kinds[i]))) {
            std::fprintf(stderr, "bench_keys: cannot build the %s\n", targets[i].name);
            return 1;
        }
    }

    // The far ends are read on a thread of their own, so the arrival time
    // does not wait for the event loop under test.
    std::atomic<long long> arrival[3] = {0, 0, 0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        pollfd fds[3];
        for (int i = 0; i < 3; ++i)
            fds[i] = {targets[i].pty->master(), POLLIN, 0};
        while (!stop) {
            if (::poll(fds, 3, 50) <= 0)
                continue;
            const long long now = BenchClock::now().time_since_epoch().count();
            for (int i = 0; i < 3; ++i) {
                if (fds[i].revents & POLLIN) {
                    long long expected = 0;
                    arrival[i].compare_exchange_strong(expected, now);
                    targets[i].pty->drain();
                }
            }
        }
    });

    int lost = 0;
    for (int n = 0; n < presses; ++n) {
        for (int k = 0; k < 3; ++k) {
            const int i = (n + k) % 3;
            Target &t = targets[i];
            t.window->activateWindow();
            t.slider->setFocus();
            settle();
            if (keyboard) {
                // The server sends the key to the window that has its focus.
                QDeadlineTimer focus(2000);
                while (QApplication::focusWidget() != t.slider && !focus.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            QThread::msleep(2);
            arrival[i] = 0;
            const int key = nextKey(t);
            const auto start = BenchClock::now();
            if (keyboard)
                keyboard->arrowKey(key == Qt::Key_Up, true);
            else
                QTest::keyPress(t.slider, Qt::Key(key));
            QDeadlineTimer deadline(2000);
            while (arrival[i] == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents();
            if (arrival[i] == 0) {
                ++lost;
            } else {
                const auto end = BenchClock::time_point(BenchClock::duration(arrival[i].load()));
                t.latencies.push_back(microseconds(end - start));
            }
            if (keyboard) {
                keyboard->arrowKey(key == Qt::Key_Up, false);
                QDeadlineTimer released(20);
                while (!released.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            } else {
                QTest::keyRelease(t.slider, Qt::Key(key));
            }
            settle();
        }
    }
    stop = true;
    reader.join();

    std::printf("key press to byte at the far end, N=%d presses each, interleaved, keys %s (us)\n",
                presses, keyboard ? "through the X server (XTEST)" : "from QTest::keyPress");
    for (const Target &t : targets)
        std::printf("  %-36s median %7.0f  p90 %7.0f  p99 %7.0f\n", t.name, median(t.latencies),
                    percentile(t.latencies, 0.9), percentile(t.latencies, 0.99));
    const Target &panel = targets[0], &floor = targets[1];
    std::printf("  ratio panel / flushing floor: median %.2f  p90 %.2f  p99 %.2f\n",
                median(panel.latencies) / median(floor.latencies),
                percentile(panel.latencies, 0.9) / percentile(floor.latencies, 0.9),
                percentile(panel.latencies, 0.99) / percentile(floor.latencies, 0.99));
    if (lost > 0)
        std::printf("  %d presses sent no byte within 2 s\n", lost);

    if (!valgrindAvailable()) {
        std::printf("valgrind is not installed: no instruction counts\n");
        return lost == 0 ? 0 : 1;
    }
    const int strokes = 100;
    for (const char *kind : {"keys", "drag"}) {
        const double p =
            perStroke(QStringLiteral("panel"), QString::fromLatin1(kind), strokes, workDir);
        const double f =
            perStroke(QStringLiteral("write"), QString::fromLatin1(kind), strokes, workDir);
        std::printf("instructions per %s (N=%d, difference of runs with 0 and N): panel %.0f k, "
                    "one-slider floor %.0f k, ratio %.2f\n",
                    kind == QByteArray("keys") ? "key stroke (press and release)" : "drag step",
                    strokes, p / 1e3, f / 1e3, p / f);
    }
    return lost == 0 ? 0 : 1;
}
