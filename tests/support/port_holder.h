#pragma once

#include <QProcess>
#include <QString>

// Starts another program that holds a serial device (see port_holder_main.cpp)
// and ends it when destroyed. The holder is a process of its own, as another
// serial program on the desktop would be.
class PortHolder
{
public:
    // All three parts of the convention, as a terminal program takes them,
    // or one alone, to see that each of them keeps the panel out.
    enum class Hold { AllThree, LockFileOnly, FlockOnly, ExclusiveOnly };

    PortHolder() = default;
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    // Returns once the device is held, or with a reason in problem().
    bool hold(const QString &device, Hold how = Hold::AllThree);
    void release();
    QString problem() const { return m_problem; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_problem;
};
