#pragma once
// Repeated-vector mode of the first generation (the second generation keeps the same bookkeeping).
#include <cstdint>

namespace kestre::gen1 {

// Where bit `bit` of data item `item` sits in the data buffer for a data width in bits: items of
// up to 8 bits are packed four to a 32-bit word, up to 16 bits two, up to 32 bits one; wider
// items take 2, 3 or 4 words.
struct DataBitPlace
{
    uint32_t word;
    uint32_t bit;
};
DataBitPlace dataBitPlace(int width, uint32_t item, uint32_t bit);

// Results: 0, 4 mode off (on, for the start), 7 missing mode flags or a request that does not
// fit the buffers, 2 a failed poll, a stop by the board status or a failed start, -3 a failed
// transfer during a replay.
int fmodeStart(int width, int flags);
// Field map entry per bit (or none): bits 8-12 an address bit 0-29, or 30 for data bit (bits
// 0-6), 31 for neither; bit 7 a poll bit (bit 17: passes on 1, else on 0).
int fmodeBaseVector(int bits, const uint16_t *tdi, const int *fieldMap, int typeValue);
int fmodeLoadData(int count, const void *data);
int fmodeScan(int count, int startAddress);
int fmodeStatus(int *failIndex, int *failFlag);
int fmodeEnd();
int fmodeReadBuffer(int count, void *out);

} // namespace kestre::gen1
