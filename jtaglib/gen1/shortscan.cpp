// Short-scan lists kept by the controller (slots written with command 33, replayed by a header
// word) and the pump-discrete data phases of commands 23, 25 and 32.
#include "device/libstate.h"
#include "device/report.h"
#include "gen1/gen1.h"
#include "gen1/taptables.h"

#include <cstring>

namespace kestre::gen1 {

namespace {

// Flag on the slot written last by scanMultipleShortSetup, above the 21 bits that slotValue packs.
constexpr uint32_t kSlotFinal = 1u << 21;
// Flag on a slot that carries only TMS clocks; it marks the first half of a run split for being
// longer than 8 clocks.
constexpr uint32_t kSlotTmsOnly = 1u << 22;
constexpr uint32_t kPumpPiece = 1024;

// Packs a slot with TMS bits in bits 0-7, scan length minus one in bits 8-15 and TMS clocks minus
// one in bits 18-20, so a slot holds 1 to 8 clocks. For example, 5 clocks of bits 0x06 with 32
// scan bits give 0x06 | 31 << 8 | 4 << 18 = 0x101F06; a scanBits of 0 leaves the length field at
// 0.
uint32_t slotValue(tap::Tms tms, uint32_t scanBits)
{
    return tms.bits | (scanBits > 0 ? (scanBits - 1) & 0xFF : 0) << 8 | uint32_t((tms.clocks - 1) & 7) << 18;
}

// Only warns; the slot is still written with the short run.
void warnShort(int clocks)
{
    if (clocks < 4)
        showMessage("ERROR", "TMS preamble is too short");
}

// Command 23 or 32 with the packet count, then the data in pieces of 1024 bytes on endpoint 1
// and the reply after the last piece.
int pumpDiscretes(uint8_t code, unsigned bytes, const uint8_t *data)
{
    // Counts packets of 64 bytes, rounded up, so 100 bytes make 2 and 2500 make 40; the count goes
    // in two bytes, hence the 0xFFFF limit.
    const unsigned packets = (bytes + 63) / 64;
    if (bytes == 0 || !data || packets > 0xFFFF)
        return -3;
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();
    buildCommand(code, uint8_t(packets), uint8_t(packets >> 8));
    if (exchange(3, 3) != 0)
        return failLocked();
    // Sends the data through the command buffer in pieces of at most 1024 bytes; 2500 bytes go as
    // 1024, 1024 and 452.
    for (unsigned sent = 0; sent < bytes;) {
        const unsigned piece = bytes - sent < kPumpPiece ? bytes - sent : kPumpPiece;
        std::memcpy(lib().commandBuffer(), data + sent, piece);
        if (sendCommand(piece) != 0)
            return failLocked();
        sent += piece;
    }
    // Only one reply comes, after the last piece, and its status byte must be 1.
    if (readReply(2) != 0 || lib().reply[0] != 1)
        return failLocked();
    releaseLock();
    return 0;
}

} // namespace

// Sends command 33 with the low 24 bits of value little-endian in bytes 1-3 and the slot number in
// byte 4; higher bits of either are dropped.
int ssWriteCtrl(int slot, int value)
{
    uint8_t *c = lib().commandBuffer();
    c[0] = 33;
    c[1] = uint8_t(value);
    c[2] = uint8_t(value >> 8);
    c[3] = uint8_t(value >> 16);
    c[4] = uint8_t(slot);
    return exchange(5);
}

int scanMultipleShortSetup(int count, const int *types, const unsigned *bits)
{
    LibState &s = lib();
    if (count <= 0 || !types || !bits)
        return -3;
    // Each item needs 4 to 255 bits, no bit 30 in its type and a type other than the continue
    // type. All items are checked before the lock is taken, so a bad list writes nothing.
    for (int i = 0; i < count; ++i) {
        const uint32_t type = uint32_t(types[i]);
        if (bits[i] < 4 || bits[i] > 255 || (type & (1u << 30)) || (type & 0xFFFF) == tap::kContinueType)
            return -3;
    }
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();
    // Stores the TDI/TDO words per repetition of each item, with bits rounded up to 16-bit words
    // (20 bits take 2). scanMultipleShortScan sums these to size its transfer.
    s.shortScanWords.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        s.shortScanWords[size_t(i)] = (bits[i] + 15) / 16;

    int slot = 0;
    // Numbers slots from 0 in the order written: one per item, one more for each split run, and a
    // final one.
    auto write = [&](uint32_t value) { return ssWriteCtrl(slot++, int(value)) == 0; };
    // Returns the item's postamble and moves the tracked TAP state to where that scan leaves it,
    // so the next preamble starts from there; types above 20 use the entry of type 0.
    auto postamble = [&](int type) {
        const tap::ScanType &t = tap::kScanTypes[type <= 20 ? type : 0];
        if (t.after >= 0)
            s.tapState = t.after;
        return t.post;
    };

    const int first = types[0] & 0xFFFF;
    const tap::Tms pre = tap::preamble(first, s.tapState);
    warnShort(pre.clocks);
    if (!write(slotValue(pre, bits[0])))
        return failLocked();
    for (int i = 1; i < count; ++i) {
        const tap::Tms post = postamble(types[i - 1] & 0xFFFF);
        const tap::Tms next = tap::preamble(types[i] & 0xFFFF, s.tapState);
        const int clocks = post.clocks + next.clocks;
        // Joins the previous postamble and the next preamble into one run, with the preamble's
        // bits above the postamble's.
        const uint32_t joined = post.bits | uint32_t(next.bits) << post.clocks;
        // More than 8 clocks do not fit a slot's 3-bit count, so the run is split in halves. For
        // example, 11 clocks give a TMS-only slot with the low 5 bits and a scan slot with the
        // other 6.
        if (clocks > 8) {
            const int n = clocks / 2;
            const tap::Tms head{uint8_t(n), uint8_t(joined & ((1u << n) - 1))};
            const tap::Tms tail{uint8_t(clocks - n), uint8_t(joined >> n)};
            if (!write(slotValue(head, 0) | kSlotTmsOnly) || !write(slotValue(tail, bits[i])))
                return failLocked();
        } else {
            warnShort(clocks);
            if (!write(slotValue({uint8_t(clocks), uint8_t(joined)}, bits[i])))
                return failLocked();
        }
    }
    // The final slot carries only the last item's postamble.
    const tap::Tms last = postamble(types[count - 1] & 0xFFFF);
    warnShort(last.clocks);
    if (!write(slotValue(last, 0) | kSlotFinal))
        return failLocked();
    releaseLock();
    return 0;
}

int scanMultipleShortScan(int repetitions, const uint16_t *tdi, uint16_t *tdo)
{
    LibState &s = lib();
    // Needs a list from scanMultipleShortSetup; repetitions minus one must fit the 13 low bits of
    // the header.
    if (repetitions <= 0 || repetitions >= 8192 || !tdi || s.shortScanWords.empty())
        return -3;
    uint32_t perRepetition = 0;
    for (uint32_t w : s.shortScanWords)
        perRepetition += w;
    // Example: words per item {2, 1} and 4 repetitions make 12 words, so a 26-byte write (header
    // plus 24 TDI bytes) and a 24-byte read; tdi must hold all 12 words.
    const uint64_t words = uint64_t(perRepetition) * uint32_t(repetitions);
    // The header and the TDI words go in one write, and the TDO comes back in one read.
    if (2 + 2 * words > kCommandBufferSize || 2 * words > kReplyBufferSize)
        return -3;
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();
    uint8_t *c = s.commandBuffer();
    const uint16_t header = uint16_t(0xE000 | (repetitions - 1));
    c[0] = uint8_t(header);
    c[1] = uint8_t(header >> 8);
    std::memcpy(c + 2, tdi, size_t(2 * words));
    // The TDO is read even when tdo is null; it is then not copied.
    if (sendStream(uint32_t(2 + 2 * words)) != 0 || readReply(uint32_t(2 * words), kEpTdo) != 0)
        return failLocked();
    if (tdo)
        std::memcpy(tdo, s.reply.data(), size_t(2 * words));
    releaseLock();
    return 0;
}

int setPumpDiscretes(unsigned bytes, const uint8_t *data)
{
    return pumpDiscretes(23, bytes, data);
}

int shiftPumpDiscretes(unsigned bytes, const uint8_t *data)
{
    return pumpDiscretes(32, bytes, data);
}

// Sends command 25; on success the byte after the status goes to out, and on failure out is left
// as it was.
int readPumpDiscretes(uint8_t *out)
{
    if (!out)
        return -3;
    lib().commandBuffer()[0] = 25;
    const int rc = lockedExchange(1);
    if (rc == 0)
        *out = lib().reply[1];
    return rc;
}

} // namespace kestre::gen1
