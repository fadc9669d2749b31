/*
 * Talks to the card over its endpoints: sendCommand and readReply move the shared command and
 * reply buffers and record lastResult, and exchange pairs them and wants status byte 1. Every
 * operation is bracketed by the lock: begin takes it and runs deviceCheck, releaseLock ends a good
 * path, and failLocked also drops the open device so the next begin reopens it. deviceCheck opens
 * the card or pipe mode, loads the FPGA when the card reports none or an image is given, reads the
 * firmware version and zeroes the register shadows. Register, port, DAC, ADC and clock writes
 * build on this, and reset runs them in order.
 */
#include "device/libstate.h"
#include "device/transfers.h"
#include "gen1/gen1.h"
#include "gen2/gen2.h"
#include "loaders/loaders.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace kestre::gen2 {

int sendCommand(uint32_t n)
{
    LibState &s = lib();
    // An oversized request fails with -3 before any transfer, and that -3 is also kept in
    // lastResult.
    if (n > kCommandBufferSize)
        return s.lastResult = -3;
    return s.lastResult = cardOut(n, s.commandBuffer(), kEpCommand);
}

int readReply(uint32_t n, int endpoint)
{
    LibState &s = lib();
    if (n > kReplyBufferSize)
        return s.lastResult = -3;
    s.lastResult = cardIn(n, s.reply.data(), endpoint);
    // Only replies on the reply endpoint update lastStatus and lastValue; a 0-byte read sets both
    // to 0, and TDO reads leave them alone.
    if (endpoint == kEpReply) {
        s.lastStatus = n > 0 ? s.reply[0] : 0;
        s.lastValue = n > 1 ? s.reply[1] : 0;
    }
    return s.lastResult;
}

int exchange(uint32_t n, uint32_t replyLength)
{
    // A failed transfer and a status byte other than 1 both give -3; lastResult keeps only the
    // transfer's own result.
    if (sendCommand(n) != 0 || readReply(replyLength) != 0)
        return -3;
    return lib().reply[0] == 1 ? 0 : -3;
}

int sendWords(const uint16_t *words, uint32_t n)
{
    LibState &s = lib();
    if (2 * n > kCommandBufferSize)
        return s.lastResult = -3;
    uint8_t *c = s.commandBuffer();
    // Each word goes low byte first, so {0x1234} is sent as 0x34, 0x12 on the stream endpoint, and
    // no reply is read.
    for (uint32_t i = 0; i < n; ++i) {
        c[2 * i] = uint8_t(words[i]);
        c[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return s.lastResult = cardOut(2 * n, c, kEpStream);
}

bool takeLock()
{
    return lib().kestreLock.take();
}

void releaseLock()
{
    lib().kestreLock.release();
}

// Always returns -3, so callers can return it directly; dropping the device makes the next
// deviceCheck open it again.
int failLocked()
{
    deviceUnCheck();
    releaseLock();
    return -3;
}

// On false the lock is no longer held, so callers just return.
bool begin()
{
    if (!takeLock())
        return false;
    if (deviceCheck() != 0) {
        failLocked();
        return false;
    }
    return true;
}

// Clears the checked flag, the opened device and the pipes; it always returns 1.
int deviceUnCheck()
{
    LibState &s = lib();
    s.deviceChecked = false;
    s.device.reset();
    s.pipes.reset();
    s.usbVersion = 0;
    return 1;
}

void defaultPinMap()
{
    LibState &s = lib();
    // Sets an identity map for every port: signal i on pin i.
    for (auto &port : s.card.pinMap)
        for (uint8_t i = 0; i < 8; ++i)
            port[i] = i;
}

namespace {

// With loadFailed set, every later deviceCheck returns -3 at once without trying to open anything.
int failOpen(bool loadFailed = false)
{
    if (loadFailed)
        lib().loadFailed = true;
    deviceUnCheck();
    return -3;
}

} // namespace

int deviceCheck(const uint8_t *fpgaImage, uint32_t fpgaLength)
{
    LibState &s = lib();
    // When the device is already checked nothing is sent, so a card that went away shows up only
    // when a later transfer fails and failLocked clears the flag.
    if (s.deviceChecked)
        return 0;
    if (s.loadFailed)
        return -3;
    // The card interface is tried first, and pipe mode only if it will not open.
    if (auto card = openInterface(kKestreCard))
        s.device = std::move(card);
    else if (!openPipeMode())
        return failOpen();
    gen1::buildCommand(19);
    if (sendCommand(4) != 0 || readReply(2) != 0)
        return failOpen();
    // A value byte of 0 from command 19 means no FPGA image is running; a caller's image is loaded
    // even when one is.
    if (s.reply[1] == 0 || fpgaImage) {
        const loaders::Blob builtin = loaders::builtin(loaders::Item::FpgaCard);
        const uint8_t *data = fpgaImage ? fpgaImage : builtin.data;
        const uint32_t length = fpgaImage ? fpgaLength : builtin.size;
        if (!loaders::loadFpga(data, length, sendCommand, readReply))
            return failOpen(true);
    }
    gen1::buildCommand(12);
    if (sendCommand(4) != 0 || readReply(2) != 0)
        return failOpen(true);
    // Splits the version byte by nibble, so 0x23 prints as "2.03".
    std::snprintf(s.card.firmware, sizeof s.card.firmware, "%d.%02d", s.reply[1] >> 4, s.reply[1] & 0x0F);
    s.deviceChecked = true;
    // Shadows start at zero after each open, and lastMillivolts of -1 makes the next setVoltage
    // count as rising.
    s.card.regs.fill(0);
    s.card.ports12 = s.card.ports34 = 0;
    s.card.lastMillivolts = -1;
    return 0;
}

int writeControl(uint8_t reg, uint8_t value)
{
    if (!begin())
        return -3;
    gen1::buildCommand(34, reg, value);
    const int rc = exchange(3);
    // On success the comma expression releases the lock and yields 0.
    return rc != 0 ? failLocked() : (releaseLock(), 0);
}

int readControl(uint8_t reg, uint8_t &value)
{
    if (!begin())
        return -3;
    gen1::buildCommand(35, reg);
    if (exchange(2) != 0)
        return failLocked();
    // value is written only on success.
    value = lib().reply[1];
    releaseLock();
    return 0;
}

namespace {

// Sends header and value as two stream words; no reply is read.
int writePacket(uint16_t header, uint16_t value)
{
    if (!begin())
        return -3;
    const uint16_t words[2] = {header, value};
    return sendWords(words, 2) != 0 ? failLocked() : (releaseLock(), 0);
}

// A configuration-bus write (command 49, 50 or 51) of n bytes.
int busWrite(uint8_t command, std::initializer_list<uint8_t> bytes, uint32_t replyLength = 2)
{
    // Lays out the command byte, the byte count, then the bytes; the reply length defaults to 2,
    // and readADC asks for 4.
    uint8_t *c = lib().commandBuffer();
    c[0] = command;
    c[1] = uint8_t(bytes.size());
    std::memcpy(c + 2, bytes.begin(), bytes.size());
    return exchange(uint32_t(2 + bytes.size()), replyLength);
}

} // namespace

int writeRegister(int reg, uint16_t value)
{
    // The shadow takes the value before the write, even if the write then fails.
    lib().card.regs[size_t(reg)] = value;
    return writePacket(uint16_t(kOpRegister | reg), value);
}

int writePorts12(uint16_t value)
{
    return writePacket(kOpPorts12, value);
}

int writePorts34(uint16_t value)
{
    return writePacket(kOpPorts34, value);
}

int setVoltage(int millivolts)
{
    LibState &s = lib();
    // Clamps the target to 1250-3300 mV and scales it as (target - 1250) * 256 / 3300, so 1800 mV
    // gives 42 and 3300 mV gives 159.
    const int target = millivolts < 1250 ? 1250 : millivolts > 3300 ? 3300 : millivolts;
    const uint8_t targetCode = uint8_t((target - 1250) * 256 / 3300);
    // The threshold DAC gets half the request, clamped to 0-3299; 1800 mV gives 900 and code 69.
    int threshold = millivolts / 2;
    threshold = threshold > 3299 ? 3299 : threshold < 0 ? 0 : threshold;
    const uint8_t thresholdCode = uint8_t(threshold * 256 / 3300);
    if (!begin())
        return -3;
    // Rising, the threshold goes first; falling, the target, so that the two never cross. An
    // open forgets the last voltage, so this is read after the device check.
    const bool rising = millivolts > s.card.lastMillivolts;
    // Each DAC write sends 24, then the 8-bit code split across two bytes, high nibble first and
    // the low nibble left-aligned; code 159 (0x9F) goes as 0x09, 0xF0.
    const auto targetDac = [&] { return busWrite(50, {24, uint8_t(targetCode >> 4), uint8_t(targetCode << 4)}); };
    const auto thresholdDac = [&] {
        return busWrite(51, {24, uint8_t(thresholdCode >> 4), uint8_t(thresholdCode << 4)});
    };
    // In the rising order, a failed threshold write skips the target write.
    const int rc = rising ? (thresholdDac() != 0 ? -3 : targetDac()) : targetDac();
    if (rc != 0)
        return failLocked();
    s.card.lastMillivolts = millivolts; // the target DAC holds it now
    // When falling, the threshold write follows only after the target has moved down.
    if (!rising && thresholdDac() != 0)
        return failLocked();
    releaseLock();
    return 0;
}

int readADC(unsigned channel, int switchArg)
{
    // Control 6 is set under its own lock before begin takes the lock again, and it is cleared the
    // same way at the end. Failures return -1, not -3, which no byte reading can equal.
    if (writeControl(6, uint8_t(switchArg)) != 0 || !begin())
        return -1;
    // Command 49 selects the channel, which is doubled into the third byte; command 55 then reads
    // back 4 bytes.
    if (busWrite(49, {0xCA, 0xD0, uint8_t(0x61 | (2 * channel))}) != 0 || busWrite(55, {0xCA, 0}, 4) != 0) {
        failLocked();
        return -1;
    }
    const int value = lib().reply[3]; // status, value, then the two converter bytes
    releaseLock();
    return writeControl(6, 0) == 0 ? value : -1;
}

int setScanClk(int kHz, int mode)
{
    LibState &s = lib();
    // Clamps the clock to 50-130000 kHz.
    const int f = kHz > 129999 ? 130000 : kHz < 50 ? 50 : kHz;
    if (!begin())
        return -3;
    const auto writeClockBlock = [] { return gen1::writeClockBlock(49, 52, exchange); };
    // Byte 17 of the clock block is 15 for the write of the old block and for the write of the
    // newly filled one, then 12 for a last write.
    s.clockBlock[17] = 15;
    if (!writeClockBlock() || !gen1::fillClockBlock(f, false))
        return failLocked();
    s.clockBlock[17] = 15;
    if (!writeClockBlock())
        return failLocked();
    s.clockBlock[17] = 12;
    if (!writeClockBlock())
        return failLocked();
    // Releases the lock before the control writes, since each writeControl takes it itself.
    releaseLock();

    int clockMode;
    // Mode 255 picks a value by frequency band, so 20000 kHz gives 20 and 60000 kHz gives 8; any
    // other mode is halved.
    if (mode == 255)
        clockMode = f <= 7500 ? 0 : f <= 23500 ? 20 : f <= 41000 ? 4 : f <= 58000 ? 24 : 8;
    else
        clockMode = mode / 2;
    // Below 1000 kHz, 0xA0 is ORed in on top of either choice.
    if (f < 1000)
        clockMode |= 0xA0;
    // Control 1 is set to 17 for about a millisecond and back to 0 before the mode goes to control
    // 4.
    if (writeControl(1, 17) != 0)
        return -3;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (writeControl(1, 0) != 0 || writeControl(4, uint8_t(clockMode)) != 0)
        return -3;
    s.clearPending = true;
    s.card.lastKHz = f;
    return 0;
}

int reset(int millivolts)
{
    LibState &s = lib();
    uint8_t hardware = 0;
    // Control 0's bits above the lowest two are shown as the hardware revision.
    if (readControl(0, hardware) != 0)
        return -3;
    tapConnect(0);
    std::snprintf(s.kestreInfo, sizeof s.kestreInfo, "Kestre Tapwell v%s, firmware v%s, rev %d hardware.", "2.00",
                  s.card.firmware, hardware >> 2);
    int mv = millivolts;
    // A millivolts of 0 asks for a measurement: ADC channel 6 times 16, so a reading of 112 gives
    // 1792 mV, and configurePorts is told it is measuring.
    if (mv == 0) {
        const int reading = readADC(6, 0);
        if (reading < 0)
            return -3;
        mv = reading * 16;
    }
    if (configurePorts(millivolts == 0) != 0 || setVoltage(mv) != 0)
        return -3;
    // Every reset ends at 1000 kHz with mode 0.
    return setScanClk(1000, 0);
}

} // namespace kestre::gen2
