/*
 * Writes the emulator's messages to standard error: notes only with verbose set, while problems
 * and interleavings are always printed and counted; hexBytes turns each byte into two uppercase
 * hex digits, so {0x30, 0x07} gives "3007".
 */
#include "log.h"

#include <cstdio>

namespace jtagsim {

void Log::note(const std::string &text) const
{
    if (m_verbose)
        std::fprintf(stderr, "jtag-sim: %s\n", text.c_str());
}

void Log::problem(const std::string &text)
{
    ++m_problems;
    std::fprintf(stderr, "jtag-sim: PROBLEM %s\n", text.c_str());
}

void Log::interleave(const std::string &text)
{
    ++m_interleaves;
    std::fprintf(stderr, "jtag-sim: INTERLEAVE %s\n", text.c_str());
}

std::string hexBytes(const uint8_t *data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

} // namespace jtagsim
