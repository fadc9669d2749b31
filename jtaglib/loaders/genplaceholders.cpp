// Writes placeholder controller data of exactly the form and size of the real data, which is
// hardware data we do not have. A controller would not run them; the emulator and the tests do.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// 479 data records of 22 bytes (length, pad, address LE, type, 16 data bytes, pad) and an end
// record: 6120 bytes at 0x0000-0x18D8, stored odd records first so the order means nothing.
std::vector<uint8_t> firmware()
{
    struct Rec
    {
        uint16_t address;
        uint8_t length;
    };
    std::vector<Rec> recs;
    uint32_t address = 0;
    for (int i = 0; i < 479; ++i) {
        const uint8_t length = i < 372 ? 13 : 12; // 372 * 13 + 107 * 12 = 6120
        recs.push_back({uint16_t(address), length});
        address += length + (i < 241 ? 1 : 0); // 241 one-byte gaps: the last byte is 0x18D8
    }
    std::vector<uint8_t> out;
    auto emit = [&out](const Rec &r, uint8_t type) {
        uint8_t rec[22] = {};
        rec[0] = r.length;
        rec[2] = uint8_t(r.address);
        rec[3] = uint8_t(r.address >> 8);
        rec[4] = type;
        for (int k = 0; k < r.length; ++k)
            rec[5 + k] = uint8_t(r.address + k);
        out.insert(out.end(), rec, rec + 22);
    };
    for (int pass = 1; pass >= 0; --pass)
        for (size_t i = size_t(pass); i < recs.size(); i += 2)
            emit(recs[i], 0);
    emit({0, 0}, 1);
    return out;
}

// A bitstream with the bit order of every byte reversed: dummy words and sync word first.
std::vector<uint8_t> bitstream(size_t size)
{
    std::vector<uint8_t> out(size, 0xFF);
    const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
    for (int i = 0; i < 8; ++i)
        out[i] = head[i];
    for (size_t i = 8; i < size; ++i)
        out[i] = uint8_t(i * 7);
    return out;
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Clock tables: entries of three 32-bit words. Each placeholder entry carries its own index in
// word 0 (the 50-kHz table with 0x80 added), so the entry chosen can be seen in the clock block.
std::vector<uint8_t> clockTable(int entries, uint32_t mark)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < entries; ++i) {
        put32(out, mark + uint32_t(i));
        put32(out, 0x100 + uint32_t(i));
        put32(out, uint32_t(i) & 0x0F);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return 1;
    // Boot record: 0xC0, vendor, product, release 0x0001, configuration 0x08 (placeholder ids 0).
    const std::vector<uint8_t> boot = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08};
    const bool ok = writeFile(dir + "/placeholder-tavrin-firmware.bin", firmware())
                    && writeFile(dir + "/placeholder-tavrin-ready.bit", bitstream(78756))
                    && writeFile(dir + "/placeholder-tavrin-loader.bit", bitstream(180252))
                    && writeFile(dir + "/placeholder-kestre-card.bit", bitstream(212392))
                    && writeFile(dir + "/placeholder-clock-mhz.bin", clockTable(145, 0))
                    && writeFile(dir + "/placeholder-clock-50khz.bin", clockTable(20, 0x80))
                    && writeFile(dir + "/placeholder-boot-record.bin", boot);
    return ok ? 0 : 1;
}
