#pragma once

#include <stdexcept>
#include <string>

// A failure of the serial link. It remembers where it was raised, which the
// start-up failure box reports.
class LinkError : public std::runtime_error
{
public:
    explicit LinkError(const std::string &message);

    const void *address() const { return m_address; }

private:
    const void *m_address;
};
