/*
 * Moves data between the library and the controller through the transport. Bulk transfers go
 * through the transfer buffer in LibState: a 38-byte header carrying the endpoint and the piece
 * length, followed by up to 4096 data bytes per driver request. Second-generation cards use these
 * requests while a device handle is open and otherwise use the four pipes. Control transfers build
 * their own buffer, with a header and the bytes to write at a controller address.
 */
#include "device/transfers.h"

#include "device/libstate.h"

#include <cstring>
#include <vector>

namespace kestre {

namespace {

void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool isQueried(const char *cls)
{
    return std::strcmp(cls, kTavrinReady) == 0 || std::strcmp(cls, kKestreCard) == 0;
}

} // namespace

std::unique_ptr<DeviceHandle> openInterface(const char *interfaceClass)
{
    LibState &s = lib();
    if (s.detaching || !s.transport)
        return nullptr;
    std::unique_ptr<DeviceHandle> handle = s.transport->open(interfaceClass);
    if (handle && isQueried(interfaceClass)) {
        // The query's first byte is 2, and the driver answers with the transfer size in bytes 1-4,
        // little-endian. For example 4096 gives USB version 2 and 64 gives 1; when the request
        // fails, usbVersion keeps its old value.
        uint8_t query[5] = {2, 0, 0, 0, 0};
        uint32_t returned = 0;
        if (handle->request(kTransferSizeQuery, query, sizeof query, sizeof query, returned)) {
            const uint32_t size = uint32_t(query[1]) | uint32_t(query[2]) << 8 | uint32_t(query[3]) << 16
                                  | uint32_t(query[4]) << 24;
            s.usbVersion = size >= 4096 ? 2 : 1;
        }
    }
    return handle;
}

int bulkOut(DeviceHandle *device, uint32_t count, const uint8_t *bytes, int endpoint)
{
    if (!device)
        return -1;
    LibState &s = lib();
    uint8_t *header = s.transfer.data();
    uint8_t *data = s.commandBuffer();
    // Header byte 13 holds the endpoint, bytes 30-33 the header size and bytes 34-37 the piece
    // length.
    header[13] = uint8_t(endpoint);
    put32(header + 30, kHeaderSize);
    uint32_t done = 0;
    for (;;) {
        // Example: count 10000 goes as pieces of 4096, 4096 and 1808; count 0 sends one empty
        // request and returns 0.
        const uint32_t piece = count - done > kPieceSize ? kPieceSize : count - done;
        put32(header + 34, piece);
        // No copy is made when the piece already sits at the start of the command buffer; memmove
        // is used because the caller's bytes may lie inside that buffer.
        if (bytes + done != data && piece > 0)
            std::memmove(data, bytes + done, piece);
        uint32_t returned = 0;
        // The driver must echo exactly header plus piece, or the whole transfer fails with no
        // retry; pieces already sent stay sent.
        const bool ok = device->request(kBulkTransfer, header, piece + kHeaderSize, piece + kHeaderSize, returned)
                        && returned == piece + kHeaderSize;
        if (!ok)
            return -1;
        done += piece;
        if (done == count)
            return 0;
    }
}

int bulkIn(DeviceHandle *device, uint32_t count, uint8_t *buffer, int endpoint)
{
    if (!device)
        return -2;
    LibState &s = lib();
    // The whole buffer is zeroed first, so every header field other than endpoint, header size and
    // length is zero.
    s.transfer.fill(0);
    uint8_t *header = s.transfer.data();
    const uint8_t *data = s.commandBuffer();
    header[13] = uint8_t(endpoint);
    put32(header + 30, kHeaderSize);
    uint32_t done = 0;
    for (;;) {
        const uint32_t piece = count - done > kPieceSize ? kPieceSize : count - done;
        const bool last = done + piece == count;
        put32(header + 34, piece);
        uint32_t returned = 0;
        const bool ok = device->request(kBulkTransfer, header, piece + kHeaderSize, piece + kHeaderSize, returned)
                        && returned == piece + kHeaderSize;
        // The piece is copied to the caller even when the request failed, so the buffer gets
        // whatever the command buffer then holds.
        if (piece > 0)
            std::memcpy(buffer + done, data, piece);
        // The code tells which piece failed: -2 for the last one, -1 for an earlier one.
        if (!ok)
            return last ? -2 : -1;
        done += piece;
        if (last)
            return 0;
    }
}

namespace {

// Maps endpoint numbers to pipe indexes; 129 and 134 have the USB direction bit (0x80) set, and
// every other endpoint maps to -1.
int pipeOf(int endpoint)
{
    switch (endpoint) {
    case 1: return 0;
    case 129: return 1;
    case 2: return 2;
    case 134: return 3;
    default: return -1;
    }
}

} // namespace

bool openPipeMode()
{
    LibState &s = lib();
    // The pipes are opened once and then kept; they are not opened while detaching or when there
    // is no transport.
    if (!s.pipes && !s.detaching && s.transport)
        s.pipes = s.transport->openPipes(kKestrePipes);
    return s.pipes != nullptr;
}

int pipeOut(uint32_t count, const uint8_t *bytes, int endpoint)
{
    LibState &s = lib();
    const int pipe = pipeOf(endpoint);
    // An unknown endpoint moves nothing and reports success.
    if (pipe < 0)
        return 0;
    if (!s.pipes)
        return -1;
    return s.pipes->write(pipe, bytes, count) == long(count) ? 0 : -1;
}

int pipeIn(uint32_t count, uint8_t *buffer, int endpoint)
{
    LibState &s = lib();
    const int pipe = pipeOf(endpoint);
    if (pipe < 0)
        return 0;
    if (!s.pipes)
        return -2;
    return s.pipes->read(pipe, buffer, count) == long(count) ? 0 : -2;
}

int cardOut(uint32_t count, const uint8_t *bytes, int endpoint)
{
    LibState &s = lib();
    // The device handle takes precedence. With neither a handle nor pipes, bulkOut gets null and
    // returns -1 (bulkIn returns -2 in cardIn).
    if (s.device || !s.pipes)
        return bulkOut(s.device.get(), count, bytes, endpoint);
    return pipeOut(count, bytes, endpoint);
}

int cardIn(uint32_t count, uint8_t *buffer, int endpoint)
{
    LibState &s = lib();
    if (s.device || !s.pipes)
        return bulkIn(s.device.get(), count, buffer, endpoint);
    return pipeIn(count, buffer, endpoint);
}

int controlTransfer(DeviceHandle *device, uint16_t address, uint16_t length, const uint8_t *data)
{
    if (!device)
        return -1;
    // The buffer is zero-filled. Bytes 0-1 are fixed request bytes, 2-3 the target address, 6-7
    // the length and 8-11 the value 10; bytes 30-37 carry the header size and length as in bulk
    // transfers.
    std::vector<uint8_t> buf(size_t(length) + kHeaderSize, 0);
    buf[0] = 0x40;
    buf[1] = 0xA0;
    put16(&buf[2], address);
    put16(&buf[6], length);
    put32(&buf[8], 10);
    put32(&buf[30], kHeaderSize);
    put32(&buf[34], length);
    if (length > 0)
        std::memcpy(&buf[kHeaderSize], data, length);
    uint32_t returned = 0;
    const uint32_t total = uint32_t(buf.size());
    // Success needs the driver to echo the entire buffer back.
    return device->request(kControlTransfer, buf.data(), total, total, returned) && returned == total ? 0 : -1;
}

} // namespace kestre
