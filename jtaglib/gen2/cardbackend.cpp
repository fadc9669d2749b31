/*
 * Adapts the card to the VectorBackend interface. Most overrides forward to the gen2 function of
 * the same name, driverInfo returns the string that reset writes, and vectorLink hands over the
 * card's fmode link. gen2Backend returns one shared instance, made on its first call.
 */
#include "device/libstate.h"
#include "frame/backend.h"
#include "gen1/fmode.h"
#include "gen2/gen2.h"

namespace kestre {

namespace {

class Gen2Backend final : public VectorBackend
{
public:
    const char *driverInfo() override { return lib().kestreInfo; }
    int reset(int mv) override { return gen2::reset(mv); }
    // Connects the TAP first and then moves to stable state 0; a failed connect skips the move.
    int tmsReset() override
    {
        if (gen2::tapConnect(1) != 0)
            return -3;
        return gen2::moveToState(0);
    }
    int setTrst(int level) override { return gen2::setTrst(level); }
    int setScanClk(int kHz, int mode) override { return gen2::setScanClk(kHz, mode); }
    int scan(uint16_t *tdi, int bits, uint16_t *tdo, int type) override { return gen2::scan(tdi, bits, tdo, type); }
    int scanMultiple(int count, int *types, uint16_t *tdi, int *bits, uint16_t *tdo) override
    {
        return gen2::scanMultiple(count, types, tdi, bits, tdo);
    }
    int circulateDr(unsigned bits, uint16_t *buffer) override { return gen2::circulateDr(bits, buffer); }
    int moveToState(int target) override { return gen2::moveToState(target); }
    int moveToAnyState(int target, int length, int *path) override
    {
        return gen2::moveToAnyState(target, length, path);
    }
    int scanNxClk(int count) override { return gen2::scanNxClk(count); }
    int configureIo(int line, int value) override { return gen2::configureIo(line, value); }
    int setIo(int value) override { return gen2::setIo(value); }
    int readIo(uint8_t *out) override { return gen2::readIo(out); }
    int setVoltage(int mv) override { return gen2::setVoltage(mv); }
    int disconnect() override { return gen2::disconnect(); }
    int tapConnect(int connect) override { return gen2::tapConnect(connect); }

protected:
    const fmode::Link &vectorLink() override { return gen2::fmodeLink(); }
};

} // namespace

Backend &gen2Backend()
{
    // Made on the first call and never freed, so every caller gets the same object for the life of
    // the process.
    static Gen2Backend *backend = new Gen2Backend; // still there when detach parks the card
    return *backend;
}

} // namespace kestre
