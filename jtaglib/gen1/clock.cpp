/*
 * Sets the gen1 scan clock by writing an 18-byte clock block, kept in LibState, to the controller
 * and reading it back to check it. fillClockBlock fills the block from one of two built-in tables
 * of 12-byte entries, indexed by frequency, and writeClockBlock sends the block and verifies it.
 * setScanClk clamps the frequency, writes the block before and after the refill, then sends the
 * clock mode command. The tavrin lock is held from the start of setScanClk until the mode command
 * is answered, and each failure in between goes through failLocked.
 */
#include "device/libstate.h"
#include "device/report.h"
#include "gen1/gen1.h"
#include "loaders/loaders.h"

#include <cstring>

namespace kestre::gen1 {

namespace {

uint32_t entryWord(const loaders::Blob &table, uint32_t index, int word)
{
    // An entry is three little-endian 32-bit words; the caller has already checked that the entry
    // lies inside the table.
    const uint8_t *p = table.data + 12 * index + 4 * word;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

bool writeClockBlock(uint8_t writeCode, uint8_t readCode, int (*exchangeWith)(uint32_t n, uint32_t replyLength))
{
    LibState &s = lib();
    uint8_t *c = s.commandBuffer();
    c[0] = writeCode;
    // Byte 1 carries the block length of 18, so with the two header bytes the command is 20 bytes
    // long.
    c[1] = 18;
    std::memcpy(c + 2, s.clockBlock.data(), 18);
    if (exchangeWith(20, 2) != 0)
        return false;
    // The read request reuses the buffer after zeroing it and expects 20 bytes back: status,
    // length, then the block.
    std::memset(c, 0, 20);
    c[0] = readCode;
    c[1] = 18;
    c[2] = 0xB0;
    if (exchangeWith(20, 20) != 0)
        return false;
    // Succeeds only when the read-back matches the written block byte for byte.
    return std::memcmp(s.reply.data() + 2, s.clockBlock.data(), 18) == 0;
}

bool fillClockBlock(int kHz, bool fastClock)
{
    LibState &s = lib();
    // Example: 2500 kHz uses the MHz table at index 2 + 130 = 132, since it is below 15000 with
    // remainder 500; 16500 kHz uses index 16, dropping the half step; 300 kHz uses the 50 kHz
    // table at index 6. With fastClock, 500 kHz uses MHz index 130.
    const bool mhzTable = kHz >= 1000 || fastClock;
    uint32_t index;
    loaders::Blob table;
    if (mhzTable) {
        index = uint32_t(kHz / 1000);
        if (kHz < 15000 && kHz % 1000 >= 500)
            index += 130;
        table = loaders::builtin(loaders::Item::ClockMhz);
    } else {
        index = uint32_t(kHz / 50);
        table = loaders::builtin(loaders::Item::Clock50k);
    }
    // A missing table also fails, so an out-of-range index returns false instead of reading past
    // the end.
    if (!table.data || 12 * (index + 1) > table.size)
        return false;
    const uint32_t w0 = entryWord(table, index, 0);
    const uint32_t w1 = entryWord(table, index, 1);
    const uint32_t w2 = entryWord(table, index, 2);
    // Each word's low byte is stored twice, so bytes 2 to 4 and bytes 5 to 7 hold the same values.
    s.clockBlock[2] = s.clockBlock[5] = uint8_t(w0);
    s.clockBlock[3] = s.clockBlock[6] = uint8_t(w1);
    s.clockBlock[4] = s.clockBlock[7] = uint8_t(0x40 | (w1 >> 8 & 0x03) | (w2 >> 8 & 0xFF) | (w2 >> 16 & 0xFF));
    s.clockBlock[14] = uint8_t(w2 & 0x0F);
    return true;
}

int setScanClk(int kHz, int mode)
{
    LibState &s = lib();
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();
    // Clamped to 50 to 130000 kHz; for example, 200000 becomes 130000 and 10 becomes 50.
    const int f = kHz > 129999 ? 130000 : kHz < 50 ? 50 : kHz;
    // Byte 17 is 15 for the write before the refill and the first write after it, and 12 for the
    // last write.
    s.clockBlock[17] = 15;
    if (!writeClockBlock(8, 10, exchange))
        return failLocked();

    if (!fillClockBlock(f, s.fastClock))
        return failLocked();
    s.clockBlock[17] = 15;
    if (!writeClockBlock(8, 10, exchange))
        return failLocked();
    s.clockBlock[17] = 12;
    if (!writeClockBlock(8, 10, exchange))
        return failLocked();

    int clockMode = mode;
    // Mode 255 picks the mode from the clamped frequency: up to 10000 kHz gives 0, up to 28000
    // gives 40, up to 50000 gives 8, up to 70000 gives 48, and above that 16.
    if (mode == 255)
        clockMode = f <= 10000 ? 0 : f <= 28000 ? 40 : f <= 50000 ? 8 : f <= 70000 ? 48 : 16;
    // Without fastClock the mode is halved (40 becomes 20), and below 1000 kHz 0xA0 is added, so
    // mode 0 at 500 kHz is sent as 0xA0.
    if (!s.fastClock) {
        clockMode /= 2;
        if (f < 1000)
            clockMode |= 0xA0;
    }
    s.clearPending = true;
    buildCommand(12, uint8_t(clockMode));
    if (exchange(4) != 0)
        return failLocked();
    // The lock is released before the reply's second byte is checked; a value below 30 shows the
    // message and returns -3 even though the exchange succeeded.
    releaseLock();
    if (s.reply[1] >= 30)
        return 0;
    showMessage("Incompatible device driver detected",
                "Old device driver for Tavrin is detected.\nPlease, make sure that you have the latest device "
                "driver.\nIf you just updated the application, unplug the controller\nand plug it back in, and "
                "then restart the application\nbefore trying again.");
    return -3;
}

} // namespace kestre::gen1
