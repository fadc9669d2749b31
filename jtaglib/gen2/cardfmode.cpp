// Repeated-vector mode on the card: the shared bookkeeping with the card's stream words. TMS runs
// are a header and a word of bits, the wait is a pulse on the I/O line 0 pin, scan pieces are
// 1024 bits, a 0xFFFF word ends each batch, and a vector ended with idle marks its end on the
// end-of-vector pin of every active port.
#include "device/libstate.h"
#include "gen1/fmode.h"
#include "gen1/gen1.h"
#include "gen2/gen2.h"

namespace kestre::gen2 {

namespace {

constexpr uint16_t kOpEndOfVector = 0xE000;
constexpr int kEndOfVectorSignal = 7;

class CardFmodeLink final : public fmode::Link
{
public:
    void tms(std::vector<uint16_t> &out, int clocks, uint8_t bits, bool wait) const override
    {
        out.insert(out.end(), {uint16_t(kOpTms | (clocks - 1)), bits});
        if (wait)
            pulseWords(out);
    }
    void firstTms(std::vector<uint16_t> &out, int type) const override
    {
        if (type < 1 || type > 6) {
            tms(out, 1, 0x00, false);
            return;
        }
        const tap::Tms t = cardPreamble(type, tap::RunTestIdle);
        tms(out, t.clocks, t.bits, false);
    }
    // One opcode-14 word per active port: 0x308 with the port's bit in bits 4-7 and the pin of
    // its signal 7 in bits 0-2.
    void endOfVector(std::vector<uint16_t> &out) const override
    {
        const CardState &c = lib().card;
        for (int port = 0; port < 4; ++port)
            if (c.active >> port & 1)
                out.push_back(uint16_t(kOpEndOfVector | 0x308 | 0x10 << port |
                                       (c.pinMap[size_t(port)][kEndOfVectorSignal] & 7)));
    }
    uint32_t pieceBits() const override { return 1024; }
    uint16_t scanWord(uint32_t bits, bool capture, bool lastPiece) const override
    {
        return uint16_t(kOpScan | (capture ? kScanCapture : 0) | (lastPiece ? kScanLeaveShift : 0) |
                        ((bits - 1) & 0x3FF));
    }
    uint32_t batchBytes() const override { return 4096; }
    uint32_t batchEndWords() const override { return 1; }
    uint32_t endBatch(uint16_t *words, uint32_t n, bool) const override
    {
        words[n] = kBatchEnd;
        return n + 1;
    }

    int moveToIdle() const override { return moveToState(1); }
    // The card has no clear command: I/O line 0 of an active port 1 is set up instead.
    int clearAtStart() const override { return lib().card.active & 1 ? configureIo(0, 1) : 0; }
    int watchStopInput() const override
    {
        if (lib().card.active & 1)
            configureIo(2, 0);
        if (!begin())
            return -3;
        uint8_t status = 0;
        if (boardStatus(status) != 0)
            return gen2::failLocked();
        gen2::releaseLock();
        return 0;
    }
    // Replays take the lock but do not open the device.
    int beginReplay() const override { return takeLock() ? 0 : 4; }
    int send(const uint16_t *words, uint32_t n) const override { return sendWords(words, n); }
    int readTdo(uint32_t bytes) const override { return readReply(bytes, kEpTdo); }
    int boardStatus(uint8_t &status) const override { return gen2::boardStatus(status); }
    int failLocked() const override { return gen2::failLocked(); }
    void releaseLock() const override { gen2::releaseLock(); }
};

} // namespace

int boardStatus(uint8_t &status)
{
    gen1::buildCommand(3);
    if (exchange(4) != 0)
        return -3;
    status = lib().reply[1];
    return 0;
}

const fmode::Link &fmodeLink()
{
    static const CardFmodeLink link;
    return link;
}

} // namespace kestre::gen2
