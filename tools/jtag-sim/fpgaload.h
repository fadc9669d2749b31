#pragma once

// The FPGA load both generations take on endpoint 1: command 20 with the block count in
// bytes 1-2 (byte 3 zero), then one write per block, 64 bytes each but the last (1 to 64).
// The image is good when it has the length the FPGA takes and begins with the dummy and
// sync words in their bit-reversed form, FF FF FF FF 55 99 AA 66.

#include "log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jtagsim {

class FpgaLoad
{
public:
    bool active() const { return m_active; }
    // Command 20 for an FPGA of `expected` bytes; true when the load is already over (0 blocks).
    bool start(const uint8_t *command, size_t expected);
    // One piece; true when it was the last.
    bool piece(const uint8_t *data, size_t n);
    // Ends the load: true when the image configures the FPGA. Why not is a problem of the
    // host's, or with `refuse` (the fault) a note.
    bool finish(bool refuse, Log &log);
    void abandon() { *this = FpgaLoad(); }

private:
    bool m_active = false;
    size_t m_blocks = 0, m_pieces = 0, m_expected = 0;
    std::string m_fault;
    std::vector<uint8_t> m_image;
};

} // namespace jtagsim
