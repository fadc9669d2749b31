#pragma once
// All process-wide state of the library in one place.
#include "device/attachblock.h"
#include "device/namedlock.h"
#include "device/transport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestre {

class Backend;

// Repeated-vector mode: one recorded vector of stream words replayed with an address counter and a
// data buffer substituted into chosen bits.
struct FmodeAction
{
    uint8_t kind;    // FmodeAction::Kind
    uint8_t number;  // address bit or data bit
    uint32_t word;   // vector word (data bits in read mode: TDO word; polls: word of the polled piece)
    uint8_t bit;
    enum Kind : uint8_t { AddressBit, DataBit, NextAddress, NextData, PollZero, PollOne, PollData };
};

struct FmodeState
{
    static constexpr uint32_t kModeRead = 0x10000, kModeWrite = 0x20000, kModeThird = 0x40000;
    static constexpr uint32_t kVectorWords = 32768;
    static constexpr uint32_t kDataWords = 65536;

    uint32_t mode = 0; // 0 off
    int width = 0;
    std::array<uint16_t, kVectorWords> vector{};
    std::array<uint8_t, kVectorWords> isTms{}; // a TMS word (the first generation flags the last one)
    uint32_t length = 0;
    std::vector<FmodeAction> actions;
    uint32_t previousType = 0;
    uint32_t nonTdoWords = 0;
    uint32_t capturedWords = 0; // data words of the pieces that capture TDO
    uint32_t pollRestart = 0;
    uint32_t pollEnd = 0;
    uint32_t pollTdoWords = 0;
    bool open = false;
    bool endsWithIdle = false;
    bool pollEnabled = false;
    bool pollArmed = false;
    bool stopOnStatus = false;
    bool compareWithData = false;
    bool failed = false;
    int failIndex = 0;
    std::array<uint32_t, kDataWords> data{};
    std::vector<uint16_t> batch; // repetitions being built for one transfer, with the batch end
};

// Second-generation card: register and port shadows, pin map, and what the last calls set.
struct CardState
{
    CardState();
    std::array<uint16_t, 25> regs{}; // stream registers 0-24
    uint16_t ports12 = 0;            // port 1 in the low byte, port 2 in the high byte
    uint16_t ports34 = 0;            // ports 3 and 4 likewise
    uint16_t enable1 = 0;            // output-enable masks of ports 1 and 3
    uint16_t enable3 = 0;
    uint8_t active = 0;              // bit 0 port 1 ... bit 3 port 4
    std::array<std::array<uint8_t, 8>, 4> pinMap; // pin of each signal 0-7, per port
    int lastMillivolts = -1;         // none yet
    int lastKHz = 0;
    char firmware[16] = "";
};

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

    CardState card;

    // First-generation back end.
    int tapState = 0;
    bool clearPending = false;
    int tapPort = 0;
    int lastResult = 0;
    std::array<uint8_t, 18> clockBlock{};
    // Results of the last command reply read (byte 0 status, byte 1 value).
    uint8_t lastStatus = 0;
    uint8_t lastValue = 0;
    // Short-scan list of the controller: scan lengths in 16-bit words.
    std::vector<uint32_t> shortScanWords;
    FmodeState fmode;
};

LibState &lib();
// Puts the library back to its state at load, with the given transport (tests).
void resetLibState(std::unique_ptr<Transport> transport);

} // namespace kestre
