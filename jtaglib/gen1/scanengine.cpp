/*
 * Builds the first generation's scan stream in the command buffer: TMS words and scan headers,
 * each scan header followed by its TDI bytes. It sends the stream on the stream endpoint in
 * batches and copies captured TDO bytes back to the caller's buffer. scanMultiple walks a list of
 * moves and scans and updates lib().tapState as each one is appended; scan, circulateDr and
 * scanNxClk are built on it. moveToState and moveToAnyState send one or two TMS words directly.
 * Device work runs between takeLock and releaseLock, and transfer failures go through failLocked.
 */
#include "device/libstate.h"
#include "device/transfers.h"
#include "gen1/gen1.h"
#include "gen1/taptables.h"

#include <cstring>
#include <vector>

namespace kestre::gen1 {

namespace {

constexpr uint32_t kWaitFlag = 1u << 30;
constexpr uint32_t kNoCapture = 1u << 31;
constexpr uint16_t kTmsWait = 0x0800;
constexpr uint16_t kTmsLast = 0x1000;
constexpr uint32_t kBatchBytes = 8192;
constexpr uint32_t kPieceBits = 8192;

// Word layout: TMS bits in bits 0-7 (first clock in bit 0), clocks minus one in bits 8-10, wait in
// bit 11, last in bit 12; e.g. 5 clocks of 0x1F give 0x041F, and 8 clocks put 7 in the count
// field.
uint16_t tmsWord(tap::Tms tms, bool wait, bool last)
{
    return uint16_t(tms.bits | ((tms.clocks - 1) & 7) << 8 | (wait ? kTmsWait : 0) | (last ? kTmsLast : 0));
}

// Builds the stream in the command buffer and sends it in batches, reading the TDO owed.
class StreamBatch
{
public:
    explicit StreamBatch(uint16_t *tdo) : s_(lib()), tdo_(reinterpret_cast<uint8_t *>(tdo)) {}

    bool word(uint16_t w)
    {
        // Any appended word clears the remembered TMS position, so markLast only marks a TMS word
        // that is still the newest word in the batch.
        lastTms_ = -1;
        if (!room(2))
            return false;
        s_.commandBuffer()[len_] = uint8_t(w);
        s_.commandBuffer()[len_ + 1] = uint8_t(w >> 8);
        len_ += 2;
        return true;
    }
    bool tms(uint16_t w)
    {
        const uint32_t at = len_;
        if (!word(w))
            return false;
        lastTms_ = int(at);
        return true;
    }
    // Marks the last TMS word of the batch as the end of the stream (a move of no clocks
    // ends a list).
    void markLast()
    {
        // Sets bit 12 (the last flag) in the high byte of that word; when a data or header word
        // came after it, nothing is marked.
        if (lastTms_ >= 0)
            s_.commandBuffer()[lastTms_ + 1] |= uint8_t(kTmsLast >> 8);
    }
    // TDI bytes padded to an even count; with capture, the same count of TDO bytes is owed to
    // the TDO buffer at tdoOffset.
    bool data(const uint8_t *tdi, uint32_t n, bool capture, uint32_t tdoOffset)
    {
        // An odd count gets one zero byte so the stream stays in 16-bit words; e.g. 3 bytes are
        // sent as 4, and 4 TDO bytes are then owed.
        const uint32_t padded = n + (n & 1);
        if (!room(padded))
            return false;
        std::memcpy(s_.commandBuffer() + len_, tdi, n);
        if (padded != n)
            s_.commandBuffer()[len_ + n] = 0;
        len_ += padded;
        lastTms_ = -1;
        // Owed records are queued in stream order, and readTdo fills them in that same order.
        if (capture && tdo_) {
            owed_.push_back({tdoOffset, padded});
            owedBytes_ += padded;
        }
        return true;
    }
    uint32_t size() const { return len_; }
    bool overflow() const { return overflow_; }

    // Sends the batch; then reads the largest multiple of 512 bytes owed (all when final).
    int flush(bool final)
    {
        if (len_ > 0 && sendStream(len_) != 0)
            return -3;
        len_ = 0;
        lastTms_ = -1;
        // e.g. with 1300 bytes owed and final false, 1024 are read now and 276 stay owed until a
        // later flush.
        const uint32_t n = final ? owedBytes_ : owedBytes_ / 512 * 512;
        return n > 0 ? readTdo(n) : 0;
    }

private:
    struct Owed
    {
        uint32_t offset;
        uint32_t length;
    };

    bool room(uint32_t n)
    {
        // The overflow flag stays set, so once one append fails every later append fails too,
        // however small.
        if (len_ + n > kCommandBufferSize)
            overflow_ = true;
        return !overflow_;
    }

    int readTdo(uint32_t n)
    {
        while (n > 0) {
            // Reads larger than the reply buffer are cut to its size rounded down to a multiple of
            // 512.
            const uint32_t piece = n > kReplyBufferSize ? kReplyBufferSize / 512 * 512 : n;
            if (readReply(piece, kEpTdo) != 0)
                return -3;
            uint32_t from = 0;
            // One read can fill several owed records, and one record can span reads; its offset
            // and length advance so a partly filled record resumes where it stopped.
            while (from < piece) {
                Owed &o = owed_[next_];
                const uint32_t take = o.length < piece - from ? o.length : piece - from;
                std::memcpy(tdo_ + o.offset, s_.reply.data() + from, take);
                o.offset += take;
                o.length -= take;
                from += take;
                if (o.length == 0)
                    ++next_;
            }
            owedBytes_ -= piece;
            n -= piece;
        }
        return 0;
    }

    LibState &s_;
    uint8_t *tdo_;
    uint32_t len_ = 0;
    int lastTms_ = -1;
    bool overflow_ = false;
    std::vector<Owed> owed_;
    size_t next_ = 0;
    uint32_t owedBytes_ = 0;
};

// Appends one state move of a list: the literal 8-clock path word, or exactly the clocks of the
// path where padding would carry the TAP past the target.
bool appendMove(StreamBatch &batch, int target, bool last)
{
    LibState &s = lib();
    // The path bits come from the table for the current state; holding targets send all 8 clocks,
    // since the TAP stays in them for the rest of the word.
    const uint8_t bits = tap::kShortestPath[s.tapState][target];
    if (tap::holdsAfterPath(target))
        return batch.tms(tmsWord({8, bits}, false, last));
    const int clocks = tap::pathClocks(s.tapState, target);
    // Already in the target: no word is added, but a move that ends the list marks the previous
    // TMS word as the end of the stream.
    if (clocks == 0) {
        if (last)
            batch.markLast();
        return true;
    }
    return batch.tms(tmsWord({uint8_t(clocks), bits}, false, last));
}

} // namespace

int scanMultiple(int count, const int *types, const uint16_t *tdi, const int *bits, uint16_t *tdo)
{
    LibState &s = lib();
    // The first pass checks the list and counts TDI words: a move uses one word holding the target
    // state, and a scan uses its bits rounded up to 16-bit words, e.g. 20 bits take 2 words.
    if (count <= 0 || !types || !tdi || !bits)
        return -3;
    bool anyWait = false;
    bool anyCapture = false;
    uint32_t words = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t type = uint32_t(types[i]);
        // The low 16 bits of each type select the item; bit 30 is the wait flag and bit 31 turns
        // capture off.
        if ((type & 0xFFFF) == tap::kMoveType) {
            if (tdi[words++] > 15)
                return -3; // not a TAP state
        } else if (bits[i] <= 0) {
            return -3;
        } else {
            words += (uint32_t(bits[i]) + 15) / 16;
        }
        anyWait |= (type & kWaitFlag) != 0;
        anyCapture |= (type & kNoCapture) == 0;
    }
    // Command 16 goes out under its own lock before the stream, and only when an item waits and a
    // clear is pending.
    if (s.clearPending && anyWait) {
        buildCommand(16);
        if (lockedExchange(4) != 0)
            return -3;
        s.clearPending = false;
    }
    const bool capture = tdo && anyCapture;
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();

    StreamBatch batch(capture ? tdo : nullptr);
    const auto *tdiBytes = reinterpret_cast<const uint8_t *>(tdi);
    // TDO offsets mirror TDI offsets (byte = word * 2), so captured bits land at the same position
    // as the TDI bits they were shifted with.
    uint32_t word = 0; // index into the TDI (and TDO) words
    for (int i = 0; i < count; ++i) {
        const uint32_t typeValue = uint32_t(types[i]);
        const int type = int(typeValue & 0xFFFF);
        const bool wait = (typeValue & kWaitFlag) != 0;
        const bool last = i == count - 1;
        if (type == tap::kMoveType) {
            const int target = tdi[word];
            if (!appendMove(batch, target, last))
                break;
            s.tapState = target;
            ++word;
        } else {
            const bool itemCapture = capture && (typeValue & kNoCapture) == 0;
            // The wait flag rides on the preamble only: the controller waits before the scan.
            if (type != tap::kContinueType)
                batch.tms(tmsWord(tap::preamble(type, s.tapState), wait, false));
            uint32_t left = uint32_t(bits[i]);
            uint32_t byte = word * 2;
            // Full 8192-bit pieces carry headers with opcode 3 (capture) or 4 in bits 13-15 and
            // 8191 in the length field; e.g. 20000 bits give two full pieces and a final one of
            // 3616 bits, whose header holds 3615 and is followed by 452 data bytes.
            while (left > kPieceBits) {
                batch.word(itemCapture ? 0x7FFF : 0x9FFF);
                batch.data(tdiBytes + byte, kPieceBits / 8, itemCapture, byte);
                byte += kPieceBits / 8;
                left -= kPieceBits;
                // A batch can also be flushed between pieces of one long scan, so the command
                // buffer never has to hold a whole item.
                if (batch.size() > kBatchBytes && batch.flush(false) != 0)
                    return failLocked();
            }
            const uint16_t opcode = type == tap::kContinueType ? (itemCapture ? 3 : 4) : (itemCapture ? 1 : 2);
            batch.word(uint16_t(opcode << 13 | ((left - 1) & 0x1FFF)));
            batch.data(tdiBytes + byte, (left + 7) / 8, itemCapture, byte);
            if (type == tap::kContinueType) {
                // When the list ends on a continue item, a one-clock TMS word marked last is
                // added; its bit is 1 only when tapState is 0.
                if (last)
                    batch.tms(tmsWord({1, uint8_t(s.tapState == 0 ? 1 : 0)}, false, true));
            } else {
                // Types above 20 use entry 0; the post-scan TMS run ends the scan, and tapState
                // changes only when the entry gives a state after it.
                const tap::ScanType &t = tap::kScanTypes[type <= 20 ? type : 0];
                batch.tms(tmsWord(t.post, false, last));
                if (t.after >= 0)
                    s.tapState = t.after;
            }
            word += (uint32_t(bits[i]) + 15) / 16;
        }
        if (batch.overflow())
            break;
        if (batch.size() > kBatchBytes && batch.flush(false) != 0)
            return failLocked();
    }
    // On overflow nothing more is sent and -3 is returned under a released lock; batches already
    // flushed have reached the device, and tapState keeps the moves applied so far.
    if (batch.overflow()) {
        releaseLock();
        return -3;
    }
    // The final flush reads every TDO byte still owed, not just whole 512-byte blocks.
    if (batch.flush(true) != 0)
        return failLocked();
    releaseLock();
    return 0;
}

int scan(const uint16_t *tdi, int bits, uint16_t *tdo, int type)
{
    return scanMultiple(1, &type, tdi, &bits, tdo);
}

int circulateDr(unsigned bits, uint16_t *buffer)
{
    return tap::circulateDr(bits, buffer, scan);
}

int moveToState(int target)
{
    LibState &s = lib();
    // Only the stable states 0-3 are accepted as targets here.
    if (target < 0 || target >= 4)
        return -3;
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();
    // From a state that is not stable, the shortest path; TMS=0 (or 1 for Test-Logic-Reset)
    // then keeps the TAP in the target for the rest of the word.
    const tap::Tms tms = s.tapState < 4 ? tap::kStableMove[s.tapState][target]
                                        : tap::Tms{8, tap::kShortestPath[s.tapState][target]};
    // Zero clocks means the TAP is already in the target, so nothing is sent, but tapState is
    // still set.
    if (tms.clocks != 0) {
        const uint16_t w = tmsWord(tms, false, true);
        s.commandBuffer()[0] = uint8_t(w);
        s.commandBuffer()[1] = uint8_t(w >> 8);
        if (sendStream(2) != 0)
            return failLocked();
    }
    releaseLock();
    s.tapState = target;
    return 0;
}

int moveToAnyState(int target, int length, const int *path)
{
    LibState &s = lib();
    if (target < 0 || target > 15)
        return -3;
    uint16_t words[2] = {};
    int nWords = 0;
    if (path && length != 0) {
        // An explicit path lists 2 to 16 states, from the current state to the target; a bad path
        // returns -5 before the lock is taken.
        if (length < 2 || length > 16 || path[0] != s.tapState || path[length - 1] != target)
            return -5;
        const int32_t bits = tap::pathBits(path, length);
        if (bits < 0)
            return -5;
        uint32_t pattern = uint32_t(bits);
        // When the last step's TMS bit is 1, every bit above it is set to 1 as well.
        if (pattern & (1u << (length - 2)))
            pattern |= 0xFFFFu << (length - 1);
        // A path of n states takes n-1 clocks; e.g. 12 states give 11 clocks: a first word of 8
        // clocks and a second of 3 (count field 2) marked last.
        if (length < 10) {
            words[nWords++] = uint16_t((pattern & 0xFF) | (length - 2) << 8 | kTmsLast);
        } else {
            words[nWords++] = uint16_t((pattern & 0xFF) | 7 << 8);
            words[nWords++] = uint16_t((pattern >> 8 & 0xFF) | (length - 10) << 8 | kTmsLast);
        }
    } else {
        const uint8_t bits = tap::kShortestPath[s.tapState][target];
        if (tap::holdsAfterPath(target)) {
            words[nWords++] = tmsWord({8, bits}, false, false);
            // For holding targets a second 8-clock word repeats bit 7 of the path, the path's last
            // TMS value, so 16 clocks are sent in all.
            words[nWords++] = tmsWord({8, uint8_t(bits & 0x80 ? 0xFF : 0x00)}, false, true);
        } else if (const int clocks = tap::pathClocks(s.tapState, target); clocks > 0) {
            words[nWords++] = tmsWord({uint8_t(clocks), bits}, false, true);
        }
    }
    if (!takeLock())
        return -3;
    if (deviceCheck() != 0)
        return failLocked();
    for (int i = 0; i < nWords; ++i) {
        s.commandBuffer()[2 * i] = uint8_t(words[i]);
        s.commandBuffer()[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    if (nWords > 0 && sendStream(uint32_t(2 * nWords)) != 0)
        return failLocked();
    releaseLock();
    s.tapState = target;
    return 0;
}

int scanNxClk(int count)
{
    LibState &s = lib();
    if (!takeLock())
        return -3;
    // Board command 16 is set to 16 for the clocks and back to 0 after; the scans run outside this
    // lock because scan takes the lock itself.
    if (deviceCheck() != 0 || setBoardCmd(16, 16) != 0)
        return failLocked();
    releaseLock();
    // 16384 / 2 zero words are 16384 bytes, exactly one 131072-bit piece, so every scan below
    // reads within this buffer.
    static const std::vector<uint16_t> zeros(16384 / 2, 0);
    constexpr int kPiece = 131072;
    for (int left = count; left > 0; left -= kPiece) {
        // The type is 7 with bit 31 set, so none of these scans capture TDO.
        if (scan(zeros.data(), left > kPiece ? kPiece : left, nullptr, int(0x80000007u)) != 0)
            return -3;
    }
    if (!takeLock())
        return -3;
    uint8_t status = 0;
    if (deviceCheck() != 0 || getBoardStatus(&status) != 0 || setBoardCmd(16, 0) != 0)
        return failLocked();
    releaseLock();
    // Returns the result of the last transfer, the board command that clears the setting.
    return s.lastResult;
}

} // namespace kestre::gen1
