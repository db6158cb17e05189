#pragma once

#include <string>

struct Options
{
    bool help = false;
    bool version = false;
    std::string linkPath;  // empty: no link
    std::string error;     // non-empty: the command line was not understood
};

Options parseOptions(int argc, char **argv);

extern const char *const kUsage;
