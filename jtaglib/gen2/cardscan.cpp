// Scan lists and TAP moves on the card's stream: TMS items, 1024-bit data pieces, batch ends.
#include "device/libstate.h"
#include "device/transfers.h"
#include "gen1/taptables.h"
#include "gen2/gen2.h"

#include <cstring>
#include <vector>

namespace kestre::gen2 {

namespace {

constexpr uint32_t kWaitFlag = 1u << 30;
// Type bit that keeps an item's TDO from being captured.
constexpr uint32_t kNoCapture = 1u << 31;
// A batch is sent once it grows past this many bytes.
constexpr uint32_t kBatchBytes = 2048;
// The longest scan one header word covers, since its length field is 10 bits.
constexpr uint32_t kPieceBits = 1024;

// Builds the stream in the command buffer, sends it in batches and reads the TDO owed.
class CardBatch
{
public:
    // Builds straight into the library's command buffer, so only one batch can be built at a time;
    // a null tdo means nothing is captured.
    explicit CardBatch(uint8_t *tdo) : s_(lib()), tdo_(tdo) {}

    // Writes the word little-endian, two bytes per word.
    void word(uint16_t w)
    {
        s_.commandBuffer()[len_] = uint8_t(w);
        s_.commandBuffer()[len_ + 1] = uint8_t(w >> 8);
        len_ += 2;
    }
    // Writes a header with the clock count minus one, then the TMS bits in a word of their own.
    void tms(int clocks, uint16_t bits)
    {
        word(uint16_t(kOpTms | (clocks - 1)));
        word(bits);
    }
    // TDI bytes padded to an even count; with capture the same count is owed to the TDO.
    void data(const uint8_t *tdi, uint32_t n, bool capture, uint32_t tdoOffset)
    {
        // n = 3 bytes takes 4 with a zero pad; the TDO owed goes to the same byte offset as the
        // TDI came from.
        const uint32_t padded = n + (n & 1);
        std::memcpy(s_.commandBuffer() + len_, tdi, n);
        if (padded != n)
            s_.commandBuffer()[len_ + n] = 0;
        len_ += padded;
        if (capture && tdo_)
            owed_.push_back({tdoOffset, padded});
    }
    uint32_t size() const { return len_; }

    // Sends the batch and reads back, in one read, all TDO it owes.
    int flush()
    {
        // len_ is reset only after a send that succeeded.
        if (len_ > 0 && (s_.lastResult = cardOut(len_, s_.commandBuffer(), kEpStream)) != 0)
            return -3;
        len_ = 0;
        uint32_t owedBytes = 0;
        for (const Owed &o : owed_)
            owedBytes += o.length;
        if (owedBytes == 0)
            return 0;
        // The TDO comes back in the order the pieces were queued, and each piece is copied to its
        // own offset.
        std::vector<uint8_t> in(owedBytes);
        if ((s_.lastResult = cardIn(owedBytes, in.data(), kEpTdo)) != 0)
            return -3;
        uint32_t from = 0;
        for (const Owed &o : owed_) {
            std::memcpy(tdo_ + o.offset, in.data() + from, o.length);
            from += o.length;
        }
        owed_.clear();
        return 0;
    }

private:
    struct Owed
    {
        uint32_t offset;
        uint32_t length;
    };
    LibState &s_;
    uint8_t *tdo_;
    uint32_t len_ = 0;
    std::vector<Owed> owed_;
};

// The TMS of a move to a target: the shortest-path byte, exactly as many clocks as the path where
// more clocks would carry the TAP past the target.
tap::Tms moveTms(int from, int target)
{
    const uint8_t bits = tap::kShortestPath[from][target];
    if (tap::holdsAfterPath(target))
        return {8, bits};
    return {uint8_t(tap::pathClocks(from, target)), bits};
}

void pulseLine0(CardBatch &batch)
{
    std::vector<uint16_t> words;
    pulseWords(words);
    for (uint16_t w : words)
        batch.word(w);
}

// Even an empty list opens and checks the device; the list is sent as it is, with no batch end
// added here.
int sendLocked(const std::vector<uint16_t> &words)
{
    if (!begin())
        return -3;
    if (!words.empty() && sendWords(words.data(), uint32_t(words.size())) != 0)
        return failLocked();
    releaseLock();
    return 0;
}

} // namespace

// From the stable states the card goes straight into Shift, with no idle clocks on the way.
tap::Tms cardPreamble(int type, int current)
{
    static constexpr tap::Tms kCardToShift[2][4] = {
        {{5, 0x06}, {4, 0x03}, {6, 0x0F}, {2, 0x01}}, // Shift-IR
        {{4, 0x02}, {3, 0x01}, {2, 0x01}, {5, 0x07}}, // Shift-DR
    };
    // Only IR and DR scans from stable states 0-3 use the card table; everything else goes to
    // tap::preamble.
    if (type >= 0 && type <= 20 && current >= 0 && current < 4) {
        const int row = tap::kScanTypes[type].row;
        if (row == tap::RowIr || row == tap::RowDr)
            return kCardToShift[row == tap::RowIr ? 0 : 1][current];
    }
    return tap::preamble(type, current);
}

// The pulse on the I/O line 0 pin of every active port, the shadows left as they were.
void pulseWords(std::vector<uint16_t> &out)
{
    const CardState &c = lib().card;
    // Takes signal 5's pin of each active port, with ports 1 and 3 in the low byte and ports 2 and
    // 4 in the high byte.
    const auto pins = [&c](int port) { return c.active >> port & 1 ? pinBit(port, 5) : 0; };
    const uint16_t m12 = uint16_t(pins(0) | pins(1) << 8);
    const uint16_t m34 = uint16_t(pins(2) | pins(3) << 8);
    // Each pair of words drives the pins low and then high. The CardState shadows are not changed,
    // so the next shadow write sets those pins from the saved value.
    if (m12)
        out.insert(out.end(), {kOpPorts12, uint16_t(c.ports12 & ~m12), kOpPorts12, uint16_t(c.ports12 | m12)});
    if (m34)
        out.insert(out.end(), {kOpPorts34, uint16_t(c.ports34 & ~m34), kOpPorts34, uint16_t(c.ports34 | m34)});
}

int scanMultiple(int count, const int *types, const uint16_t *tdi, const int *bits, uint16_t *tdo)
{
    LibState &s = lib();
    if (count <= 0 || !types || !tdi || !bits)
        return -3;
    bool anyCapture = false;
    // Move items carry no bit count; every other item needs at least one bit.
    for (int i = 0; i < count; ++i) {
        const uint32_t type = uint32_t(types[i]);
        if ((type & 0xFFFF) == tap::kMoveType) {
            continue;
        } else if (bits[i] <= 0) {
            return -3;
        }
        anyCapture |= (type & kNoCapture) == 0;
    }
    // TDO is captured only when there is a tdo buffer and at least one item lacks kNoCapture.
    const bool capture = tdo && anyCapture;
    if (!begin())
        return -3;
    CardBatch batch(capture ? reinterpret_cast<uint8_t *>(tdo) : nullptr);
    const auto *tdiBytes = reinterpret_cast<const uint8_t *>(tdi);
    // Indexes tdi in 16-bit words: a move takes one word, its target, and a scan takes its bits
    // rounded up to words. For a move followed by a 40-bit scan, the target is tdi[0], the data is
    // tdi[1..3], and the TDO lands in tdo[1..3].
    uint32_t word = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t typeValue = uint32_t(types[i]);
        const int type = int(typeValue & 0xFFFF);
        if (type == tap::kMoveType) {
            const int target = tdi[word];
            // A bad target only releases the lock; the device stays checked.
            if (target < 0 || target > 15) {
                releaseLock();
                return -3;
            }
            const tap::Tms t = moveTms(s.tapState, target);
            if (t.clocks > 0)
                batch.tms(t.clocks, t.bits);
            // The tracked state moves as words are queued, before they are sent.
            s.tapState = target;
            ++word;
        } else {
            const bool itemCapture = capture && (typeValue & kNoCapture) == 0;
            // Continue items get no preamble, no leave-shift flag and no postamble, so the TAP
            // stays in Shift for the next item.
            if (type != tap::kContinueType) {
                const tap::Tms pre = cardPreamble(type, s.tapState);
                batch.tms(pre.clocks, pre.bits);
            }
            if (typeValue & kWaitFlag)
                pulseLine0(batch);
            uint32_t left = uint32_t(bits[i]);
            uint32_t byte = word * 2;
            const uint16_t base = uint16_t(kOpScan | (itemCapture ? kScanCapture : 0));
            // Sends full 1024-bit pieces of 128 bytes while more than 1024 bits remain. 2500 bits
            // go as 1024, 1024 and a last piece of 452 bits (field 451, 57 bytes padded to 58).
            while (left > kPieceBits) {
                batch.word(uint16_t(base | (kPieceBits - 1)));
                batch.data(tdiBytes + byte, kPieceBits / 8, itemCapture, byte);
                byte += kPieceBits / 8;
                left -= kPieceBits;
                if (batch.size() > kBatchBytes && batch.flush() != 0)
                    return failLocked();
            }
            const uint16_t leave = type == tap::kContinueType ? 0 : kScanLeaveShift;
            batch.word(uint16_t(base | leave | ((left - 1) & 0x3FF)));
            batch.data(tdiBytes + byte, (left + 7) / 8, itemCapture, byte);
            if (type != tap::kContinueType) {
                const tap::ScanType &t = tap::kScanTypes[type <= 20 ? type : 0];
                batch.tms(t.post.clocks, t.post.bits);
                if (t.after >= 0)
                    s.tapState = t.after;
            }
            // The word index advances by the whole item, rounded up to words.
            word += (uint32_t(bits[i]) + 15) / 16;
        }
        if (batch.size() > kBatchBytes && batch.flush() != 0)
            return failLocked();
    }
    // Every list ends with the batch end word.
    batch.word(kBatchEnd);
    if (batch.flush() != 0)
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
    // Only stable states 0-3 are valid targets here.
    if (target < 0 || target >= 4)
        return -3;
    // From a stable state the move comes from the stable-move table; otherwise moveTms takes the
    // shortest path.
    const tap::Tms t = s.tapState < 4 ? tap::kStableMove[s.tapState][target] : moveTms(s.tapState, target);
    std::vector<uint16_t> words;
    // Zero clocks send nothing, but the device is still opened and checked.
    if (t.clocks != 0)
        words = {uint16_t(kOpTms | (t.clocks - 1)), t.bits, kBatchEnd};
    if (sendLocked(words) != 0)
        return -3;
    s.tapState = target;
    return 0;
}

int moveToAnyState(int target, int length, const int *path)
{
    LibState &s = lib();
    if (target < 0 || target > 15)
        return -3;
    int clocks = 0;
    uint16_t bits = 0;
    if (path && length != 0) {
        // A path lists 2 to 17 states, from the current one to the target, giving 1 to 16 clocks;
        // a negative result from pathBits also gives -5.
        if (length < 2 || length > 17 || path[0] != s.tapState || path[length - 1] != target)
            return -5;
        const int32_t pattern = tap::pathBits(path, length);
        if (pattern < 0)
            return -5;
        bits = uint16_t(pattern);
        clocks = length - 1;
    } else if (tap::holdsAfterPath(target)) {
        clocks = 16;
        // Uses 16 clocks with the path byte sign-extended, so its bit 7 fills the upper 8 clocks;
        // 0x80 becomes 0xFF80.
        bits = uint16_t(int16_t(int8_t(tap::kShortestPath[s.tapState][target])));
    } else {
        const tap::Tms t = moveTms(s.tapState, target);
        clocks = t.clocks;
        bits = t.bits;
    }
    std::vector<uint16_t> words;
    if (clocks > 0)
        words = {uint16_t(kOpTms | (clocks - 1)), bits, kBatchEnd};
    if (sendLocked(words) != 0)
        return -3;
    s.tapState = target;
    return 0;
}

int scanNxClk(int count)
{
    // 2048 zero words, that is 32768 bits, enough for the largest piece.
    static const std::vector<uint16_t> zeros(4096 / 2, 0);
    constexpr int kPiece = 32768;
    for (int left = count; left > 0; left -= kPiece)
        if (scan(zeros.data(), left > kPiece ? kPiece : left, nullptr, int(0x80000007u)) != 0)
            return -3;
    // A count of 0 or less scans nothing and returns whatever lastResult already held.
    return lib().lastResult;
}

} // namespace kestre::gen2
