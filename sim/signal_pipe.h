#pragma once

#include <string>

// Turns SIGINT and SIGTERM into a readable fd, so the poll loop can end and
// destructors (the port link) run, instead of dying inside a handler.
class SignalPipe
{
public:
    SignalPipe() = default;
    SignalPipe(const SignalPipe &) = delete;
    SignalPipe &operator=(const SignalPipe &) = delete;
    ~SignalPipe();

    bool install(std::string &error);
    int readFd() const { return m_readFd; }

private:
    int m_readFd = -1;
    int m_writeFd = -1;
};
