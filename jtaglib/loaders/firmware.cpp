/*
 * Loads the Firmware item into the controller over control transfers. The CPU is held, each data
 * record is written to its address, and the CPU is released. The controller is then polled until
 * it re-enumerates and opens on the loader interface. A missing item or any failed transfer gives
 * nullptr.
 */
#include "device/libstate.h"
#include "device/transfers.h"
#include "loaders/loaders.h"

#include <chrono>
#include <thread>

namespace kestre::loaders {

namespace {
constexpr uint16_t kCpuControl = 0xE600; // the microcontroller's CPU control register
constexpr uint32_t kRecordSize = 22;
} // namespace

std::unique_ptr<DeviceHandle> downloadFirmware(DeviceHandle *loader)
{
    const Blob fw = builtin(Item::Firmware);
    if (!fw.data)
        return nullptr;
    const uint8_t hold = 1;
    if (controlTransfer(loader, kCpuControl, 1, &hold) != 0)
        return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Only whole 22-byte records are read, and a length byte above 16 is clipped to 16.
    for (uint32_t at = 0; at + kRecordSize <= fw.size; at += kRecordSize) {
        const uint8_t *rec = fw.data + at;
        if (rec[4] != 0)
            continue; // the end record carries no data
        const uint16_t address = uint16_t(rec[2] | rec[3] << 8);
        const uint16_t length = rec[0] > 16 ? 16 : rec[0];
        if (controlTransfer(loader, address, length, rec + 5) != 0)
            return nullptr;
    }
    const uint8_t run = 0;
    if (controlTransfer(loader, kCpuControl, 1, &run) != 0)
        return nullptr;
    // The controller drops off the bus and comes back running the program.
    for (int poll = 0; poll < kReenumeratePolls; ++poll) {
        // 40 polls of 250 ms give the controller about ten seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReenumeratePollMs));
        if (auto handle = openInterface(kTavrinLoader))
            return handle;
    }
    return nullptr;
}

} // namespace kestre::loaders
