/*
 * Sends an FPGA image as a block-count command and then 64-byte commands, succeeding when the one
 * reply's second byte is nonzero.
 */
#include "device/libstate.h"
#include "gen1/gen1.h"
#include "loaders/loaders.h"

#include <cstring>

namespace kestre::loaders {

bool loadFpga(const uint8_t *image, uint32_t length, SendCommand send, ReadReply read)
{
    if (!image)
        return false;
    if (!send)
        send = gen1::sendCommand;
    if (!read)
        read = gen1::readReply;
    LibState &s = lib();
    // Length 200 gives 4 blocks of 64, 64, 64 and 8 bytes; a multiple of 64 ends on a full block.
    const uint32_t blocks = (length + 63) / 64;
    const uint32_t last = length % 64 ? length % 64 : 64;
    gen1::buildCommand(20, uint8_t(blocks), uint8_t(blocks >> 8), 0);
    if (send(4) != 0)
        return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint32_t n = b + 1 < blocks ? 64 : last;
        std::memcpy(s.commandBuffer(), image + 64 * b, n);
        if (send(n) != 0)
            return false;
    }
    return read(2, gen1::kEpReply) == 0 && s.reply[1] != 0;
}

} // namespace kestre::loaders
