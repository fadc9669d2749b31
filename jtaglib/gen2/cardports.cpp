// The card's TAP ports: pins chosen by the pin map, port shadows, output enables and I/O lines.
#include "device/libstate.h"
#include "device/report.h"
#include "gen2/gen2.h"

namespace kestre::gen2 {

namespace {

constexpr int kTrst = 0;      // signal 0 of port 1
constexpr int kFirstIo = 5;   // I/O lines 0-2 are signals 5-7 of port 1

// Shorthand for the card's part of the library state.
CardState &card()
{
    return lib().card;
}

// Ports count from 0 here, so port 1 of the public functions is 0.
uint8_t pin(int port, int signal)
{
    return card().pinMap[size_t(port)][size_t(signal)];
}

// Returns -100 after showing the message.
int invalidPort()
{
    showMessage("ERROR", "Invalid Tap number specified");
    return -100;
}

} // namespace

// A pin's bit within its port's byte of the shadow.
uint16_t pinBit(int port, int signal)
{
    // Uses only the low 4 bits of the pin number, so pin 3 and pin 19 both give 0x0008.
    return uint16_t(1u << (pin(port, signal) & 15));
}

// Moves bit i of x to the pin bit of port 1's signal i. With the identity map the value comes out
// unchanged; with signals 0 and 1 swapped, 1 becomes 2.
uint16_t spread(unsigned x)
{
    uint16_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (x >> i & 1)
            out |= pinBit(0, i);
    return out;
}

uint16_t remap(unsigned x)
{
    // Replaces the two 3-bit fields in bits 0-2 and 4-6 with the pins of the signals they name,
    // and keeps bit 3 and bits 7 and up.
    return uint16_t((x & ~0x77u) | (pin(0, int(x & 7)) & 7) | (pin(0, int(x >> 4 & 7)) & 7) << 4);
}

// Moves each 2-bit field i to bits 2*pin and 2*pin+1. 840 has field 1 = 2, field 3 = 1 and field 4
// = 3, which stay put under the identity map.
uint16_t spreadPairs(unsigned x)
{
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i)
        out |= (x >> (2 * i) & 3u) << (2 * pin(0, i));
    return uint16_t(out);
}

int setTrst(int level)
{
    uint16_t &shadow = card().ports12;
    // The shadow changes even if the write fails.
    shadow = level ? uint16_t(shadow | pinBit(0, kTrst)) : uint16_t(shadow & ~pinBit(0, kTrst));
    if (writePorts12(shadow) != 0)
        return -3;
    // Level 0 also sets the tracked TAP state to 0.
    if (level == 0)
        lib().tapState = 0;
    return 0;
}

int tapConnect(int connect)
{
    // Writes the saved enable masks into registers 0 and 2, or zeros.
    if (writeRegister(0, connect ? card().enable1 : 0) != 0)
        return -3;
    return writeRegister(2, connect ? card().enable3 : 0);
}

int disconnect()
{
    // The masks stay saved, so a later tapConnect(1) brings the same enables back.
    if (writeRegister(0, 0) != 0)
        return -3;
    return writeRegister(2, 0);
}

int configureIo(int line, int value)
{
    if (line < 0 || line > 7) {
        showMessage("ERROR", "Invalid IO number specified");
        return -100;
    }
    if (line == 0)
        lib().clearPending = true;
    const bool port1 = line < 3;
    const uint16_t bit = port1 ? pinBit(0, kFirstIo + line) : pinBit(2, line);
    const int enableReg = port1 ? 0 : 2;
    const int driveReg = port1 ? 4 : 6;
    CardState &c = card();
    uint16_t &enableMask = port1 ? c.enable1 : c.enable3;
    const auto set = [bit](uint16_t v, bool on) { return uint16_t(on ? v | bit : v & ~bit); };
    // Any nonzero value enables the pin; only value 2 also sets its bit in the drive register, and
    // other values clear it.
    enableMask = set(enableMask, value != 0);
    if (writeRegister(enableReg, set(c.regs[size_t(enableReg)], value != 0)) != 0)
        return -3;
    return writeRegister(driveReg, set(c.regs[size_t(driveReg)], value == 2));
}

int setIo(int value)
{
    uint16_t &shadow = card().ports12;
    for (int i = 0; i < 3; ++i)
        shadow = value >> i & 1 ? uint16_t(shadow | pinBit(0, kFirstIo + i))
                                : uint16_t(shadow & ~pinBit(0, kFirstIo + i));
    return writePorts12(shadow);
}

int readIo(uint8_t *out)
{
    if (!out)
        return -100;
    uint8_t inputs = 0;
    if (readControl(12, inputs) != 0)
        return -3;
    // Maps each line's pin bit in control 12 back to bit i of the result.
    uint8_t v = 0;
    for (int i = 0; i < 3; ++i)
        if (inputs & pinBit(0, kFirstIo + i))
            v |= uint8_t(1 << i);
    *out = v;
    return 0;
}

int configurePorts(bool measuring)
{
    CardState &c = card();
    // Measuring enables only 0x8000 in register 0's mask; otherwise it enables the pins of signals
    // 0, 1, 3 and 4 (27).
    c.enable1 = measuring ? 0x8000 : spread(27);
    const uint16_t r = remap(2);
    uint16_t values[25];
    for (int reg = 0; reg < 25; ++reg)
        values[reg] = c.regs[size_t(reg)];
    values[8] = spread(255);
    values[12] = values[16] = r;
    values[20] = spreadPairs(840);
    values[24] = 4096;
    // Writes only the even registers 4 to 24, eleven writes in all; the other entries keep their
    // shadow values.
    for (int reg = 4; reg <= 24; reg += 2)
        if (writeRegister(reg, values[reg]) != 0)
            return -3;
    // Marks port 1 active and sets its pins for signals 0, 5, 6 and 7 (225) high, under the same
    // mask.
    c.active |= 1;
    const uint16_t v = spread(225);
    return setPR(1, v, v);
}

int setPR(int port, int mask, int value)
{
    if (port < 1 || port > 4)
        return invalidPort();
    CardState &c = card();
    uint16_t &shadow = port <= 2 ? c.ports12 : c.ports34;
    // Odd ports use the low byte of their shadow and even ports the high byte. Port 2 with mask
    // 0x0F and value 0x05 sets bits 8-11 to 0101 and keeps the rest.
    const int shift = port % 2 ? 0 : 8;
    const uint16_t m = uint16_t((mask & 0xFF) << shift);
    shadow = uint16_t((((value & 0xFF) << shift) & m) | (shadow & ~m));
    return port <= 2 ? writePorts12(shadow) : writePorts34(shadow);
}

int readPR(int port, uint8_t *out)
{
    // out is preset to 255, so an invalid port still leaves a defined value.
    if (out)
        *out = 255;
    if (port < 1 || port > 4)
        return invalidPort();
    if (!out)
        return -3;
    // Ports 1-4 read controls 12-15.
    return readControl(uint8_t(11 + port), *out);
}

int setLoopBackTestRouting(unsigned routing)
{
    CardState &c = card();
    // Starts from zeroed shadows; the result of the first failing write is returned.
    c.regs.fill(0);
    c.ports12 = c.ports34 = 0;
    int rc = 0;
    const auto write = [&rc](int reg, uint16_t v) { return (rc = writeRegister(reg, v)) == 0; };
    for (int reg : {0, 2, 4, 6})
        if (!write(reg, 0))
            return rc;
    // Routing 2 leaves registers 8 and 10 at 0; any other routing sets them to 255.
    for (int reg : {8, 10})
        if (!write(reg, routing == 2 ? 0 : 255))
            return rc;
    for (int reg = 12; reg <= 24; reg += 2)
        if (!write(reg, 0))
            return rc;
    if (!write(0, 255))
        return rc;
    // The result of this last write is returned as it is.
    write(2, 255);
    return rc;
}

} // namespace kestre::gen2
