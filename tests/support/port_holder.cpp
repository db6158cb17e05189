// SPDX-License-Identifier: GPL-3.0-or-later
// Licensed under the GNU General Public License, version 3 or later; see LICENSE.
#include "tests/support/port_holder.h"

#include <QStringList>

namespace {

// Drives the port-holder program through its arguments and its standard streams. hold() and
// holdLock() both go through start(), which returns once the child has reported on stdout or
// failed to; release() ends it by closing its stdin. This limit applies to each wait separately,
// so a call with several waits can take longer.
constexpr int kStartTimeoutMs = 5000;

QStringList arguments(const QString &device, PortHolder::Hold how)
{
    switch (how) {
    case PortHolder::Hold::LockFileOnly: return {QStringLiteral("lockfile"), device};
    case PortHolder::Hold::FlockOnly: return {QStringLiteral("flock"), device};
    case PortHolder::Hold::ExclusiveOnly: return {QStringLiteral("exclusive"), device};
    case PortHolder::Hold::AllThree: break;
    }
    // The device alone, with no word before it, asks for all three.
    return {device};
}

}  // namespace

PortHolder::~PortHolder()
{
    release();
}

QString PortHolder::formName(Form form)
{
    switch (form) {
    case Form::Qt: return QStringLiteral("qt");
    case Form::Ascii: return QStringLiteral("ascii");
    case Form::AsciiWords: return QStringLiteral("ascii-words");
    case Form::Binary: return QStringLiteral("binary");
    case Form::Junk: return QStringLiteral("junk");
    }
    return QString();
}

bool PortHolder::hold(const QString &device, Hold how)
{
    return start(arguments(device, how), device);
}

bool PortHolder::holdLock(const QString &name, Form form, bool leaveBehind)
{
    if (!start(
            {leaveBehind ? QStringLiteral("leave") : QStringLiteral("lock"), formName(form), name},
            name))
        return false;
    // Waiting for the end makes sure that the pid in the lock belongs to a finished process by the
    // time the caller goes on.
    if (leaveBehind && (!m_process.waitForFinished(kStartTimeoutMs) || m_process.exitCode() != 0)) {
        m_problem = QStringLiteral("port-holder did not end after writing ") + m_lockFile;
        return false;
    }
    return true;
}

bool PortHolder::start(const QStringList &arguments, const QString &what)
{
    m_problem.clear();
    m_lockFile.clear();
    m_process.setProgram(QStringLiteral(SONVARO_PORT_HOLDER));
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_problem = QStringLiteral("port-holder did not start: ") + m_process.errorString();
        return false;
    }
    // "held", then the lock file's path (empty when it wrote none).
    QByteArray said;
    // Output can arrive in pieces, so only the second line break shows that the path is complete.
    while (said.count('\n') < 2) {
        if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
            // The wait also fails when the child has already ended, as with leaveBehind, so output
            // that is still unread is checked before giving up.
            said += m_process.readAllStandardOutput();
            if (said.count('\n') >= 2)
                break;
            // Lets the child finish first, so that its error text is complete when it goes into
            // the reason.
            m_process.waitForFinished(kStartTimeoutMs);
            m_problem = QStringLiteral("port-holder did not take ") + what + QStringLiteral(": ")
                        + QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
            release();
            return false;
        }
        said += m_process.readAllStandardOutput();
    }
    const QList<QByteArray> lines = said.split('\n');
    // Two line breaks guarantee this element: "held\n/tmp/LCK..pts_3\n" gives the path, and
    // "held\n\n" an empty one.
    m_lockFile = QString::fromLocal8Bit(lines.at(1));
    return lines.at(0) == "held";
}

void PortHolder::release()
{
    // Makes a second call harmless, such as the destructor's after an explicit release().
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input is its signal to let go; a stuck one is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kStartTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStartTimeoutMs);
    }
}
