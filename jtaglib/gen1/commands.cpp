/*
 * Carries the gen1 command set over bulk transfers. A command is built in the shared command
 * buffer, sent on the command endpoint and answered on the reply endpoint, and the result of each
 * transfer is kept in lastResult. exchange treats any reply whose first byte is not 1 as a
 * failure. Most public calls go through lockedExchange, which takes the tavrin lock, checks the
 * device and closes it on failure. reset, disconnect and the clock code take the lock themselves,
 * while getBoardStatus, setBoardCmd, chooseTap and the register calls take no lock.
 */
#include "device/libstate.h"
#include "device/transfers.h"
#include "gen1/gen1.h"

#include <cstdio>
#include <cstring>

namespace kestre::gen1 {

int sendCommand(uint32_t n)
{
    LibState &s = lib();
    // An oversize length fails with -3 before any transfer, and that -3 is also stored as
    // lastResult.
    if (n > kCommandBufferSize)
        return s.lastResult = -3;
    return s.lastResult = bulkOut(s.device.get(), n, s.commandBuffer(), kEpCommand);
}

int readReply(uint32_t n, int endpoint)
{
    LibState &s = lib();
    if (n > kReplyBufferSize)
        return s.lastResult = -3;
    s.lastResult = bulkIn(s.device.get(), n, s.reply.data(), endpoint);
    // Only replies on the reply endpoint update lastStatus and lastValue; bytes missing from a
    // short reply count as 0.
    if (endpoint == kEpReply) {
        s.lastStatus = n > 0 ? s.reply[0] : 0;
        s.lastValue = n > 1 ? s.reply[1] : 0;
    }
    return s.lastResult;
}

// Writes only the first four bytes of the command buffer.
void buildCommand(uint8_t code, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint8_t *c = lib().commandBuffer();
    c[0] = code;
    c[1] = b1;
    c[2] = b2;
    c[3] = b3;
}

int exchange(uint32_t n, uint32_t replyLength)
{
    // The send and the read must both succeed and the reply's first byte must be 1; every failure
    // maps to -3.
    if (sendCommand(n) != 0 || readReply(replyLength) != 0)
        return -3;
    return lib().reply[0] == 1 ? 0 : -3;
}

bool takeLock()
{
    return lib().tavrin.take();
}

void releaseLock()
{
    lib().tavrin.release();
}

void closeDevice()
{
    deviceUnCheck();
}

// Closes the device before releasing the lock, and returns -3 so callers can return it directly.
int failLocked()
{
    closeDevice();
    releaseLock();
    return -3;
}

int lockedExchange(uint32_t n, uint32_t replyLength)
{
    // The command was built before the check, and an open sequence uses the same buffer.
    uint8_t saved[64];
    // A command longer than the 64-byte saved copy is refused with -3.
    if (n > sizeof saved)
        return -3;
    std::memcpy(saved, lib().commandBuffer(), n);
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0) {
        closeDevice();
        releaseLock();
        return -3;
    }
    std::memcpy(lib().commandBuffer(), saved, n);
    const int rc = exchange(n, replyLength);
    releaseLock();
    // On an exchange failure the lock is released first, then the device is closed.
    if (rc != 0)
        closeDevice();
    return rc;
}

// Works like sendCommand but uses the stream endpoint that repeated-vector batches go to.
int sendStream(uint32_t n)
{
    LibState &s = lib();
    if (n > kCommandBufferSize)
        return s.lastResult = -3;
    return s.lastResult = bulkOut(s.device.get(), n, s.commandBuffer(), kEpStream);
}

int reset(int millivolts)
{
    LibState &s = lib();
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0) {
        closeDevice();
        releaseLock();
        return -3;
    }
    buildCommand(11);
    const int rc = exchange(4);
    releaseLock();
    if (rc != 0) {
        closeDevice();
        return -3;
    }
    // The hardware revision is the reply's second byte shifted right by two; for example, 0x0C
    // gives rev 3.
    std::snprintf(s.tavrinInfo, sizeof s.tavrinInfo, "Tavrin Tapwell v%s, rev %d hardware", "2.00",
                  s.reply[1] >> 2);
    // After the reset, the voltage is set and the clock goes to 1000 kHz in mode 0; if either step
    // fails, reset fails.
    if (setVoltage(millivolts) != 0)
        return -3;
    return setScanClk(1000, 0);
}

int tmsReset()
{
    // The return value of tapConnect is ignored and lastResult decides; the TAP then moves to
    // state 0, Test-Logic-Reset.
    tapConnect(1);
    if (lib().lastResult != 0)
        return -3;
    return moveToState(0);
}

int setTrst(int level)
{
    buildCommand(1, uint8_t(level));
    const int rc = lockedExchange(4);
    // Only a successful drive of the line to 0 resets the tracked TAP state to 0.
    if (rc == 0 && level == 0)
        lib().tapState = 0;
    return rc;
}

int configureIo(int line, int value)
{
    if (line == 0)
        lib().clearPending = true;
    buildCommand(2, uint8_t(line), uint8_t(value));
    return lockedExchange(4);
}

int setIo(int value)
{
    buildCommand(4, uint8_t(value));
    return lockedExchange(4);
}

int readIo(uint8_t *out)
{
    if (!out)
        return -3;
    buildCommand(3);
    const int rc = lockedExchange(4);
    // Keeps the top three bits of the reply's second byte; for example, 0xE0 gives 7.
    if (rc == 0)
        *out = uint8_t(lib().reply[1] >> 5);
    return rc;
}

int setVoltage(int millivolts)
{
    // Example: 3300 mV gives 2050 * 256 / 3300 = 159 (0x9F), sent as 0x09 in byte 3 and 0xF0 in
    // byte 4; 1250 mV or less gives code 0.
    const int mv = millivolts < 1250 ? 1250 : millivolts > 3300 ? 3300 : millivolts;
    const uint8_t code = uint8_t((mv - 1250) * 256 / 3300);
    uint8_t *c = lib().commandBuffer();
    c[0] = 8;
    c[1] = 3;
    c[2] = 24;
    c[3] = uint8_t(code >> 4);
    c[4] = uint8_t(code << 4);
    return lockedExchange(5);
}

int tapConnect(int connect)
{
    buildCommand(21, connect ? 0 : 1);
    return lockedExchange(4);
}

int disconnect()
{
    LibState &s = lib();
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0) {
        closeDevice();
        releaseLock();
        return -3;
    }
    buildCommand(15);
    if (sendCommand(4) != 0) {
        releaseLock();
        return -3;
    }
    // The result of this read is not checked here; the return value uses lastResult and lastStatus
    // as the last transfer before unlocking left them.
    readReply(2);
    if (s.loaderInUse) {
        // Register 15 counts the programs using a DRN-2000 controller.
        uint8_t users = 0;
        testRRegister(15, &users);
        // With fewer than two users, command 22 is sent; otherwise the count drops by one (3
        // becomes 2). If the register read sends nothing, users stays 0.
        if (users < 2) {
            lib().commandBuffer()[0] = 22;
            sendCommand(1);
        } else {
            users = uint8_t(users - 1);
            testWRRegister(15, &users);
        }
    }
    deviceUnCheck();
    releaseLock();
    return s.lastResult == 0 && s.lastStatus == 1 ? 0 : -3;
}

int getBoardStatus(uint8_t *out)
{
    if (!out)
        return -3;
    buildCommand(3);
    LibState &s = lib();
    // Returns the raw transfer result rather than -3 when a transfer fails.
    if (sendCommand(4) != 0)
        return s.lastResult;
    if (readReply(2) != 0)
        return s.lastResult;
    if (s.reply[0] != 1)
        return -3;
    *out = s.reply[1];
    return 0;
}

int setBoardCmd(int selector, int value)
{
    buildCommand(13, uint8_t(selector), uint8_t(value));
    return exchange(4);
}

int chooseTap(int tap)
{
    LibState &s = lib();
    // Command 17 is sent only when switching between port 0 and port 64, and its send result is
    // ignored; board command 192 carries the new tap every time.
    if (s.tapPort == 0 && tap == 64) {
        buildCommand(17, 1);
        sendCommand(4);
    } else if (s.tapPort == 64 && tap == 0) {
        buildCommand(17, 0);
        sendCommand(4);
    }
    s.tapPort = tap;
    return setBoardCmd(192, tap);
}

int testRRegister(int reg, uint8_t *out)
{
    if (!out)
        return -3;
    uint8_t *c = lib().commandBuffer();
    c[0] = 35;
    c[1] = uint8_t(reg);
    if (sendCommand(2) != 0)
        return lib().lastResult;
    // *out is set from the reply buffer whatever readReply returned; the return value tells
    // whether the byte is fresh.
    const int rc = readReply(2);
    *out = lib().reply[1];
    return rc;
}

int testWRRegister(int reg, uint8_t *value)
{
    if (!value)
        return -3;
    uint8_t *c = lib().commandBuffer();
    c[0] = 34;
    c[1] = uint8_t(reg);
    c[2] = *value;
    if (sendCommand(3) != 0)
        return lib().lastResult;
    // The byte in the reply is written back into *value.
    const int rc = readReply(2);
    *value = lib().reply[1];
    return rc;
}

} // namespace kestre::gen1
