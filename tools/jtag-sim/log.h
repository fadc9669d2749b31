#pragma once

// What the emulator tells its user: notes (with --verbose) and problems, which are
// faults of the host's side of the protocol. Problems go to standard error with the
// prefix "jtag-sim: PROBLEM" and are counted in the status file.

#include <cstdint>
#include <string>

namespace jtagsim {

class Log
{
public:
    void setVerbose(bool verbose) { m_verbose = verbose; }
    bool verbose() const { return m_verbose; }
    void note(const std::string &text) const;
    void problem(const std::string &text);
    void interleave(const std::string &text);
    uint64_t problems() const { return m_problems; }
    uint64_t interleaves() const { return m_interleaves; }

private:
    bool m_verbose = false;
    uint64_t m_problems = 0;
    uint64_t m_interleaves = 0;
};

std::string hexBytes(const uint8_t *data, size_t n);

} // namespace jtagsim
