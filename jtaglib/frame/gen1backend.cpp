/*
 * Adapts the gen1 free functions to the Backend interface: each override passes its arguments
 * unchanged to the gen1 function of the same role. driverInfo returns the text that gen1::reset
 * writes into the library state. Repeated-vector calls come in through VectorBackend, which uses
 * vectorLink to hand the gen1 fmode link to the shared fmode code. gen1Backend returns one
 * instance for the whole process, and hardReset stores it as the bound back end.
 */
#include "backend.h"
#include "device/libstate.h"
#include "gen1/fmode.h"
#include "gen1/gen1.h"

namespace kestre {

namespace {

class Gen1Backend final : public VectorBackend
{
public:
    // tavrinInfo is filled by gen1::reset; before the first successful reset this returns whatever
    // LibState started it with.
    const char *driverInfo() override { return lib().tavrinInfo; }
    int reset(int mv) override { return gen1::reset(mv); }
    int tmsReset() override { return gen1::tmsReset(); }
    int setTrst(int level) override { return gen1::setTrst(level); }
    int setScanClk(int kHz, int mode) override { return gen1::setScanClk(kHz, mode); }
    int scan(uint16_t *tdi, int bits, uint16_t *tdo, int type) override { return gen1::scan(tdi, bits, tdo, type); }
    int scanMultiple(int count, int *types, uint16_t *tdi, int *bits, uint16_t *tdo) override
    {
        return gen1::scanMultiple(count, types, tdi, bits, tdo);
    }
    int circulateDr(unsigned bits, uint16_t *buffer) override { return gen1::circulateDr(bits, buffer); }
    int moveToState(int target) override { return gen1::moveToState(target); }
    int moveToAnyState(int target, int length, int *path) override
    {
        return gen1::moveToAnyState(target, length, path);
    }
    int scanNxClk(int count) override { return gen1::scanNxClk(count); }
    int configureIo(int line, int value) override { return gen1::configureIo(line, value); }
    int setIo(int value) override { return gen1::setIo(value); }
    int readIo(uint8_t *out) override { return gen1::readIo(out); }
    int setVoltage(int mv) override { return gen1::setVoltage(mv); }
    int disconnect() override { return gen1::disconnect(); }
    int tapConnect(int connect) override { return gen1::tapConnect(connect); }

protected:
    // The shared fmode code reaches the gen1 command set only through this link.
    const fmode::Link &vectorLink() override { return gen1::fmodeLink(); }
};

} // namespace

Backend &gen1Backend()
{
    // Created on the first call and never deleted, so every call returns the same object.
    static Gen1Backend *backend = new Gen1Backend; // still there when detach parks the controller
    return *backend;
}

} // namespace kestre
