#pragma once

// The controller's scan engine: it reads the 16-bit little-endian words of the scan
// stream (endpoint 2), clocks the TAP chain with them and collects the captured TDO.
//
//   TMS word  bits 0-7 TMS per clock (first clock in bit 0), bits 8-10 clocks - 1,
//             bit 11 wait flag (hold in the first stable state reached until the board's
//             wait input is released), bit 12 last word of the batch, bits 13-15 zero.
//   scan word bits 0-12 bits - 1 (1 to 8192 bits),
//             bits 13-15 opcode: 1 capture and leave Shift on the last bit, 2 the same
//             without capture, 3 capture and stay in Shift, 4 the same without capture;
//             followed by the TDI bytes padded to an even count.
//   opcode 7  short-scan header (repetitions - 1 in bits 0-12): the slot list written with
//             command 33 is played that many times; each scan of it takes its TDI words
//             (bits / 16 rounded up) from the stream and returns as many TDO words.
//
// A short-scan slot: bits 0-7 TMS per clock, bits 8-15 scan bits - 1, bits 18-20 TMS
// clocks - 1, bit 21 final (TMS only, the list ends), bit 22 TMS only (the scan follows
// in the next slot). Every slot's TMS clocks come first; its scan then leaves Shift on
// its last bit, with TDO captured.

#include "tapchain.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace jtagsim {

class ScanStream
{
public:
    using Slots = std::map<int, uint32_t>;
    static constexpr uint32_t kSlotFinal = 1u << 21;
    static constexpr uint32_t kSlotTmsOnly = 1u << 22;

    // `slots` is the short-scan slot list as the controller keeps it (command 33).
    ScanStream(TapChain &chain, const Slots &slots) : m_chain(chain), m_slots(slots) {}

    // Bytes of one endpoint-2 write; captured TDO bytes are appended to `tdo`
    // (padded like the TDI they mirror). Stream faults are reported through `problem`.
    void feed(const uint8_t *data, size_t n, std::vector<uint8_t> &tdo,
              const std::function<void(const std::string &)> &problem);

    // A batch is open from its first word until the word with the last-word flag, and
    // while a word or its TDI bytes are incomplete.
    bool batchOpen() const { return m_batchOpen || m_phase != Phase::Word || m_haveLow || m_repsLeft > 0; }
    // The writer went away: forget a half-read word.
    void abandon();

    uint64_t tmsWords() const { return m_tmsWords; }
    uint64_t scanWords() const { return m_scanWords; }
    uint64_t scanBits() const { return m_scanBits; }
    uint64_t batches() const { return m_batches; }
    uint64_t waitFlags() const { return m_waitFlags; }
    uint64_t waitTimeouts() const { return m_waitTimeouts; }
    uint64_t shortScans() const { return m_shortScans; }

private:
    enum class Phase { Word, Data, Skip };

    void word(uint16_t w, const std::function<void(const std::string &)> &problem);
    void runScan(const uint8_t *tdi, std::vector<uint8_t> &tdo);
    bool startShortList(uint16_t header, const std::function<void(const std::string &)> &problem);
    // Plays slots from the current one until one needs TDI (or the list is done).
    void playSlots();
    // With `wait`, the controller holds TCK in the first stable state the word reaches (at
    // its end if none) until the board's wait input is released.
    void tmsClocks(uint32_t tmsBits, unsigned clocks, bool wait);
    void holdForWaitInput();

    TapChain &m_chain;
    const Slots &m_slots;
    // short-scan list being played: its slots in order, repetitions left, slot index
    std::vector<uint32_t> m_list;
    size_t m_repsLeft = 0, m_slot = 0;
    Phase m_phase = Phase::Word;
    bool m_haveLow = false;
    uint8_t m_low = 0;
    bool m_batchOpen = false;
    // scan word being read
    unsigned m_opcode = 0;
    size_t m_bits = 0;
    size_t m_need = 0; // TDI bytes still to come (padded)
    std::vector<uint8_t> m_tdi;
    uint64_t m_tmsWords = 0, m_scanWords = 0, m_scanBits = 0, m_batches = 0, m_waitFlags = 0, m_waitTimeouts = 0,
             m_shortScans = 0;
};

} // namespace jtagsim
