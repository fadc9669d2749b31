/*
 * Declares the interface of a controller generation: 24 pure virtual operations, numbered in the
 * order hard_reset binds them, matching the exported calls one for one. VectorBackend implements
 * slots 18-24 once for all generations and asks its subclass only for an fmode::Link through
 * vectorLink. gen1Backend and gen2Backend give the two back ends.
 */
#pragma once
// One back end per controller generation: the 24 operations hard_reset binds as a whole.
#include <cstdint>

namespace kestre {

class Backend
{
public:
    virtual ~Backend() = default;
    virtual const char *driverInfo() = 0;                                     // 1
    virtual int reset(int millivolts) = 0;                                    // 2
    virtual int tmsReset() = 0;                                               // 3
    virtual int setTrst(int level) = 0;                                       // 4
    virtual int setScanClk(int kHz, int mode) = 0;                            // 5
    // tdi and tdo are arrays of 16-bit words holding bits bits; type is the scan code the exported
    // wrappers pass (1-4 and 9-13, or any value through EnhancedScanEngine).
    virtual int scan(uint16_t *tdi, int bits, uint16_t *tdo, int type) = 0;   // 6
    virtual int scanMultiple(int count, int *types, uint16_t *tdi, int *bits, uint16_t *tdo) = 0; // 7
    virtual int circulateDr(unsigned bits, uint16_t *buffer) = 0;             // 8
    virtual int moveToState(int target) = 0;                                  // 9
    virtual int moveToAnyState(int target, int length, int *path) = 0;        // 10
    virtual int scanNxClk(int count) = 0;                                     // 11
    virtual int configureIo(int line, int value) = 0;                         // 12
    virtual int setIo(int value) = 0;                                         // 13
    virtual int readIo(uint8_t *out) = 0;                                     // 14
    virtual int setVoltage(int millivolts) = 0;                               // 15
    virtual int disconnect() = 0;                                             // 16
    virtual int tapConnect(int connect) = 0;                                  // 17
    virtual int fmodeStart(int width, int flags) = 0;                         // 18
    virtual int fmodeBaseVector(int bits, uint16_t *tdi, int *fieldMap, int type) = 0; // 19
    virtual int fmodeLoadData(int count, void *data) = 0;                     // 20
    virtual int fmodeScan(int count, int startAddress) = 0;                   // 21
    virtual int fmodeStatus(int *failIndex, int *failFlag) = 0;               // 22
    virtual int fmodeEnd() = 0;                                               // 23
    virtual int fmodeReadBuffer(int count, void *out) = 0;                    // 24
};

namespace fmode {
class Link;
}

// A back end whose repeated-vector slots (18-24) run the shared bookkeeping on its own stream words.
class VectorBackend : public Backend
{
public:
    int fmodeStart(int width, int flags) override;
    int fmodeBaseVector(int bits, uint16_t *tdi, int *fieldMap, int type) override;
    int fmodeLoadData(int count, void *data) override;
    int fmodeScan(int count, int startAddress) override;
    int fmodeStatus(int *failIndex, int *failFlag) override;
    int fmodeEnd() override;
    int fmodeReadBuffer(int count, void *out) override;

protected:
    // The shared slots 18-24 call this to get the subclass's link each time they need it.
    virtual const fmode::Link &vectorLink() = 0;
};

// The first-generation back end (one instance per process).
Backend &gen1Backend();
// The second-generation (card) back end.
Backend &gen2Backend();

} // namespace kestre
