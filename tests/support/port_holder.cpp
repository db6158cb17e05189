#include "port_holder.h"

namespace {

constexpr int kStartTimeoutMs = 5000;

} // namespace

PortHolder::~PortHolder()
{
    release();
}

bool PortHolder::hold(const QString &device)
{
    m_process.setProgram(QStringLiteral(SONVARO_PORT_HOLDER));
    m_process.setArguments({device});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_problem = QStringLiteral("port-holder did not start: ") + m_process.errorString();
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
            m_problem = QStringLiteral("port-holder did not take ") + device;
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
