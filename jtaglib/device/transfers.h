#pragma once
// Driver transfers on the open device: bulk pieces of 4096 bytes with the 38-byte header,
// control transfers to the controller's memory, and opening an interface class.
#include "device/transport.h"

#include <cstdint>
#include <memory>

namespace kestre {

// Opens the first interface of a class (none while detaching). For the ready and the
// second-generation interfaces the transfer-size query sets the USB version.
std::unique_ptr<DeviceHandle> openInterface(const char *interfaceClass);

// 0, or -1 on any failure or without a device.
int bulkOut(DeviceHandle *device, uint32_t count, const uint8_t *bytes, int endpoint);
// 0; -2 without a device or when the last piece failed; -1 when an earlier piece failed.
int bulkIn(DeviceHandle *device, uint32_t count, uint8_t *buffer, int endpoint);
// Pipe mode: opens the four pipes unless they are open; true when they are.
bool openPipeMode();
// Through the pipes (1 PIPE00, 129 PIPE01, 2 PIPE02, 134 PIPE03; other endpoints move nothing
// and return 0): 0 when all bytes moved, else -1 (write) or -2 (read).
int pipeOut(uint32_t count, const uint8_t *bytes, int endpoint);
int pipeIn(uint32_t count, uint8_t *buffer, int endpoint);
// Second generation: the transfer requests while the device handle is open, else the pipes.
int cardOut(uint32_t count, const uint8_t *bytes, int endpoint);
int cardIn(uint32_t count, uint8_t *buffer, int endpoint);
// 0 or -1.
int controlTransfer(DeviceHandle *device, uint16_t address, uint16_t length, const uint8_t *data);

} // namespace kestre
