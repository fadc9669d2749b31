/*
 * Embeds seven controller data files in the library's read-only data and serves each item from a
 * same-named file in the folder named by KESTRE_JTAG_DATA, else from the embedded copy. gLoaded
 * caches one read per item under its own mutex. builtin() reads again only on the first call, or
 * when the variable's value differs from the folder last read. A wrong-sized file is reported and
 * yields an empty blob instead of the embedded copy.
 */
#include "device/report.h"
#include "loaders/loaders.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// The placeholder files generated at build time are part of the library's read-only data.
#define KESTRE_INCBIN(sym, file)                                                                      \
    __asm__(".section .rodata\n.balign 16\n.hidden " #sym "\n.globl " #sym "\n" #sym ":\n.incbin \"" \
            KESTRE_PLACEHOLDER_DIR "/" file "\"\n.hidden " #sym "_end\n.globl " #sym "_end\n" #sym       \
            "_end:\n.previous\n");                                                                    \
    extern "C" const uint8_t sym[];                                                                   \
    extern "C" const uint8_t sym##_end[];

// Each use defines sym at the start of the included bytes and sym_end just after them, so end
// minus begin is the embedded length.
KESTRE_INCBIN(kestre_ph_firmware, "placeholder-tavrin-firmware.bin")
KESTRE_INCBIN(kestre_ph_ready, "placeholder-tavrin-ready.bit")
KESTRE_INCBIN(kestre_ph_loader, "placeholder-tavrin-loader.bit")
KESTRE_INCBIN(kestre_ph_card, "placeholder-kestre-card.bit")
KESTRE_INCBIN(kestre_ph_mhz, "placeholder-clock-mhz.bin")
KESTRE_INCBIN(kestre_ph_50k, "placeholder-clock-50khz.bin")
KESTRE_INCBIN(kestre_ph_boot, "placeholder-boot-record.bin")

namespace kestre::loaders {

namespace {

struct ItemInfo
{
    const char *file;
    uint32_t size;
    const uint8_t *begin;
    const uint8_t *end;
};

// Indexed by int(Item), so the rows must follow the order of the Item enum.
const ItemInfo kItems[int(Item::kCount)] = {
    {"tavrin-firmware.bin", 480 * 22, kestre_ph_firmware, kestre_ph_firmware_end},
    {"tavrin-ready.bit", 78756, kestre_ph_ready, kestre_ph_ready_end},
    {"tavrin-loader.bit", 180252, kestre_ph_loader, kestre_ph_loader_end},
    {"kestre-card.bit", 212392, kestre_ph_card, kestre_ph_card_end},
    {"clock-mhz.bin", 145 * 12, kestre_ph_mhz, kestre_ph_mhz_end},
    {"clock-50khz.bin", 20 * 12, kestre_ph_50k, kestre_ph_50k_end},
    {"boot-record.bin", 8, kestre_ph_boot, kestre_ph_boot_end},
};

// Real data read from KESTRE_JTAG_DATA, read again only when that folder changes.
struct Loaded
{
    std::mutex mutex;
    bool read = false;
    std::string dir;
    std::vector<uint8_t> bytes;
    // Set once the file opens, even at the wrong size; the embedded copy is then not used for this
    // folder.
    bool fromFile = false;
    bool usable = true;
};
Loaded gLoaded[int(Item::kCount)];

void loadFile(Item item, Loaded &slot, const std::string &dir)
{
    // The slot is reset first, so an empty folder or a file that will not open leaves fromFile
    // false, and builtin() returns the embedded copy.
    slot.read = true;
    slot.dir = dir;
    slot.bytes.clear();
    slot.fromFile = false;
    slot.usable = true;
    if (dir.empty())
        return;
    const ItemInfo &info = kItems[int(item)];
    const std::string path = dir + "/" + info.file;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    // One byte more than expected is requested so that a longer file shows up as n != size: a
    // 9-byte boot record reads 9, not 8.
    std::vector<uint8_t> bytes(info.size + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    slot.fromFile = true;
    if (n != info.size) {
        const std::string text = path + " is not " + std::to_string(info.size) + " bytes long; it is not used.";
        showMessage("Controller data", text.c_str());
        slot.usable = false;
        return;
    }
    bytes.resize(n);
    slot.bytes = std::move(bytes);
}

} // namespace

const char *fileName(Item item)
{
    return kItems[int(item)].file;
}

uint32_t expectedSize(Item item)
{
    return kItems[int(item)].size;
}

Blob builtin(Item item)
{
    Loaded &slot = gLoaded[int(item)];
    const char *env = std::getenv("KESTRE_JTAG_DATA");
    const std::string dir = env ? env : "";
    std::lock_guard<std::mutex> guard(slot.mutex);
    if (!slot.read || slot.dir != dir)
        loadFile(item, slot, dir);
    if (slot.fromFile)
        return slot.usable ? Blob{slot.bytes.data(), uint32_t(slot.bytes.size())} : Blob{};
    const ItemInfo &info = kItems[int(item)];
    return Blob{info.begin, uint32_t(info.end - info.begin)};
}

} // namespace kestre::loaders
