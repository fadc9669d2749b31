#pragma once

// The controller's scan engine: it reads the 16-bit little-endian words of the scan
// stream (endpoint 2), clocks the TAP chain with them and collects the captured TDO.
//
//   TMS word  bits 0-7 TMS per clock (first clock in bit 0), bits 8-10 clocks - 1,
//             bit 11 wait flag, bit 12 last word of the batch, bits 13-15 zero.
//   scan word bits 0-12 bits - 1 (1 to 8192 bits),
//             bits 13-15 opcode: 1 capture and leave Shift on the last bit, 2 the same
//             without capture, 3 capture and stay in Shift, 4 the same without capture;
//             followed by the TDI bytes padded to an even count.
//   opcode 7  short-scan header (repetitions - 1 in bits 0-12).

#include "tapchain.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jtagsim {

class ScanStream
{
public:
    explicit ScanStream(TapChain &chain) : m_chain(chain) {}

    // Bytes of one endpoint-2 write; captured TDO bytes are appended to `tdo`
    // (padded like the TDI they mirror). Stream faults are reported through `problem`.
    void feed(const uint8_t *data, size_t n, std::vector<uint8_t> &tdo,
              const std::function<void(const std::string &)> &problem);

    // A batch is open from its first word until the word with the last-word flag, and
    // while a word or its TDI bytes are incomplete.
    bool batchOpen() const { return m_batchOpen || m_phase != Phase::Word || m_haveLow; }
    // The writer went away: forget a half-read word.
    void abandon();

    uint64_t tmsWords() const { return m_tmsWords; }
    uint64_t scanWords() const { return m_scanWords; }
    uint64_t scanBits() const { return m_scanBits; }
    uint64_t batches() const { return m_batches; }
    uint64_t waitFlags() const { return m_waitFlags; }

private:
    enum class Phase { Word, Data, Skip };

    void word(uint16_t w, const std::function<void(const std::string &)> &problem);
    void runScan(const uint8_t *tdi, std::vector<uint8_t> &tdo);

    TapChain &m_chain;
    Phase m_phase = Phase::Word;
    bool m_haveLow = false;
    uint8_t m_low = 0;
    bool m_batchOpen = false;
    // scan word being read
    unsigned m_opcode = 0;
    size_t m_bits = 0;
    size_t m_need = 0; // TDI bytes still to come (padded)
    std::vector<uint8_t> m_tdi;
    uint64_t m_tmsWords = 0, m_scanWords = 0, m_scanBits = 0, m_batches = 0, m_waitFlags = 0;
};

} // namespace jtagsim
