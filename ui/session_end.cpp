#include "ui/session_end.h"

#include "core/panel_core.h"
#include "link/tafcomport.h"
#include "ui/failure_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kBoxCloserIntervalMs = 20;

int g_writeFd = -1;
volatile sig_atomic_t g_ending = 0;

void onEndSignal(int signal)
{
    // A logout sends its signals in bursts (SIGTERM then SIGHUP, or the same
    // one again): each of them asks for the end that has already begun, so
    // only the first one counts and none may cut its save short.
    if (g_ending)
        return;
    g_ending = 1;
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

void leaveEveryLoop(int status)
{
    QCoreApplication::exit(status);
}

}  // namespace

SessionEnd::SessionEnd(std::function<void(int)> end)
    : m_end(end ? std::move(end) : leaveEveryLoop)
{
    m_boxCloser.setInterval(kBoxCloserIntervalMs);
    connect(&m_boxCloser, &QTimer::timeout, this, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
}

SessionEnd::~SessionEnd()
{
    if (g_writeFd < 0)
        return;
    // Once an end has begun, a late signal must not turn its status into a
    // death by signal on the way out.
    for (int signal : kEndSignals)
        std::signal(signal, g_ending ? SIG_IGN : SIG_DFL);
    const int readFd = int(m_notifier->socket());
    m_notifier.reset();
    ::close(readFd);
    ::close(g_writeFd);
    g_writeFd = -1;
    g_ending = 0;
}

bool SessionEnd::install(std::string &error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    g_writeFd = fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SessionEnd::onSignal);

    struct sigaction action
    {
    };
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time, so the second signal sees the first one's mark.
    for (int signal : kEndSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            error = std::string("sigaction: ") + std::strerror(errno);
            return false;
        }
    }

    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::onCommitData,
            Qt::DirectConnection);
    return true;
}

void SessionEnd::attach(PanelCore &core, QWidget *window)
{
    m_core = &core;
    m_form = window;
    window->installEventFilter(this);
    if (m_pending) {
        m_pending = false;
        m_boxCloser.stop();
        finish();
    }
}

void SessionEnd::onSignal()
{
    char bytes[16];
    while (::read(int(m_notifier->socket()), bytes, sizeof bytes) > 0) {
    }
    if (hasEnded())
        return;
    if (!m_form) {
        // The window is still being built, perhaps behind a box about the
        // settings file, shown now or in a moment; let the start go on, then
        // end.
        m_pending = true;
        m_boxCloser.start();
        return;
    }
    finish();
}

void SessionEnd::onCommitData(QSessionManager &manager)
{
    // Save now, while the manager may still call the logout off; a failure
    // is reported to it rather than in a box nobody will answer.
    if (m_form && !hasEnded() && !save())
        manager.cancel();
}

bool SessionEnd::eventFilter(QObject *watched, QEvent *event)
{
    // Qt closes the windows for a quit request from outside (the session
    // manager's "die"); a failed save would then hold the end up behind a
    // box. Once the window has been closed by hand the quit is Qt's own.
    if (watched == qApp && event->type() == QEvent::Quit && m_form && m_form->isVisible()) {
        if (!hasEnded())
            finish();
        return true;
    }
    // Saved in the commit request already; closing here would only ask again.
    if (watched == m_form && event->type() == QEvent::Close && qApp->isSavingSession()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool SessionEnd::save()
{
    // FormClose's save, without its box.
    std::string failure;
    try {
        m_core->saveSettings();
        return true;
    } catch (const std::exception &error) {
        failure = PanelCore::failureLine(error);
    } catch (...) {
        failure = "Unknown failure";
    }
    const QByteArray program = programFileName().toLocal8Bit();
    std::fprintf(stderr, "%s: the settings were not saved: %s\n", program.constData(),
                 failure.c_str());
    return false;
}

void SessionEnd::finish()
{
    // A quit request from outside begins the end as well as a signal does.
    g_ending = 1;
    m_status = save() ? 0 : 1;
    // The port's lock file goes with the link, whatever happens on the way
    // out after this.
    m_core->link().close();
    m_end(m_status);
}
