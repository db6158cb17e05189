#include "port_holder.h"

#include <QStringList>

namespace {

constexpr int kStartTimeoutMs = 5000;

QStringList arguments(const QString &device, PortHolder::Hold how)
{
    switch (how) {
    case PortHolder::Hold::LockFileOnly: return {QStringLiteral("lockfile"), device};
    case PortHolder::Hold::FlockOnly: return {QStringLiteral("flock"), device};
    case PortHolder::Hold::ExclusiveOnly: return {QStringLiteral("exclusive"), device};
    case PortHolder::Hold::AllThree: break;
    }
    return {device};
}

} // namespace

PortHolder::~PortHolder()
{
    release();
}

bool PortHolder::hold(const QString &device, Hold how)
{
    m_problem.clear();
    m_process.setProgram(QStringLiteral(SONVARO_PORT_HOLDER));
    m_process.setArguments(arguments(device, how));
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_problem = QStringLiteral("port-holder did not start: ") + m_process.errorString();
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
            m_process.waitForFinished(kStartTimeoutMs);
            m_problem = QStringLiteral("port-holder did not take ") + device + QStringLiteral(": ")
                        + QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
            release();
            return false;
        }
    }
    return m_process.readLine() == "held\n";
}

void PortHolder::release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // End of input is its signal to let go; a stuck one is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kStartTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStartTimeoutMs);
    }
}
