/*
 * Simulates a boundary-scan chain one TCK at a time. clock() steps the shared TAP state through
 * kTapNext. On the clock spent in a Capture state it rebuilds m_path from the devices' instruction
 * capture values or their selected data registers. In Shift states it moves the path one bit per
 * clock. Entering an Update state writes the path back into the instruction registers or the RAM.
 * shiftStay() does many Shift clocks at once by treating the path as a delay line, and scan()
 * wraps it for a whole scan.
 */
#include "tapchain.h"

namespace jtagsim {

namespace {

// Indexed by TapState value, so the order must match the enum.
constexpr const char *kStateNames[16] = {
    "Test-Logic-Reset", "Run-Test/Idle", "Pause-DR", "Pause-IR", "Shift-DR", "Shift-IR",
    "Exit1-DR", "Exit1-IR", "Select-DR-Scan", "Select-IR-Scan", "Capture-DR", "Capture-IR",
    "Exit2-DR", "Exit2-IR", "Update-DR", "Update-IR",
};

// Bits are LSB-first within each byte: bit 10 is bit 2 of byte 1.
inline bool bitAt(const uint8_t *p, size_t i) { return (p[i >> 3] >> (i & 7)) & 1; }

inline void putBit(uint8_t *p, size_t i, bool v)
{
    const uint8_t mask = uint8_t(1u << (i & 7));
    if (v)
        p[i >> 3] |= mask;
    else
        p[i >> 3] &= uint8_t(~mask);
}

} // namespace

// U1 sits nearest TDO and is the only device with a memory opcode.
const std::vector<ChainDevice> kDefaultChain = {
    {"U1", 4, 0x1, 0xE, 0x1A2B3C4D, 0x8},
    {"U2", 5, 0x15, 0x02, 0x5E6F7081, -1},
};

const char *tapStateName(uint8_t state) { return state < 16 ? kStateNames[state] : "?"; }

TapChain::TapChain(std::vector<ChainDevice> devices)
    : m_devices(std::move(devices)), m_ir(m_devices.size())
{
    trstReset();
}

void TapChain::trstReset() { enterState(TestLogicReset); }

void TapChain::enterState(uint8_t next)
{
    m_state = next;
    // The Update effects run on entry, so they take hold before the next clock.
    if (next == TestLogicReset) {
        // Every device with an IDCODE register selects it at reset.
        for (size_t i = 0; i < m_devices.size(); ++i)
            m_ir[i] = m_devices[i].idcodeOpcode;
    } else if (next == UpdateIR) {
        update(true); // the new instruction takes effect on the falling edge entering Update-IR
    } else if (next == UpdateDR) {
        update(false);
    }
}

void TapChain::capture(bool ir)
{
    m_path.clear();
    m_ramAt = -1;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const ChainDevice &d = m_devices[i];
        if (ir) {
            for (unsigned b = 0; b < d.irLength; ++b)
                m_path.push_back(uint8_t((d.irCapture >> b) & 1));
        } else if (m_ram && d.memoryOpcode >= 0 && m_ir[i] == uint32_t(d.memoryOpcode)) {
            // Remembers where the RAM slice starts so update() hands the same bits back; an IR
            // capture resets it to -1.
            m_ramAt = long(m_path.size());
            m_path.resize(m_path.size() + SerialRam::kBits);
            m_ram->capture(m_path.data() + m_ramAt);
        } else if (m_ir[i] == d.idcodeOpcode) {
            for (unsigned b = 0; b < 32; ++b)
                m_path.push_back(uint8_t((d.idcode >> b) & 1));
        } else {
            m_path.push_back(0); // BYPASS captures 0
        }
    }
}

void TapChain::update(bool ir)
{
    if (!ir) {
        // IDCODE and BYPASS have nothing to update.
        if (m_ramAt >= 0 && m_path.size() >= size_t(m_ramAt) + SerialRam::kBits)
            m_ram->update(m_path.data() + m_ramAt);
        return;
    }
    size_t pos = 0;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        uint32_t v = 0;
        // Devices take their irLength bits in path order; with the default chain, U1 gets bits 0–3
        // and U2 bits 4–8. Bits past the path's end read as 0.
        for (unsigned b = 0; b < m_devices[i].irLength && pos < m_path.size(); ++b, ++pos)
            v |= uint32_t(m_path[pos]) << b;
        m_ir[i] = v;
    }
}

bool TapChain::clock(bool tms, bool tdi)
{
    // While isolated, no clock is counted and the state does not move.
    if (!m_connected)
        return true;
    ++m_clocks;
    bool tdo = true;
    switch (m_state) {
    // Capture runs on the clock spent in Capture, so the first Shift clock already sees the fresh
    // path.
    case CaptureDR:
        capture(false);
        break;
    case CaptureIR:
        capture(true);
        break;
    case ShiftDR:
    case ShiftIR:
        // The path acts as a FIFO of fixed length: its front goes to TDO and TDI joins the back.
        if (!m_path.empty()) {
            tdo = m_path.front();
            m_path.erase(m_path.begin());
            m_path.push_back(tdi);
        }
        break;
    default:
        break;
    }
    enterState(kTapNext[m_state][tms ? 1 : 0]);
    return tdo;
}

void TapChain::shiftStay(const uint8_t *tdi, size_t bits, uint8_t *tdo)
{
    // Outside Shift, TMS 0 still moves the state, so each clock has to go through clock().
    if (!m_connected || !inShift() || m_path.empty()) {
        for (size_t k = 0; k < bits; ++k) {
            const bool out = clock(false, bitAt(tdi, k));
            if (tdo)
                putBit(tdo, k, out);
        }
        return;
    }
    // In a Shift state the path is a delay line: what comes out of TDO is the path's
    // content followed by TDI delayed by the path length.
    m_clocks += bits;
    const size_t len = m_path.size();
    if (tdo) {
        size_t k = 0;
        // Copies the path bits, then keeps going bit by bit until k is byte-aligned. With len 9, k
        // stops at 16, where src 7 joins tdi[0]>>7 with tdi[1]<<1.
        for (; k < bits && (k < len || (k & 7)); ++k)
            putBit(tdo, k, k < len ? m_path[k] : bitAt(tdi, k - len));
        for (; k + 8 <= bits; k += 8) {
            const size_t src = k - len;
            const unsigned sh = src & 7;
            unsigned v = tdi[src >> 3] >> sh;
            if (sh)
                v |= unsigned(tdi[(src >> 3) + 1]) << (8 - sh);
            tdo[k >> 3] = uint8_t(v);
        }
        for (; k < bits; ++k)
            putBit(tdo, k, bitAt(tdi, k - len));
    }
    // The new path is the last len bits of the old path followed by TDI. With len 9 and 4 bits, it
    // is old bits 4–8 and then tdi bits 0–3.
    std::vector<uint8_t> next(len);
    for (size_t j = 0; j < len; ++j) {
        const size_t idx = bits + j;
        next[j] = idx < len ? m_path[idx] : uint8_t(bitAt(tdi, idx - len));
    }
    m_path.swap(next);
}

void TapChain::scan(const uint8_t *tdi, size_t bits, bool leave, uint8_t *tdo)
{
    const size_t stay = leave ? bits - 1 : bits;
    shiftStay(tdi, stay, tdo);
    if (leave) {
        // The last bit goes through clock() with TMS 1 so the state leaves Shift for Exit1.
        const bool out = clock(true, bitAt(tdi, bits - 1));
        if (tdo)
            putBit(tdo, bits - 1, out);
    }
    // Clears the bits past the scan's end; for 12 bits, tdo[1] is masked with 0x0F.
    if (tdo && (bits & 7))
        tdo[bits >> 3] &= uint8_t((1u << (bits & 7)) - 1);
}

} // namespace jtagsim
