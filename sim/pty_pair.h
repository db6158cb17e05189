#pragma once

#include <string>

// The device end (master) and the port the panel opens (slave).
class PtyPair
{
public:
    PtyPair() = default;
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;
    ~PtyPair();

    bool open(std::string &error);

    int masterFd() const { return m_masterFd; }
    const std::string &slavePath() const { return m_slavePath; }

private:
    int m_masterFd = -1;
    // Never read or written. Holding it means the panel closing the port is
    // not the last close of the slave: the master sees no hang-up, and the
    // line settings survive until the panel opens the port again.
    int m_slaveFd = -1;
    std::string m_slavePath;
};
