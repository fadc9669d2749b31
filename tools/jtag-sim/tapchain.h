#pragma once

// The boundary-scan chain behind the controller's TAP pins: one IEEE 1149.1 state
// machine shared by every device, each device with an instruction register and the
// IDCODE and BYPASS data registers. Bits are numbered from TDO: bit 0 of a shift is
// the first one out of TDO and the first one into TDI.

#include "serialram.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jtagsim {

enum TapState : uint8_t {
    TestLogicReset = 0,
    RunTestIdle = 1,
    PauseDR = 2,
    PauseIR = 3,
    ShiftDR = 4,
    ShiftIR = 5,
    Exit1DR = 6,
    Exit1IR = 7,
    SelectDRScan = 8,
    SelectIRScan = 9,
    CaptureDR = 10,
    CaptureIR = 11,
    Exit2DR = 12,
    Exit2IR = 13,
    UpdateDR = 14,
    UpdateIR = 15,
};

// Next state by [state][TMS].
constexpr uint8_t kTapNext[16][2] = {
    {1, 0}, {1, 8}, {2, 12}, {3, 13}, {4, 6}, {5, 7}, {2, 14}, {3, 15},
    {10, 9}, {11, 0}, {4, 6}, {5, 7}, {4, 14}, {5, 15}, {1, 8}, {1, 8},
};

const char *tapStateName(uint8_t state);

struct ChainDevice
{
    const char *name;
    unsigned irLength;
    uint32_t irCapture;    // loaded into the instruction shift register at Capture-IR
    uint32_t idcodeOpcode; // selects the 32-bit IDCODE register; every other opcode selects BYPASS
    uint32_t idcode;
    int memoryOpcode; // selects the serial RAM's access register (-1: none)
};

// The chain the emulator plays, nearest TDO first.
extern const std::vector<ChainDevice> kDefaultChain;

class TapChain
{
public:
    explicit TapChain(std::vector<ChainDevice> devices = kDefaultChain);

    // The serial RAM behind the devices' memory access register (null: none on the board).
    void setMemory(SerialRam *ram) { m_ram = ram; }
    // The controller holds TCK until the RAM is no longer busy; false if it never will be.
    bool waitForMemory() { return !m_ram || m_ram->settle(); }

    // One TCK with the given TMS and TDI; returns the TDO bit sampled on that clock
    // (1 outside the Shift states and while the TAP pins are isolated).
    bool clock(bool tms, bool tdi);
    // `bits` clocks with TMS 0 in a Shift state: TDI bits from `tdi`, TDO bits into `tdo`
    // (null: not kept). The same as calling clock() per bit, only faster.
    void shiftStay(const uint8_t *tdi, size_t bits, uint8_t *tdo);
    // A whole scan of `bits` (at least 1): with `leave` the last bit is clocked with TMS 1.
    // TDO (null: not kept) gets ceil(bits / 8) bytes, bits past the scan's end reading 0.
    void scan(const uint8_t *tdi, size_t bits, bool leave, uint8_t *tdo);

    // TRST asserted: every TAP to Test-Logic-Reset.
    void trstReset();
    // Isolated pins reach no device: TCK and TMS stay away from the chain, TDO reads 1.
    void setConnected(bool connected) { m_connected = connected; }
    bool connected() const { return m_connected; }

    uint8_t state() const { return m_state; }
    bool inShift() const { return m_state == ShiftDR || m_state == ShiftIR; }
    const std::vector<ChainDevice> &devices() const { return m_devices; }
    uint32_t instruction(size_t device) const { return m_ir[device]; }
    uint64_t clocks() const { return m_clocks; }

private:
    void enterState(uint8_t next);
    void capture(bool ir);
    void update(bool ir);

    std::vector<ChainDevice> m_devices;
    std::vector<uint32_t> m_ir;  // current instruction per device
    std::vector<uint8_t> m_path; // shift register path between TDI and TDO, bit 0 at TDO
    long m_ramAt = -1;           // where the RAM register sits in the captured DR path
    SerialRam *m_ram = nullptr;
    uint8_t m_state = TestLogicReset;
    bool m_connected = false;
    uint64_t m_clocks = 0;
};

} // namespace jtagsim
