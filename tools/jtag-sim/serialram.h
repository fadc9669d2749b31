#pragma once

// A small serial RAM on the board, reached through U1's memory access register: 65,536
// words of 16 bits. Register bits, bit 0 nearest TDO (first out, first in):
//
//   bits 0-15   address      latched at Update-DR; captured back as the latched address
//   bits 16-31  data         written at Update-DR with the write bit; captures the word at
//                            the latched address
//   bit 32      write        set at Update-DR: write the data to the address (ignored and
//                            counted as lost while the RAM is busy); captures 0
//   bit 33      ready        captures 1 when the RAM takes a write; its TDI value is ignored
//
// After a write the RAM is busy until the register has been captured `readyAfter` times
// (1: already ready at the next capture; 0: never ready again after the first write).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jtagsim {

class SerialRam
{
public:
    static constexpr unsigned kBits = 34;
    static constexpr size_t kWords = 65536;

    explicit SerialRam(unsigned readyAfter = 1);

    // Register content at Capture-DR, bit 0 first.
    void capture(uint8_t *bits);
    // Register content at Update-DR.
    void update(const uint8_t *bits);

    bool ready() const;
    // Time passes without clocks until the RAM is ready; false when it never will be.
    bool settle();
    uint16_t word(size_t address) const { return m_mem[address % kWords]; }
    uint64_t writes() const { return m_writes; }
    uint64_t lostWrites() const { return m_lost; }
    uint64_t captures() const { return m_captures; }
    // Sum of all words modulo 2^32, kept as words are written, so a test can check a
    // whole fill without reading it back.
    uint32_t sum() const { return m_sum; }
    // Address and data of the last write taken (-1 before the first).
    long lastAddress() const { return m_lastAddress; }

private:
    std::vector<uint16_t> m_mem;
    unsigned m_readyAfter;
    uint16_t m_address = 0;
    bool m_written = false; // ready at power-up
    uint64_t m_capturesSinceWrite = 0;
    uint64_t m_writes = 0, m_lost = 0, m_captures = 0;
    uint32_t m_sum = 0;
    long m_lastAddress = -1;
};

} // namespace jtagsim
