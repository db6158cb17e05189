// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QSessionManager;
class QSocketNotifier;
class PanelCore;
class QWidget;

// The end of a session the operator did not ask for in the window: SIGTERM,
// SIGHUP or SIGINT (logout without a session manager, the user session
// stopped, Ctrl+C in the terminal), an X session manager's commit request,
// or a request to quit from outside. Each saves the settings the way closing
// the window does, but no box may hold the end up: a failed save goes to
// stderr and ends the program with status 1, leaving the old file whole.
// Once the end has begun it finishes: further end signals, any number of
// them, are ignored, and the link is closed (its lock file removed) before
// the program leaves.
class SessionEnd : public QObject
{
    Q_OBJECT

public:
    // `end` is called with the exit status; by default it leaves every event
    // loop, nested ones (an open box) included.
    explicit SessionEnd(std::function<void(int)> end = {});
    ~SessionEnd() override;

    // Until the window exists a signal only closes any box and waits for it.
    bool install(std::string &error);
    // The core saves and holds the link; the window's close is watched.
    void attach(PanelCore &core, QWidget *window);

    bool hasEnded() const { return m_status >= 0; }
    int exitStatus() const { return m_status; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSignal();
    void onCommitData(QSessionManager &manager);
    bool save();
    void finish();

    std::function<void(int)> m_end;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_boxCloser;
    PanelCore *m_core = nullptr;
    QWidget *m_form = nullptr;
    bool m_pending = false;
    bool m_commitFailed = false;
    int m_status = -1;
};
