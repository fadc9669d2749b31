/*
 * Builds and resets the process-wide library state. lib() creates it once, on first use, with the
 * simulator transport, the initial clock block and the "hard_reset must be called" info texts. It
 * never deletes it, so code that runs from static destructors or from the loader's detach still
 * finds it. resetLibState clears every field back to that state for tests, but leaves block and
 * attached as they are.
 */
#include "device/libstate.h"

#include "device/simtransport.h"

#include <cstring>

namespace kestre {

namespace {
constexpr std::array<uint8_t, 18> kInitialClockBlock = {0xB0, 0x00, 0x0D, 0x4E, 0x40, 0x00, 0x00, 0x20, 0x00,
                                                        0x00, 0x20, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x0C};
}

CardState::CardState()
{
    // Identity pin map: on every port, signal i starts on pin i.
    for (auto &port : pinMap)
        for (uint8_t i = 0; i < 8; ++i)
            port[i] = i;
}

LibState::LibState() : transport(std::make_unique<SimTransport>()), clockBlock(kInitialClockBlock)
{
    // The message is shorter than the 256-byte buffer, so strncpy zero-fills the rest and the text
    // stays terminated.
    std::strncpy(tavrinInfo, kNoResetInfo, sizeof tavrinInfo);
    std::strncpy(kestreInfo, kNoResetInfo, sizeof kestreInfo);
}

LibState &lib()
{
    static LibState *state = new LibState; // outlives every static destructor, as detach needs it
    return *state;
}

void resetLibState(std::unique_ptr<Transport> transport)
{
    LibState &s = lib();
    // The device handle and the pipes are dropped before the transport is swapped, so no handle
    // from the old transport outlives the change.
    s.device.reset();
    s.pipes.reset();
    s.transport = std::move(transport);
    s.deviceChecked = false;
    s.usbVersion = 0;
    s.loadFailed = false;
    s.skipFpgaOnce = false;
    s.loaderInUse = false;
    s.fastClock = false;
    s.detaching = false;
    s.transfer.fill(0);
    s.reply.fill(0);
    // forget closes a lock's file only when it is not held; a held lock keeps its descriptor
    // across the reset.
    s.tavrin.forget();
    s.kestreLock.forget();
    s.backend = nullptr;
    std::strncpy(s.tavrinInfo, kNoResetInfo, sizeof s.tavrinInfo);
    std::strncpy(s.kestreInfo, kNoResetInfo, sizeof s.kestreInfo);
    s.card = CardState();
    s.tapState = 0;
    s.clearPending = false;
    s.tapPort = 0;
    s.lastResult = 0;
    s.clockBlock = kInitialClockBlock;
    s.lastStatus = s.lastValue = 0;
    s.shortScanWords.clear();
    s.fmode.mode = 0;
    s.fmode.length = 0;
    s.fmode.actions.clear();
    s.fmode.open = false;
    s.fmode.failed = false;
    s.fmode.failIndex = 0;
}

} // namespace kestre
