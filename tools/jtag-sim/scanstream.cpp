/*
 * Parses the scan stream into TMS words, scan words and short-scan headers, and drives the TAP
 * chain with them. feed() builds each word from its low byte then its high byte and passes it to
 * word(). word() either clocks TMS at once or enters the Data phase to collect a scan's padded
 * TDI, which runScan() then shifts while appending the TDO. A short-scan header makes playSlots()
 * walk the slot list; it pauses in Data whenever a slot needs TDI, and feed() resumes it once that
 * TDI has arrived. All this parsing state carries over between writes.
 */
#include "scanstream.h"

#include <cstdio>

namespace jtagsim {

// Resets only parsing and short-list state; counters and the chain keep their values.
void ScanStream::abandon()
{
    m_phase = Phase::Word;
    m_haveLow = false;
    m_batchOpen = false;
    m_tdi.clear();
    m_need = 0;
    m_repsLeft = 0;
    m_list.clear();
}

void ScanStream::feed(const uint8_t *data, size_t n, std::vector<uint8_t> &tdo,
                      const std::function<void(const std::string &)> &problem)
{
    size_t i = 0;
    while (i < n) {
        switch (m_phase) {
        case Phase::Skip:
            return; // the rest of this write cannot be read as words
        case Phase::Data: {
            // Takes no more than this write holds; the remaining TDI comes with later writes, and
            // any bytes beyond m_need are read as the next word.
            const size_t take = std::min(m_need, n - i);
            m_tdi.insert(m_tdi.end(), data + i, data + i + take);
            i += take;
            m_need -= take;
            if (m_need == 0) {
                runScan(m_tdi.data(), tdo);
                m_tdi.clear();
                m_phase = Phase::Word;
                // A scan started by a short-scan slot continues the list here, with the slot after
                // it.
                if (m_repsLeft > 0)
                    playSlots();
            }
            break;
        }
        case Phase::Word:
            if (!m_haveLow) {
                m_low = data[i++];
                m_haveLow = true;
            } else {
                m_haveLow = false;
                word(uint16_t(m_low | (data[i++] << 8)), problem);
            }
            break;
        }
    }
    // This is reached only when the word that set Skip was the write's last, so the next write
    // starts at a word boundary.
    if (m_phase == Phase::Skip)
        m_phase = Phase::Word;
}

void ScanStream::word(uint16_t w, const std::function<void(const std::string &)> &problem)
{
    // Inside word(), only a TMS word with bit 12 or an unreadable word closes the batch again.
    m_batchOpen = true;
    const unsigned opcode = w >> 13;
    if (opcode == 0) {
        ++m_tmsWords;
        // Example: w = 0x0A05 gives 3 clocks with TMS 1, 0, 1 and the wait flag set.
        const unsigned clocks = ((w >> 8) & 7) + 1;
        const bool wait = w & 0x0800;
        if (wait)
            ++m_waitFlags;
        tmsClocks(w, clocks, wait);
        if (w & 0x1000) {
            m_batchOpen = false;
            ++m_batches;
        }
        return;
    }
    if (opcode >= 1 && opcode <= 4) {
        ++m_scanWords;
        m_opcode = opcode;
        m_bits = size_t(w & 0x1FFF) + 1;
        m_scanBits += m_bits;
        const size_t bytes = (m_bits + 7) / 8;
        // Example: 13 bits need 2 bytes, while 17 bits need 3 bytes, padded to 4.
        m_need = bytes + (bytes & 1);
        m_tdi.clear();
        m_tdi.reserve(m_need);
        m_phase = Phase::Data;
        return;
    }
    if (opcode == 7) {
        if (startShortList(w, problem))
            return;
    } else {
        char text[120];
        std::snprintf(text, sizeof text, "stream word 0x%04X has the unknown opcode %u; rest of the write skipped", w, opcode);
        problem(text);
    }
    m_batchOpen = false;
    // The lengths after an unreadable word are unknown, so the rest of the write is dropped.
    m_phase = Phase::Skip;
}

void ScanStream::tmsClocks(uint32_t tmsBits, unsigned clocks, bool wait)
{
    for (unsigned c = 0; c < clocks; ++c) {
        m_chain.clock((tmsBits >> c) & 1, false);
        const uint8_t s = m_chain.state();
        // Only the first stable state reached holds, and later ones in the same word pass through.
        // A word that reaches none holds after its last clock.
        if (wait && (s == RunTestIdle || s == PauseDR || s == PauseIR || s == TestLogicReset)) {
            holdForWaitInput();
            wait = false;
        }
    }
    if (wait)
        holdForWaitInput();
}

void ScanStream::holdForWaitInput()
{
    // The board's wait input is the RAM's busy line; a RAM that never gets ready lets the
    // controller's hold time out.
    if (!m_chain.waitForMemory())
        ++m_waitTimeouts;
}

bool ScanStream::startShortList(uint16_t header, const std::function<void(const std::string &)> &problem)
{
    // The list runs from slot 0 to the first slot with the final flag.
    m_list.clear();
    // Slots must run from 0 with no gap; a missing slot ends the search and counts as a fault.
    for (int slot = 0; slot < 256; ++slot) {
        const auto it = m_slots.find(slot);
        if (it == m_slots.end())
            break;
        m_list.push_back(it->second);
        if (it->second & kSlotFinal) {
            m_repsLeft = size_t(header & 0x1FFF) + 1;
            m_slot = 0;
            playSlots();
            return true;
        }
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "short-scan header 0x%04X: the slot list has no final slot (slots 0-%zu written in a row); "
                  "rest of the write skipped",
                  header, m_list.size() ? m_list.size() - 1 : size_t(0));
    problem(m_list.empty() ? std::string("short-scan header without slot 0; rest of the write skipped") : text);
    m_list.clear();
    return false;
}

void ScanStream::playSlots()
{
    while (m_repsLeft > 0) {
        const uint32_t v = m_list[m_slot];
        // Every slot's TMS clocks run first, including those of the final slot, always with TDI 0.
        tmsClocks(v & 0xFF, ((v >> 18) & 7) + 1, false);
        if (v & kSlotFinal) {
            m_slot = 0;
            // The final slot rewinds to slot 0; after the last repetition the loop ends and the
            // batch closes.
            if (--m_repsLeft == 0) {
                m_list.clear();
                m_batchOpen = false;
                ++m_batches;
            }
            continue;
        }
        ++m_slot;
        if (v & kSlotTmsOnly)
            continue;
        ++m_scanWords;
        ++m_shortScans;
        m_opcode = 1;
        m_bits = ((v >> 8) & 0xFF) + 1;
        m_scanBits += m_bits;
        // TDI comes in whole 16-bit words: 17 bits take 2 words, which is 4 bytes, the same padded
        // count runScan() produces.
        m_need = (m_bits + 15) / 16 * 2;
        m_tdi.clear();
        m_phase = Phase::Data;
        return;
    }
}

void ScanStream::runScan(const uint8_t *tdi, std::vector<uint8_t> &tdo)
{
    const bool captureTdo = m_opcode == 1 || m_opcode == 3;
    const bool leaveShift = m_opcode == 1 || m_opcode == 2;
    const size_t stay = leaveShift ? m_bits - 1 : m_bits;
    const size_t bytes = (m_bits + 7) / 8;
    const size_t padded = bytes + (bytes & 1);
    size_t at = tdo.size();
    if (captureTdo)
        tdo.resize(at + padded, 0);
    uint8_t *out = captureTdo ? tdo.data() + at : nullptr;
    m_chain.shiftStay(tdi, stay, out);
    if (leaveShift) {
        const size_t k = m_bits - 1;
        // The last bit goes with TMS 1 to leave Shift, and its TDO is placed by hand at bit k,
        // since shiftStay() covered only the bits before it.
        const bool bit = m_chain.clock(true, (tdi[k >> 3] >> (k & 7)) & 1);
        if (out) {
            if (bit)
                out[k >> 3] |= uint8_t(1u << (k & 7));
            else
                out[k >> 3] &= uint8_t(~(1u << (k & 7)));
        }
    }
    if (out) {
        // Bits past the scan's end in its last byte and the pad byte read as 0.
        if (m_bits & 7)
            out[bytes - 1] &= uint8_t((1u << (m_bits & 7)) - 1);
        if (padded > bytes)
            out[bytes] = 0;
    }
}

} // namespace jtagsim
