#pragma once

// What a simulated controller offers the socket server: the device-interface classes it
// presents on the bus, and the driver requests on an open interface. The server keeps
// the wire protocol, the record, the request faults and the interleave check; a
// controller generation keeps everything behind the driver.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jtagsim {

// The device-interface classes, as the socket names spell them.
constexpr const char *kReadyInterface = "{CA0578B9-1581-4D7C-9B8E-33FDCAF427B4}";
constexpr const char *kLoaderInterface = "{CA0578B9-1581-4D7C-9B8F-33FDCAF427B4}";
constexpr const char *kCardInterface = "{627E1BE5-B588-4FDF-A745-C969D7037735}";
constexpr const char *kCardPipeInterface = "{0B993C5F-D166-48E1-9EF1-5A5AC920C4DB}";
// Pipe mode: "<pipe class>/PIPE0n" is a pipe; pipe n carries this endpoint.
constexpr int kPipes = 4;
constexpr uint8_t kPipeEndpoint[kPipes] = {1, 129, 2, 134};

// One open interface: the connection that opened it and the class it opened.
struct Link
{
    unsigned id;
    std::string iface;
};

class Controller
{
public:
    virtual ~Controller() = default;

    // Interface classes present now (at `nowMs` on the monotonic clock).
    virtual std::vector<std::string> presentInterfaces(int64_t nowMs) const = 0;
    // Milliseconds until the presence changes by itself (re-enumeration), or -1.
    virtual int64_t msUntilBusChange(int64_t nowMs) const = 0;
    // Interfaces whose open handles the controller has just dropped (it left the bus).
    virtual std::vector<std::string> takeDropped() = 0;

    // Control transfer on endpoint 0 to `address`; false fails the request.
    virtual bool control(const Link &link, uint16_t address, const uint8_t *data, size_t n, int64_t nowMs) = 0;
    // Bulk write to an out endpoint.
    virtual bool bulkOut(const Link &link, uint8_t endpoint, const uint8_t *data, size_t n) = 0;
    // Bulk read of exactly n bytes from an in endpoint into `data`.
    virtual bool bulkIn(const Link &link, uint8_t endpoint, uint8_t *data, size_t n) = 0;
    // Transfer size reported for an endpoint.
    virtual uint32_t transferSize(const Link &link, uint8_t endpoint) = 0;
    // The handle of `link` was closed.
    virtual void closed(const Link &link) = 0;

    // Something is owed in the exchange under way (a reply or TDO not yet read, a load
    // or a scan batch not yet finished); `what` says which.
    virtual bool exchangeOpen(std::string *what) const = 0;
    // The owner of the open exchange went away: drop what it left behind.
    virtual void abandonExchange() = 0;

    // key=value lines for the status file: the state, and the counters that change with
    // every scan (written once the emulator is idle, so streaming stays fast).
    virtual std::string status() const = 0;
    virtual std::string counters() const = 0;
};

} // namespace jtagsim
