#pragma once
// Repeated-vector mode: the bookkeeping both generations share (vector, field actions, data
// buffer, polls, batches). What differs between them, the stream words and how batches reach the
// device, comes from a Link; each back end has one.
#include <cstdint>
#include <vector>

namespace kestre::fmode {

// Where bit `bit` of data item `item` sits in the data buffer for a data width in bits: items of
// up to 8 bits are packed four to a 32-bit word, up to 16 bits two, up to 32 bits one; wider
// items take 2, 3 or 4 words.
struct DataBitPlace
{
    uint32_t word;
    uint32_t bit;
};
DataBitPlace dataBitPlace(int width, uint32_t item, uint32_t bit);

class Link
{
public:
    virtual ~Link() = default;

    // Stream words of a run of 1 to 8 TMS clocks (first clock in bit 0); `wait` makes the TAP
    // wait there for the target's wait input before going on.
    virtual void tms(std::vector<uint16_t> &out, int clocks, uint8_t bits, bool wait) const = 0;
    // The run from Run-Test/Idle into the Shift state of the vector's first scan.
    virtual void firstTms(std::vector<uint16_t> &out, int type) const = 0;
    // Words that close a vector ended with idle, after its last clock.
    virtual void endOfVector(std::vector<uint16_t> &out) const = 0;
    // Scan pieces: the longest piece, and its header word (data words follow).
    virtual uint32_t pieceBits() const = 0;
    virtual uint16_t scanWord(uint32_t bits, bool capture, bool lastPiece) const = 0;
    // Bytes of vector copies sent per transfer batch.
    virtual uint32_t batchBytes() const = 0;
    // Words the batch end adds after the last word (0 or 1).
    virtual uint32_t batchEndWords() const = 0;
    // Marks the end of a batch of n words (room is left for batchEndWords more); the new count.
    virtual uint32_t endBatch(uint16_t *words, uint32_t n, bool lastIsTms) const = 0;

    // Device side. moveToIdle: 0 or failed. clearAtStart, watchStopInput: 0 or failed (the lock is
    // not held afterwards). beginReplay: 0 with the lock held, 4 without the lock, -3 with the
    // device closed and the lock released.
    virtual int moveToIdle() const = 0;
    virtual int clearAtStart() const = 0;
    virtual int watchStopInput() const = 0;
    virtual int beginReplay() const = 0;
    // Under the lock: a stream of n words, a TDO read into the reply buffer, the board status.
    virtual int send(const uint16_t *words, uint32_t n) const = 0;
    virtual int readTdo(uint32_t bytes) const = 0;
    virtual int boardStatus(uint8_t &status) const = 0;
    // Closes the device, releases the lock, -3.
    virtual int failLocked() const = 0;
    virtual void releaseLock() const = 0;
};

// Results: 0, 4 mode off (on, for the start), 7 missing mode flags or a request that does not
// fit the buffers, 2 a failed poll, a stop by the board status or a failed start, -3 a failed
// transfer during a replay.
int start(const Link &link, int width, int flags);
// Field map entry per bit (or none): bits 8-12 an address bit 0-29, or 30 for data bit (bits
// 0-6), 31 for neither; bit 7 a poll bit (bit 17: passes on 1, else on 0).
int baseVector(const Link &link, int bits, const uint16_t *tdi, const int *fieldMap, int typeValue);
int loadData(int count, const void *data);
int scan(const Link &link, int count, int startAddress);
int status(int *failIndex, int *failFlag);
int end();
int readBuffer(int count, void *out);

} // namespace kestre::fmode

namespace kestre::gen1 {
// The first generation's words: one TMS word each run, the wait and last-word flags in it.
const fmode::Link &fmodeLink();
} // namespace kestre::gen1
