#pragma once

#include <QProcess>
#include <QString>

// Starts another program that holds a serial device (see port_holder_main.cpp)
// and ends it when destroyed. The holder is a process of its own, as another
// serial program on the desktop would be.
class PortHolder
{
public:
    PortHolder() = default;
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    // Returns once the device is held, or with a reason in problem().
    bool hold(const QString &device);
    void release();
    QString problem() const { return m_problem; }

private:
    QProcess m_process;
    QString m_problem;
};
