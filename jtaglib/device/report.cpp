/*
 * Writes the caption and text as one line on standard error, turning every newline in either of
 * them into a space.
 */
#include "device/report.h"

#include <cstdio>
#include <string>

namespace kestre {

void showMessage(const char *caption, const char *text)
{
    std::string line = std::string(caption) + ": " + text;
    for (char &c : line)
        if (c == '\n')
            c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace kestre
