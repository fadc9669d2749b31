/*
 * Works on the controller's boot EEPROM through the first-generation command exchange.
 * programEepromEx and readSmallEeprom take the lock, check the device and close it on any failure,
 * so a later operation reopens it; programEepromFw and reloadXilinx do neither. verifyEeprom
 * compares the eight bytes read back with the BootRecord item.
 */
#include "device/libstate.h"
#include "gen1/gen1.h"
#include "loaders/loaders.h"

#include <cstring>

namespace kestre::loaders {

int programEepromEx(const uint8_t *record)
{
    if (!record)
        return -3;
    LibState &s = lib();
    if (!gen1::takeLock())
        return -3;
    if (gen1::deviceCheck() != 0) {
        gen1::closeDevice();
        gen1::releaseLock();
        return -3;
    }
    int rc = -1;
    // One command 14 per record byte, with the byte's index in c[1]; only the last exchange's rc
    // and reply decide the result.
    for (int i = 0; i < 8; ++i) {
        uint8_t *c = s.commandBuffer();
        c[0] = 14;
        c[1] = uint8_t(i);
        c[2] = record[i];
        gen1::sendCommand(3);
        rc = gen1::readReply(2);
    }
    gen1::releaseLock();
    if (rc == 0 && s.reply[0] == 1 && s.reply[1] == 1)
        return 0;
    gen1::closeDevice();
    return -3;
}

int readSmallEeprom(uint8_t *out)
{
    if (!out)
        return -3;
    LibState &s = lib();
    if (!gen1::takeLock())
        return -3;
    if (gen1::deviceCheck() != 0) {
        gen1::closeDevice();
        gen1::releaseLock();
        return -3;
    }
    gen1::buildCommand(36, 80, 0, 8);
    const bool sent = gen1::sendCommand(4) == 0;
    const bool read = sent && gen1::readReply(9) == 0;
    gen1::releaseLock();
    if (read && s.reply[0] == 1) {
        std::memcpy(out, s.reply.data() + 1, 8);
        return 0;
    }
    gen1::closeDevice();
    return -3;
}

int verifyEeprom()
{
    uint8_t held[8];
    // Every failure gives -5: a failed read, a BootRecord that is empty or not 8 bytes, or a
    // mismatch.
    if (readSmallEeprom(held) != 0)
        return -5;
    const Blob boot = builtin(Item::BootRecord);
    if (!boot.data || boot.size != 8)
        return -5;
    return std::memcmp(held, boot.data, 8) == 0 ? 0 : -5;
}

int programEepromFw(int count, const uint8_t *bytes)
{
    if (count < 0 || (count > 0 && !bytes))
        return 0;
    LibState &s = lib();
    uint32_t address = 0;
    uint32_t left = uint32_t(count);
    for (;;) {
        // At most 32 bytes per command, after a big-endian address: count 70 sends 32 at 0, 32 at
        // 32, then 6 at 64, while count 0 sends one address-only command.
        const uint32_t n = left <= 32 ? left : 32;
        uint8_t *c = s.commandBuffer();
        c[0] = 14;
        c[1] = uint8_t(address >> 8);
        c[2] = uint8_t(address);
        if (n > 0)
            std::memcpy(c + 3, bytes + address, n);
        const bool ok = gen1::sendCommand(n + 3) == 0 && gen1::readReply(2) == 0;
        if (left <= 32)
            return ok && s.reply[1] != 0 ? 1 : 0;
        if (!ok || s.reply[1] == 0)
            return 0;
        address += 32;
        left -= 32;
    }
}

int reloadXilinx()
{
    gen1::buildCommand(18);
    return gen1::exchange(4);
}

} // namespace kestre::loaders
