#pragma once
// Built-in controller data and the loading of firmware, FPGA and boot EEPROM.
#include "device/transport.h"

#include <cstdint>
#include <memory>

namespace kestre::loaders {

enum class Item { Firmware, FpgaReady, FpgaLoader, FpgaCard, ClockMhz, Clock50k, BootRecord, kCount };

struct Blob
{
    const uint8_t *data = nullptr;
    uint32_t size = 0;
};

// The item from the folder named by KESTRE_JTAG_DATA when it holds that file (it must have the
// item's exact size), else the built-in placeholder. An empty blob when the file is unusable.
Blob builtin(Item item);
// File name of an item in KESTRE_JTAG_DATA.
const char *fileName(Item item);
uint32_t expectedSize(Item item);

// Firmware download through the loader interface; on success the re-enumerated controller,
// opened again on the loader interface.
std::unique_ptr<DeviceHandle> downloadFirmware(DeviceHandle *loader);
// FPGA load on the open device through the command exchange of a generation (the first by
// default): send n command-buffer bytes on endpoint 1, read n reply bytes from an endpoint.
using SendCommand = int (*)(uint32_t n);
using ReadReply = int (*)(uint32_t n, int endpoint);
bool loadFpga(const uint8_t *image, uint32_t length, SendCommand send = nullptr, ReadReply read = nullptr);

// Boot EEPROM (results as the exports).
int programEepromEx(const uint8_t *record);
int readSmallEeprom(uint8_t *out);
int verifyEeprom();
int programEepromFw(int count, const uint8_t *bytes);
int reloadXilinx();

// Time between polls for the re-enumerated controller (milliseconds) and their number.
constexpr int kReenumeratePollMs = 250;
constexpr int kReenumeratePolls = 40;

} // namespace kestre::loaders
