#pragma once
// The seam where the kernel driver of the controller used to be: open an interface by its
// class identifier, then send driver requests on it. The simulator transport implements it
// over Unix-domain sockets; tests put a recording transport in its place.
#include <cstdint>
#include <memory>

namespace kestre {

// Driver request codes.
constexpr uint32_t kControlTransfer = 0x220020;
constexpr uint32_t kBulkTransfer = 0x220024;
constexpr uint32_t kTransferSizeQuery = 0x220034;

// Interface classes.
constexpr const char *kTavrinReady = "{CA0578B9-1581-4D7C-9B8E-33FDCAF427B4}";
constexpr const char *kTavrinLoader = "{CA0578B9-1581-4D7C-9B8F-33FDCAF427B4}";
constexpr const char *kKestreCard = "{627E1BE5-B588-4FDF-A745-C969D7037735}";
constexpr const char *kKestrePipes = "{0B993C5F-D166-48E1-9EF1-5A5AC920C4DB}";

class DeviceHandle
{
public:
    virtual ~DeviceHandle() = default;
    // One driver request. buf holds inLength bytes of input and receives up to outCapacity
    // bytes of output; returned is the driver's byte count. False when the request failed.
    virtual bool request(uint32_t code, uint8_t *buf, uint32_t inLength, uint32_t outCapacity,
                         uint32_t &returned) = 0;
};

// The four pipes of a pipe-per-endpoint driver (PIPE00-PIPE03).
class PipeSet
{
public:
    virtual ~PipeSet() = default;
    // Bytes written or read (fewer, or -1, when the pipe failed).
    virtual long write(int pipe, const uint8_t *data, uint32_t n) = 0;
    virtual long read(int pipe, uint8_t *buffer, uint32_t n) = 0;
};

class Transport
{
public:
    virtual ~Transport() = default;
    // Null when no interface of that class is present.
    virtual std::unique_ptr<DeviceHandle> open(const char *interfaceClass) = 0;
    // Null unless all four pipes of the class open.
    virtual std::unique_ptr<PipeSet> openPipes(const char *interfaceClass)
    {
        (void)interfaceClass;
        return nullptr;
    }
};

} // namespace kestre
