#pragma once
// All process-wide state of the library in one place.
#include "device/attachblock.h"
#include "device/namedlock.h"
#include "device/transport.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kestre {

class Backend;

constexpr uint32_t kHeaderSize = 38;
constexpr uint32_t kCommandBufferSize = 65536;
constexpr uint32_t kReplyBufferSize = 16416;
constexpr uint32_t kPieceSize = 4096;
constexpr const char *kNoResetInfo = "hard_reset must be called before calling this function";

struct LibState
{
    LibState();

    // Device layer.
    std::unique_ptr<Transport> transport;
    std::unique_ptr<DeviceHandle> device;
    std::unique_ptr<PipeSet> pipes; // second generation without the transfer-request driver
    bool deviceChecked = false;
    int usbVersion = 0;
    bool loadFailed = false;
    bool skipFpgaOnce = false;
    bool loaderInUse = false;
    bool fastClock = false;
    bool detaching = false;
    // Transfer buffer: header + data; the data area is the command buffer of both back ends.
    std::array<uint8_t, kHeaderSize + kCommandBufferSize> transfer{};
    std::array<uint8_t, kReplyBufferSize> reply{};
    uint8_t *commandBuffer() { return transfer.data() + kHeaderSize; }

    NamedLock tavrin{"TAVRIN"};
    NamedLock kestreLock{"KESTRE"};
    AttachBlock block;
    bool attached = false;

    // Frame.
    Backend *backend = nullptr;
    char tavrinInfo[256];
    char kestreInfo[256];

    // First-generation back end.
    int tapState = 0;
    bool clearPending = false;
    int tapPort = 0;
    int lastResult = 0;
    std::array<uint8_t, 18> clockBlock{};
    // Results of the last command reply read (byte 0 status, byte 1 value).
    uint8_t lastStatus = 0;
    uint8_t lastValue = 0;
};

LibState &lib();
// Puts the library back to its state at load, with the given transport (tests).
void resetLibState(std::unique_ptr<Transport> transport);

} // namespace kestre
