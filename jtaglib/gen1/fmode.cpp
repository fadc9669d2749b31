// Repeated-vector mode: a vector of scans is recorded once and replayed many times, with the
// address counter and the data buffer substituted into chosen bits, for reading or writing a
// memory through boundary scan, with optional status polling.
#include "device/libstate.h"
#include "gen1/fmode.h"
#include "gen1/gen1.h"
#include "gen1/taptables.h"

#include <cstring>
#include <vector>

namespace kestre::fmode {

namespace {

// Return codes of the public calls: 4 for mode off, 7 for a bad request, 2 for a stop.
constexpr int kModeOff = 4;
constexpr int kBadRequest = 7;
constexpr int kStopped = 2;

// Flag bits of the start call's flags argument; the mode bits themselves are FmodeState constants.
constexpr uint32_t kFlagReenter = 0x80000;
constexpr uint32_t kFlagPoll = 0x100000;
constexpr uint32_t kFlagClear = 0x1000000;
constexpr uint32_t kFlagStopOnStatus = 0x2000000;
constexpr uint32_t kFlagCompare = 0x4000000;

// Bits of a baseVector type value; the scan type itself is in the low 16 bits.
constexpr uint32_t kPollEnd = 0x4000000;
constexpr uint32_t kPollStart = 0x8000000;
constexpr uint32_t kNextAddress = 0x10000000;
constexpr uint32_t kNextData = 0x20000000;
constexpr uint32_t kWait = 0x40000000;

// A poll piece is sent at most 11 times: the first try plus 10 retries.
constexpr int kPollRetries = 10;

// TMS bits from the end of one vector scan (Exit1) to the Shift state of the next, by previous
// and next type: the low nibble towards Run-Test/Idle or a pause state, the high nibble on.
constexpr uint8_t kJoin[7][7] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0x01, 0x31, 0x21, 0x31, 0x21, 0x21, 0x21},
    {0x01, 0x31, 0x21, 0x31, 0x21, 0x21, 0x21}, {0x00, 0x40, 0x26, 0x40, 0x26, 0x36, 0x26},
    {0x00, 0x36, 0x40, 0x36, 0x40, 0x36, 0x26}, {0x01, 0x31, 0x21, 0x31, 0x21, 0x21, 0x21},
    {0x00, 0x36, 0x40, 0x36, 0x40, 0x36, 0x26},
};

int joinType(uint32_t typeValue)
{
    // A type above 6 in the low 16 bits maps to 0, so the kJoin index stays in range whatever flag
    // bits are set.
    const uint32_t t = typeValue & 0xFFFF;
    return t <= 6 ? int(t) : 0;
}

FmodeState &fm()
{
    return lib().fmode;
}

bool readMode()
{
    // Any mode other than write, the third mode included, counts as read.
    return fm().mode != FmodeState::kModeWrite;
}

enum class Word { Tms, Scan, Data };

// In read mode every TMS and scan word is a word without TDO; the data words come back.
bool append(uint16_t word, Word kind = Word::Tms)
{
    FmodeState &f = fm();
    // A full vector returns false without writing anything, and the caller then undoes the whole
    // baseVector call.
    if (f.length >= FmodeState::kVectorWords)
        return false;
    f.vector[f.length] = word;
    // isTms marks TMS words so that the batch end can flag the last word when it is a TMS word.
    f.isTms[f.length] = kind == Word::Tms;
    ++f.length;
    // In read mode, length minus nonTdoWords gives the TDO words that come back per repetition.
    if (kind != Word::Data && readMode())
        ++f.nonTdoWords;
    return true;
}

bool appendAll(const std::vector<uint16_t> &words)
{
    for (uint16_t w : words)
        if (!append(w))
            return false;
    return true;
}

bool appendTms(const Link &link, int clocks, uint8_t bits, bool wait)
{
    std::vector<uint16_t> words;
    // The link encodes a run of TMS clocks as words; gen1 uses one word per run.
    link.tms(words, clocks, bits, wait);
    return appendAll(words);
}

uint32_t wordsPerItem(int width)
{
    // Items wider than 32 bits take one 32-bit buffer word per 32 bits, and anything over 96 bits
    // takes 4.
    return width <= 32 ? 1 : width <= 64 ? 2 : width <= 96 ? 3 : 4;
}

// Buffer words that hold count items.
uint64_t dataWords(int width, uint64_t count)
{
    // Narrow items are packed four to a word up to 8 bits and two up to 16 bits. For example, 10
    // items of 8 bits take 3 words, and 10 items of 40 bits take 20. Callers pass a count of at
    // least 1.
    if (width <= 8)
        return (count - 1) / 4 + 1;
    if (width <= 16)
        return (count - 1) / 2 + 1;
    return wordsPerItem(width) * count;
}

// Running address and data index while the actions of one repetition are applied.
struct Cursor
{
    // Address counter that is substituted into address bits; it starts at the scan's start
    // address.
    uint32_t address;
    // Index of the data item whose bits are substituted or collected.
    uint32_t dataIndex;
};

// Applies the actions of one repetition to a copy of the vector at `out` (write bits), or
// collects data bits from the TDO words at `tdo` (read mode), and moves the cursor on.
void applyActions(uint16_t *out, const uint16_t *tdo, Cursor &c)
{
    FmodeState &f = fm();
    const bool read = readMode();
    for (const FmodeAction &a : f.actions) {
        switch (a.kind) {
        case FmodeAction::AddressBit: {
            // Copies bit `number` of the running address into bit `bit` of vector word `word`.
            const uint16_t mask = uint16_t(1u << a.bit);
            out[a.word] = (c.address >> a.number & 1) ? out[a.word] | mask : out[a.word] & ~mask;
            break;
        }
        case FmodeAction::DataBit: {
            const DataBitPlace p = dataBitPlace(f.width, c.dataIndex, a.number);
            // Data bits that fall beyond the data buffer are skipped.
            if (p.word >= FmodeState::kDataWords)
                break;
            if (read) {
                // With no TDO (the send pass in read mode) nothing is stored; readBatches later
                // replays the same actions with TDO to store the bits.
                if (tdo) {
                    const uint32_t mask = 1u << p.bit;
                    f.data[p.word] = (tdo[a.word] >> a.bit & 1) ? f.data[p.word] | mask : f.data[p.word] & ~mask;
                }
            } else {
                const uint16_t mask = uint16_t(1u << a.bit);
                out[a.word] = (f.data[p.word] >> p.bit & 1) ? out[a.word] | mask : out[a.word] & ~mask;
            }
            break;
        }
        // NextAddress and NextData step the cursor in action order, so bits applied before them
        // use the old values.
        case FmodeAction::NextAddress:
            ++c.address;
            break;
        case FmodeAction::NextData:
            ++c.dataIndex;
            break;
        default:
            break;
        }
    }
}

// Poll result from the TDO words of the polled piece: kinds 4 and 5 replace it, kind 6 adds to it.
bool pollPasses(const uint16_t *tdo, uint32_t dataIndex)
{
    FmodeState &f = fm();
    bool pass = false;
    for (const FmodeAction &a : f.actions) {
        // Only actions at PollZero or later in FmodeAction's order take part in the poll.
        if (a.kind < FmodeAction::PollZero)
            continue;
        const bool bit = (tdo[a.word] >> a.bit & 1) != 0;
        if (a.kind == FmodeAction::PollZero) {
            // A poll-zero or poll-one action overrides every earlier result, so the last one
            // decides unless data-compare actions come after it.
            pass = !bit;
        } else if (a.kind == FmodeAction::PollOne) {
            pass = bit;
        } else if (a.kind == FmodeAction::PollData) {
            const DataBitPlace p = dataBitPlace(f.width, dataIndex, a.number);
            const bool want = p.word < FmodeState::kDataWords && (f.data[p.word] >> p.bit & 1);
            pass = pass || bit == want;
        }
    }
    return pass;
}

// Sends n words of a vector as one batch: the batch end marked, on endpoint 2.
int sendWords(const Link &link, const uint16_t *words, const uint8_t *isTms, uint32_t n)
{
    std::vector<uint16_t> &b = fm().batch;
    // Uses the shared batch buffer, grown by the link's batch-end words.
    b.resize(size_t(n) + link.batchEndWords());
    std::memcpy(b.data(), words, size_t(n) * 2);
    // The link marks the batch end and returns the word count to send; gen1 flags the last word
    // only when it is a TMS word.
    return link.send(b.data(), link.endBatch(b.data(), n, n > 0 && isTms[n - 1]));
}

// Closes the recorded vector with the words that bring the TAP to rest after the last scan.
bool closeVector(const Link &link)
{
    FmodeState &f = fm();
    LibState &s = lib();
    const uint32_t last = f.previousType;
    const int type = int(last & 0xFFFF);
    // Unless the vector ended idle, 8 TMS clocks are added (bits 0x00 for types 3, 4 and 6, 0x01
    // for the rest), plus one clock of 0 when the last scan asked to wait.
    if (!f.endsWithIdle) {
        const bool wait = (last & kWait) != 0;
        const bool toPause = type == 3 || type == 4 || type == 6;
        if (!appendTms(link, 8, toPause ? 0x00 : 0x01, wait))
            return false;
        if (wait && !appendTms(link, 1, 0x00, false))
            return false;
        // tapState records where the TAP is left: Pause-IR for type 3, Pause-DR for types 4 and 6,
        // and Run-Test/Idle otherwise.
        s.tapState = type == 3 ? tap::PauseIR : toPause ? tap::PauseDR : tap::RunTestIdle;
    } else {
        s.tapState = tap::RunTestIdle;
    }
    // A poll end asked for by the last scan closes the poll piece at the vector's end.
    if (last & kPollEnd)
        f.pollEnd = f.length;
    // Added after all scan actions, so each repetition advances the address at least once.
    f.actions.push_back({FmodeAction::NextAddress, 0, 0, 0});
    // A closed vector takes no more scans; baseVector returns kModeOff.
    f.open = false;
    return true;
}

// Builds `reps` copies of the vector with their actions applied, marks the batch end and sends it.
int sendBatch(const Link &link, uint32_t reps, Cursor &c)
{
    FmodeState &f = fm();
    // Copies are laid end to end; for example, a 100-word vector with 3 repetitions sends 300
    // words.
    const uint32_t n = reps * f.length;
    f.batch.resize(size_t(n) + link.batchEndWords());
    for (uint32_t r = 0; r < reps; ++r) {
        uint16_t *v = f.batch.data() + size_t(r) * f.length;
        std::memcpy(v, f.vector.data(), size_t(f.length) * 2);
        applyActions(v, nullptr, c);
        // Each repetition moves to the next data item, even when it has no NextData action.
        ++c.dataIndex;
    }
    // The batch's last word is a TMS word exactly when the vector's last word is one.
    return link.send(f.batch.data(), link.endBatch(f.batch.data(), n, f.isTms[f.length - 1] != 0));
}

// Repetitions per batch: as many as fit the link's batch, at least one.
uint32_t repetitionsPerBatch(const Link &link)
{
    // Example: a 16384-byte batch and a 100-word vector give 81 repetitions; a vector of more than
    // 8192 words still gives 1.
    const uint32_t fit = link.batchBytes() / (fm().length * 2);
    return fit > 1 ? fit : 1;
}

int writeBatches(const Link &link, int count, Cursor &c)
{
    FmodeState &f = fm();
    const uint32_t perBatch = repetitionsPerBatch(link);
    // Captured words of a write vector (a poll piece replayed without polling) are read and dropped.
    const uint32_t captured = f.capturedWords;
    for (uint32_t done = 0; done < uint32_t(count);) {
        // The last batch may be shorter than the rest, holding only the repetitions left.
        const uint32_t reps = uint32_t(count) - done < perBatch ? uint32_t(count) - done : perBatch;
        if (sendBatch(link, reps, c) != 0)
            return link.failLocked();
        // Captured words are read back after each batch and thrown away.
        if (captured > 0 && link.readTdo(captured * reps * 2) != 0)
            return link.failLocked();
        done += reps;
        // Status is checked once per batch, so a stop is seen only at a batch end; bit 0x10 stops
        // the scan and records the current address as failIndex.
        if (f.stopOnStatus) {
            uint8_t status = 0;
            if (link.boardStatus(status) != 0)
                return link.failLocked();
            if (status & 0x10) {
                f.failed = true;
                f.failIndex = int(c.address);
                // On a stop the lock is released here and kStopped returned, so the caller must
                // not release it again.
                link.releaseLock();
                return kStopped;
            }
        }
    }
    return 0;
}

int pollRepetitions(const Link &link, int count, Cursor &c)
{
    FmodeState &f = fm();
    LibState &s = lib();
    std::vector<uint16_t> v(f.length);
    std::vector<uint16_t> tdo(f.pollTdoWords);
    // Each repetition is sent alone: the words up to pollEnd, then the words from pollRestart to
    // pollEnd again while the poll fails, then the rest of the vector once.
    for (int r = 0; r < count; ++r) {
        std::memcpy(v.data(), f.vector.data(), size_t(f.length) * 2);
        // The repetition's data index is kept for the poll compare before the actions advance it.
        const uint32_t dataIndex = c.dataIndex;
        applyActions(v.data(), nullptr, c);
        uint32_t from = 0;
        bool pass = false;
        for (int attempt = 0; attempt <= kPollRetries && !pass; ++attempt) {
            if (sendWords(link, v.data() + from, f.isTms.data() + from, f.pollEnd - from) != 0 ||
                link.readTdo(f.pollTdoWords * 2) != 0)
                return link.failLocked();
            // The reply is copied out because the next transfer overwrites it.
            std::memcpy(tdo.data(), s.reply.data(), tdo.size() * 2);
            pass = pollPasses(tdo.data(), dataIndex);
            from = f.pollRestart;
        }
        if (!pass) {
            f.failed = true;
            // A poll that never passes records the repetition's data index as failIndex, not the
            // address.
            f.failIndex = int(dataIndex);
            link.releaseLock();
            return kStopped;
        }
        if (f.pollEnd < f.length &&
            sendWords(link, v.data() + f.pollEnd, f.isTms.data() + f.pollEnd, f.length - f.pollEnd) != 0)
            return link.failLocked();
        ++c.dataIndex;
    }
    return 0;
}

int readBatches(const Link &link, int count, Cursor &c)
{
    FmodeState &f = fm();
    LibState &s = lib();
    const uint32_t perBatch = repetitionsPerBatch(link);
    // TDO words per repetition; zero when the vector holds only TMS and scan words.
    const uint32_t tdoWords = f.length - f.nonTdoWords;
    std::vector<uint16_t> tdo;
    for (uint32_t done = 0; done < uint32_t(count);) {
        const uint32_t reps = uint32_t(count) - done < perBatch ? uint32_t(count) - done : perBatch;
        // The cursor at the batch start is kept so that the TDO pass can replay the same addresses
        // and data indices.
        const Cursor start = c;
        if (sendBatch(link, reps, c) != 0)
            return link.failLocked();
        if (tdoWords > 0) {
            if (link.readTdo(tdoWords * reps * 2) != 0)
                return link.failLocked();
            tdo.resize(size_t(tdoWords) * reps);
            std::memcpy(tdo.data(), s.reply.data(), tdo.size() * 2);
            // Replay the cursor of each repetition to store its captured data bits.
            c = start;
            // scratch takes the address and write bits that read mode does not use.
            std::vector<uint16_t> scratch(f.length);
            for (uint32_t r = 0; r < reps; ++r) {
                applyActions(scratch.data(), tdo.data() + size_t(r) * tdoWords, c);
                ++c.dataIndex;
            }
        }
        done += reps;
    }
    return 0;
}

} // namespace

DataBitPlace dataBitPlace(int width, uint32_t item, uint32_t bit)
{
    // Example: width 8, item 5, bit 3 gives word 1, bit 11; width 16, item 3, bit 2 gives word 1,
    // bit 18; width 40, item 2, bit 35 gives word 5, bit 3.
    if (width <= 8)
        return {item / 4, bit + 8 * (item % 4)};
    if (width <= 16)
        return {item / 2, bit + 16 * (item % 2)};
    if (width <= 32)
        return {item, bit};
    return {wordsPerItem(width) * item + bit / 32, bit % 32};
}

int start(const Link &link, int width, int flags)
{
    FmodeState &f = fm();
    const uint32_t fl = uint32_t(flags);
    // A session that is already active gets kModeOff, so end must be called first.
    if (f.mode != 0)
        return kModeOff;
    // The TAP is moved to Run-Test/Idle first, and a failure there also gives kModeOff.
    if (link.moveToIdle() != 0)
        return kModeOff;
    // Reentering switches the mode back on and keeps the recorded vector, data and counters. The
    // read bit wins over write, and write over the third mode.
    if (fl & kFlagReenter) {
        const uint32_t mode = fl & FmodeState::kModeRead    ? FmodeState::kModeRead
                              : fl & FmodeState::kModeWrite ? FmodeState::kModeWrite
                              : fl & FmodeState::kModeThird ? FmodeState::kModeThird
                                                            : 0;
        if (mode == 0)
            return kBadRequest;
        f.mode = mode;
        return 0;
    }
    uint32_t mode;
    bool poll = false;
    // A new recording accepts only read or write, and polling applies only to write.
    if (fl & FmodeState::kModeRead) {
        mode = FmodeState::kModeRead;
    } else if (fl & FmodeState::kModeWrite) {
        mode = FmodeState::kModeWrite;
        poll = (fl & kFlagPoll) != 0;
    } else {
        return kBadRequest;
    }
    f.width = width;
    f.length = 0;
    f.actions.clear();
    f.previousType = 0;
    f.nonTdoWords = 0;
    f.capturedWords = 0;
    f.pollRestart = f.pollEnd = f.pollTdoWords = 0;
    f.open = true;
    f.endsWithIdle = false;
    f.pollEnabled = poll;
    f.pollArmed = false;
    f.stopOnStatus = false;
    f.compareWithData = (fl & kFlagCompare) != 0;
    f.failed = false;
    f.failIndex = 0;
    // A failed clear or stop-input setup returns kStopped with mode still 0, so later calls report
    // mode off.
    if (fl & kFlagClear) {
        if (link.clearAtStart() != 0)
            return kStopped;
        lib().clearPending = false;
    }
    if (fl & kFlagStopOnStatus) {
        f.stopOnStatus = true;
        if (link.watchStopInput() != 0)
            return kStopped;
    }
    f.mode = mode;
    return 0;
}

int baseVector(const Link &link, int bits, const uint16_t *tdi, const int *fieldMap, int typeValue)
{
    FmodeState &f = fm();
    // Only an active mode with an open vector takes scans; once scan closes the vector, this
    // returns kModeOff.
    if (f.mode == 0 || !f.open)
        return kModeOff;
    const uint32_t type = uint32_t(typeValue);
    const uint32_t previous = f.previousType;
    const bool first = f.length == 0;
    // The first scan must have bits; a later call with zero bits ends the vector in Run-Test/Idle
    // instead of adding a scan.
    if (bits < 0 || (bits > 0 && !tdi) || (first && bits == 0))
        return kBadRequest;
    const bool read = readMode();
    const uint32_t before = f.length;
    const uint32_t nonTdoBefore = f.nonTdoWords;
    const uint32_t capturedBefore = f.capturedWords;
    const size_t actionsBefore = f.actions.size();
    // undo rolls back length, word counters and actions to their state before this call. Words
    // past the restored length are overwritten by the next append.
    auto undo = [&] {
        f.length = before;
        f.nonTdoWords = nonTdoBefore;
        f.capturedWords = capturedBefore;
        f.actions.resize(actionsBefore);
        return kBadRequest;
    };

    // A poll end asked for by the previous scan is placed where this scan's words begin.
    if (previous & kPollEnd)
        f.pollEnd = f.length;
    const int next = joinType(type);
    if (first) {
        std::vector<uint16_t> words;
        // The first scan gets a preamble from Run-Test/Idle, where start left the TAP.
        link.firstTms(words, int(type & 0xFFFF));
        if (!appendAll(words))
            return undo();
    } else {
        // The join from the previous scan's Exit1 to this scan's Shift is looked up in kJoin by
        // previous type and next type.
        const uint8_t join = kJoin[joinType(previous)][next];
        const bool wait = (previous & kWait) != 0;
        if (bits == 0) {
            std::vector<uint16_t> end;
            link.endOfVector(end);
            // An idle end is 4 clocks of the low nibble, one clock of 0, then the link's end
            // words; a wait from the previous scan applies to the 4 clocks.
            if (!appendTms(link, 4, join & 0x0F, wait) || !appendTms(link, 1, 0x00, false) || !appendAll(end))
                return undo();
            f.endsWithIdle = true;
            return 0;
        }
        // A poll start splits the join: the low nibble leads to rest, pollRestart marks the retry
        // point, and the high nibble leads into Shift, so a retry resends from the rest state.
        if (type & kPollStart) {
            // After an idle end the TAP already rests in Run-Test/Idle.
            if (!f.endsWithIdle && !appendTms(link, 4, join & 0x0F, false))
                return undo();
            f.pollRestart = f.length;
            f.pollArmed = true;
            if (!appendTms(link, 4, join >> 4, false))
                return undo();
        } else if (f.endsWithIdle) {
            if (!appendTms(link, 4, join >> 4, wait))
                return undo();
        } else if (!appendTms(link, 8, join, wait)) {
            return undo();
        }
    }
    f.endsWithIdle = false;

    const uint32_t maxPiece = link.pieceBits();
    for (uint32_t done = 0; done < uint32_t(bits);) {
        // Scans are split into pieces of at most pieceBits; with 8192, a 20000-bit scan becomes
        // pieces of 8192, 8192 and 3616 bits, each with its own scan word.
        const uint32_t pieceBits = uint32_t(bits) - done > maxPiece ? maxPiece : uint32_t(bits) - done;
        const bool lastPiece = done + pieceBits == uint32_t(bits);
        // Data words round up, so a 17-bit piece takes 2 words.
        const uint32_t pieceWords = (pieceBits + 15) / 16;
        bool pollBit = false;
        if (fieldMap && f.pollEnabled && f.pollArmed)
            for (uint32_t j = done; j < done + pieceBits && !pollBit; ++j)
                pollBit = (fieldMap[j] & 0x80) != 0;
        // A write piece is captured only when it holds a poll bit while polling is armed.
        const bool capture = read || pollBit;
        if (!append(link.scanWord(pieceBits, capture, lastPiece), Word::Scan))
            return undo();
        const uint32_t firstWord = f.length;
        const uint32_t tdoWord = f.length - f.nonTdoWords; // counted in captured words only
        for (uint32_t k = 0; k < pieceWords; ++k)
            if (!append(tdi[done / 16 + k], Word::Data))
                return undo();
        // capturedWords sums the TDO words the controller returns; writeBatches drains that many
        // per repetition.
        if (capture)
            f.capturedWords += pieceWords;
        if (fieldMap) {
            for (uint32_t j = 0; j < pieceBits; ++j) {
                const uint32_t e = uint32_t(fieldMap[done + j]);
                const uint32_t field = e >> 8 & 0x1F;
                // Field map entries cover the whole scan, so entry done + j maps to bit j % 16 of
                // word j / 16 of this piece.
                const uint8_t bit = uint8_t(j % 16);
                if (field < 30)
                    f.actions.push_back({FmodeAction::AddressBit, uint8_t(field), firstWord + j / 16, bit});
                else if (field == 30)
                    f.actions.push_back(
                        {FmodeAction::DataBit, uint8_t(e & 0x7F), (read ? tdoWord : firstWord) + j / 16, bit});
                if ((e & 0x80) && f.pollEnabled && f.pollArmed) {
                    const uint8_t kind = f.compareWithData ? FmodeAction::PollData
                                         : (e & 0x20000) ? FmodeAction::PollOne
                                                         : FmodeAction::PollZero;
                    // Poll actions use the word index within the piece, since the poll reads that
                    // piece's TDO alone. pollTdoWords takes this piece's size, so the last polled
                    // piece sets it.
                    f.actions.push_back({kind, uint8_t(e & 0x7F), j / 16, bit});
                    f.pollTdoWords = pieceWords;
                }
            }
        }
        done += pieceBits;
    }
    // Address and data steps are queued after this scan's bit actions, so this scan's bits use the
    // values from before the step.
    if (type & kNextAddress)
        f.actions.push_back({FmodeAction::NextAddress, 0, 0, 0});
    if (type & kNextData)
        f.actions.push_back({FmodeAction::NextData, 0, 0, 0});
    // previousType selects the join, the wait and any poll end for the next scan or for
    // closeVector.
    f.previousType = type;
    return 0;
}

int loadData(int count, const void *data)
{
    FmodeState &f = fm();
    if (f.mode == 0)
        return kModeOff;
    // count must be 1 or more and fit the data buffer; for example, width 16 with 5 items copies 3
    // words, or 12 bytes.
    if (count <= 0 || !data || dataWords(f.width, uint64_t(count)) > FmodeState::kDataWords)
        return kBadRequest;
    std::memcpy(f.data.data(), data, size_t(dataWords(f.width, uint64_t(count))) * 4);
    return 0;
}

int readBuffer(int count, void *out)
{
    FmodeState &f = fm();
    if (f.mode == 0)
        return kModeOff;
    if (count <= 0 || !out || dataWords(f.width, uint64_t(count)) > FmodeState::kDataWords)
        return kBadRequest;
    // Copies out the collected data in the same packed layout that loadData uses.
    std::memcpy(out, f.data.data(), size_t(dataWords(f.width, uint64_t(count))) * 4);
    return 0;
}

int scan(const Link &link, int count, int startAddress)
{
    FmodeState &f = fm();
    if (f.mode == 0)
        return kModeOff;
    if (count < 0)
        return kBadRequest;
    // The first scan call closes the open vector, and an empty vector is refused.
    if (f.open && (f.length == 0 || !closeVector(link)))
        return kBadRequest;
    // A count of 0 only closes the vector.
    if (count == 0)
        return 0;
    const bool read = readMode();
    // Polling runs only in write mode with an armed poll and no stop-on-status; with
    // stop-on-status, poll pieces are sent and drained but not checked.
    const bool polling = !read && f.pollArmed && !f.stopOnStatus;
    // One repetition, with its batch end, must fit the command buffer and its TDO the reply buffer.
    const uint32_t tdoWords = read ? f.length - f.nonTdoWords : polling ? f.pollTdoWords : f.capturedWords;
    // Example: a read vector with 600 TDO words needs 1200 bytes of reply buffer.
    if (2 * tdoWords > kReplyBufferSize || 2 * (f.length + link.batchEndWords()) > kCommandBufferSize)
        return kBadRequest;
    // The poll piece must be non-empty, lie within the vector and have polled TDO words.
    if (polling && (f.pollEnd <= f.pollRestart || f.pollEnd > f.length || f.pollTdoWords == 0))
        return kBadRequest;
    // beginReplay takes the lock and checks the device, and any non-zero return is passed on
    // unchanged.
    const int opened = link.beginReplay();
    if (opened != 0)
        return opened;
    // Every scan call starts the address at startAddress and the data index at 0.
    Cursor c{uint32_t(startAddress), 0};
    const int rc = read        ? readBatches(link, count, c)
                   : polling   ? pollRepetitions(link, count, c)
                               : writeBatches(link, count, c);
    // Failing paths have already released the lock or closed the device, so the lock is released
    // here only on success.
    if (rc != 0)
        return rc;
    link.releaseLock();
    return 0;
}

int status(int *failIndex, int *failFlag)
{
    FmodeState &f = fm();
    if (f.mode == 0)
        return kModeOff;
    // With no failure this returns 0 and leaves both outputs untouched.
    if (!f.failed)
        return 0;
    if (failIndex)
        *failIndex = f.failIndex;
    if (failFlag)
        *failFlag = 1;
    return kStopped;
}

int end()
{
    FmodeState &f = fm();
    if (f.mode == 0)
        return kModeOff;
    // Only the mode is cleared; the recorded vector and data stay for a reentering start.
    f.mode = 0;
    return 0;
}

} // namespace kestre::fmode

namespace kestre::gen1 {

namespace {

// Flags of a TMS word: wait, and last word of a transfer.
constexpr uint16_t kTmsWait = 0x0800;
constexpr uint16_t kTmsLast = 0x1000;

// One word per TMS run: the bits, the clocks minus 1 in bits 8-10, the wait and last-word flags.
class Gen1FmodeLink final : public fmode::Link
{
public:
    void tms(std::vector<uint16_t> &out, int clocks, uint8_t bits, bool wait) const override
    {
        // Example: 8 clocks of bits 0x21 with wait give 0x21 | 7 << 8 | 0x0800 = 0x0F21.
        out.push_back(uint16_t(bits | (clocks - 1) << 8 | (wait ? kTmsWait : 0)));
    }
    // 8 clocks from Run-Test/Idle into Shift: the IR row for IR types, the DR row for 2 and 4.
    void firstTms(std::vector<uint16_t> &out, int t) const override
    {
        const tap::PreambleRow row = (t == 1 || t == 3) ? tap::RowIr : (t == 5 || t == 6) ? tap::Row56 : tap::RowDr;
        // Types outside 1 to 6 get a zero word.
        out.push_back(t >= 1 && t <= 6 ? uint16_t(0x0700 | tap::kPreamble[row][tap::RunTestIdle].bits) : 0);
    }
    // One more clock of TMS 0 that waits and ends the transfer.
    void endOfVector(std::vector<uint16_t> &out) const override { out.push_back(kTmsLast | kTmsWait); }
    // 8192 is the largest count that the 13-bit length field can hold as bits minus 1.
    uint32_t pieceBits() const override { return 8192; }
    // Opcode 1 capture, 2 without; 3 and 4 stay in Shift after the piece.
    uint16_t scanWord(uint32_t bits, bool capture, bool lastPiece) const override
    {
        const uint16_t opcode = lastPiece ? (capture ? 1 : 2) : (capture ? 3 : 4);
        // Example: a last captured piece of 100 bits gives 1 << 13 | 99 = 0x2063.
        return uint16_t(opcode << 13 | ((bits - 1) & 0x1FFF));
    }
    // Batches are 16384 bytes and add no end words, so endBatch only flags the last word.
    uint32_t batchBytes() const override { return 16384; }
    uint32_t batchEndWords() const override { return 0; }
    uint32_t endBatch(uint16_t *words, uint32_t n, bool lastIsTms) const override
    {
        if (n > 0 && lastIsTms)
            words[n - 1] |= kTmsLast;
        return n;
    }

    int moveToIdle() const override { return moveToState(1); }
    int clearAtStart() const override
    {
        // The clear at start is command 16, sent through lockedExchange.
        buildCommand(16);
        return lockedExchange(4);
    }
    int watchStopInput() const override
    {
        configureIo(2, 0);
        if (!takeLock())
            return -3;
        uint8_t status = 0;
        if (deviceCheck() != 0 || getBoardStatus(&status) != 0)
            return gen1::failLocked();
        gen1::releaseLock();
        return 0;
    }
    int beginReplay() const override
    {
        // A busy lock gives 4, the mode-off code, rather than -3; on success the lock stays held
        // for the whole replay.
        if (!takeLock())
            return 4;
        return deviceCheck() != 0 ? gen1::failLocked() : 0;
    }
    int send(const uint16_t *words, uint32_t n) const override
    {
        // Words are copied into the command buffer and sent on the stream endpoint as bytes.
        if (2 * n > kCommandBufferSize)
            return -3;
        std::memcpy(lib().commandBuffer(), words, size_t(n) * 2);
        return sendStream(n * 2);
    }
    // TDO arrives in the reply buffer from the TDO endpoint.
    int readTdo(uint32_t bytes) const override { return readReply(bytes, kEpTdo); }
    int boardStatus(uint8_t &status) const override { return getBoardStatus(&status); }
    int failLocked() const override { return gen1::failLocked(); }
    void releaseLock() const override { gen1::releaseLock(); }
};

} // namespace

const fmode::Link &fmodeLink()
{
    // One link shared by every caller.
    static const Gen1FmodeLink link;
    return link;
}

} // namespace kestre::gen1
