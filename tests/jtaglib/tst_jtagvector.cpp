// Byte-exact traffic of the short-scan lists, the pump discretes and repeated-vector mode.
#include "device/libstate.h"
#include "kestre_jtag.h"
#include "recordingtransport.h"

#include <gtest/gtest.h>

using jtagtest::bytes;

namespace {

class Vector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(hard_reset(3300), 0);
        kestre::lib().tapState = 1;
        lib.rec.log.clear();
    }
    void TearDown() override { fmode_end(); }
    // The stream as 16-bit words.
    std::vector<uint16_t> words() const
    {
        const auto s = lib.rec.stream();
        std::vector<uint16_t> out;
        for (size_t i = 0; i + 1 < s.size(); i += 2)
            out.push_back(uint16_t(s[i] | s[i + 1] << 8));
        return out;
    }
    jtagtest::LibFixture lib;
};

using Words = std::vector<uint16_t>;

// Command 33: value bits 0-7, 8-15, 16-23, then the slot.
std::vector<uint8_t> slot(int index, uint32_t value)
{
    return bytes({33, int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF), index});
}

TEST_F(Vector, ShortScanSlots)
{
    struct Case
    {
        const char *name;
        std::vector<int> types;
        std::vector<unsigned> bits;
        std::vector<std::vector<uint8_t>> commands;
        int boxes;
        int stateAfter;
    };
    const Case cases[] = {
        // IR then DR from Run-Test/Idle: the 16-clock join splits 8 + 8.
        {"ir-dr", {1, 2}, {9, 32}, {slot(0, 0x1C0830), slot(1, 0x5C0001), slot(2, 0x1C1F20), slot(3, 0x3C0001)}, 0, 1},
        // Pause-DR then a short IR scan: 8 + 7 clocks split 7 + 8, the tail keeps the high bits.
        {"odd split", {4, 9}, {8, 6}, {slot(0, 0x1C0720), slot(1, 0x580000), slot(2, 0x1C0536), slot(3, 0x240001)}, 1, 1},
        // Short paths: a 3-clock preamble, a 5-clock join in one slot, a 2-clock final postamble.
        {"short", {10, 10}, {4, 4}, {slot(0, 0x080301), slot(1, 0x100305), slot(2, 0x240001)}, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lib.rec.log.clear();
        kestre::lib().tapState = 1;
        testing::internal::CaptureStderr();
        ASSERT_EQ(scan_MultipleShortSetup(int(c.types.size()), const_cast<int *>(c.types.data()),
                                          const_cast<unsigned *>(c.bits.data())),
                  0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lib.rec.commands(), c.commands);
        std::string boxes;
        for (int i = 0; i < c.boxes; ++i)
            boxes += "ERROR: TMS preamble is too short\n";
        EXPECT_EQ(err, boxes);
        EXPECT_EQ(kestre::lib().tapState, c.stateAfter);
    }
}

TEST_F(Vector, ShortScanSetupRefusesBadLists)
{
    int types[] = {2, 2};
    unsigned bits[] = {8, 8};
    EXPECT_EQ(scan_MultipleShortSetup(0, types, bits), -3);
    EXPECT_EQ(scan_MultipleShortSetup(2, nullptr, bits), -3);
    EXPECT_EQ(scan_MultipleShortSetup(2, types, nullptr), -3);
    const struct
    {
        int type;
        unsigned bits;
    } bad[] = {{2, 3}, {2, 256}, {7, 8}, {int(0x40000002), 8}};
    for (const auto &b : bad) {
        types[1] = b.type;
        bits[1] = b.bits;
        EXPECT_EQ(scan_MultipleShortSetup(2, types, bits), -3) << b.type << " " << b.bits;
    }
    EXPECT_TRUE(lib.rec.log.empty());
    unsigned short tdi[1] = {0};
    EXPECT_EQ(scan_MultipleShortScan(1, tdi, nullptr), -3); // no list set up
}

TEST_F(Vector, ShortScanStreamAndReplyLimits)
{
    int types[] = {1, 2};
    unsigned bits[] = {9, 32}; // 1 + 2 words per repetition
    ASSERT_EQ(scan_MultipleShortSetup(2, types, bits), 0);
    lib.rec.log.clear();
    unsigned short tdi[6] = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606};
    unsigned short tdo[6] = {};
    ASSERT_EQ(scan_MultipleShortScan(2, tdi, tdo), 0);
    EXPECT_EQ(words(), (Words{0xE001, 0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606}));
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38 + 12}));
    EXPECT_EQ(tdo[0], 0x0100);
    EXPECT_EQ(tdo[5], 0x0B0A);

    // 2,736 repetitions read 8,208 words, exactly the 16,416-byte reply buffer; one more is refused.
    std::vector<unsigned short> big(2737 * 3, 0), bigTdo(2737 * 3, 0);
    lib.rec.log.clear();
    EXPECT_EQ(scan_MultipleShortScan(2737, big.data(), bigTdo.data()), -3);
    EXPECT_TRUE(lib.rec.log.empty());
    ASSERT_EQ(scan_MultipleShortScan(2736, big.data(), bigTdo.data()), 0);
    EXPECT_EQ(lib.rec.stream().size(), 16418u);
    EXPECT_EQ(scan_MultipleShortScan(8192, big.data(), nullptr), -3);
    EXPECT_EQ(scan_MultipleShortScan(0, big.data(), nullptr), -3);
}

TEST_F(Vector, PumpDiscretesDataPhases)
{
    std::vector<unsigned char> data(2100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    const struct
    {
        int code;
        int (*call)(unsigned, unsigned char *);
    } calls[] = {{23, set_pump_discretes}, {32, shift_pump_discretes}};
    for (const auto &c : calls) {
        SCOPED_TRACE(c.code);
        lib.rec.log.clear();
        ASSERT_EQ(c.call(2100, data.data()), 0);
        const auto cmds = lib.rec.commands();
        ASSERT_EQ(cmds.size(), 4u);
        EXPECT_EQ(cmds[0], bytes({c.code, 33, 0})); // 2,100 bytes are 33 packets of 64
        EXPECT_EQ(cmds[1], std::vector<uint8_t>(data.begin(), data.begin() + 1024));
        EXPECT_EQ(cmds[2], std::vector<uint8_t>(data.begin() + 1024, data.begin() + 2048));
        EXPECT_EQ(cmds[3], std::vector<uint8_t>(data.begin() + 2048, data.end()));
        EXPECT_EQ(lib.rec.requestSizes(129), (std::vector<size_t>{38 + 3, 38 + 2}));
    }
    // A whole number of pieces: the last one is a full 1024 bytes.
    lib.rec.log.clear();
    ASSERT_EQ(set_pump_discretes(2048, data.data()), 0);
    EXPECT_EQ(lib.rec.commands()[0], bytes({23, 32, 0}));
    EXPECT_EQ(lib.rec.commands().size(), 3u);
    EXPECT_EQ(set_pump_discretes(0, data.data()), -3);

    lib.rec.log.clear();
    lib.rec.replies[25] = {1, 0x5A};
    unsigned char value = 0;
    ASSERT_EQ(read_pump_discretes(&value), 0);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({25})}));

    lib.rec.log.clear();
    EXPECT_EQ(ssWriteCtrl(5, 0x123456), 0);
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({33, 0x56, 0x34, 0x12, 5})}));

    // A bad reply to the command stops before any data goes out.
    lib.rec.replies[23] = {0, 0, 0};
    lib.rec.log.clear();
    EXPECT_EQ(set_pump_discretes(10, data.data()), -3);
    EXPECT_EQ(lib.rec.commands().size(), 1u);
}

TEST_F(Vector, StartChecksModeFlags)
{
    EXPECT_EQ(fmode_base_vector(8, nullptr, nullptr, 2), 4);
    EXPECT_EQ(fmode_scan(1, 0), 4);
    EXPECT_EQ(fmode_status(nullptr, nullptr), 4);
    EXPECT_EQ(fmode_end(), 4);
    EXPECT_EQ(fmode_start(8, 0), 7);
    EXPECT_EQ(fmode_start(8, 0x80000), 7);
    lib.rec.log.clear();
    kestre::lib().tapState = 0;
    ASSERT_EQ(fmode_start(8, 0x20000 | 0x1000000), 0);
    EXPECT_EQ(words(), Words{0x1000}); // to Run-Test/Idle first
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({16, 0, 0, 0})}));
    EXPECT_EQ(fmode_start(8, 0x10000), 4);
    EXPECT_EQ(fmode_status(nullptr, nullptr), 0);
    EXPECT_EQ(fmode_end(), 0);
    EXPECT_EQ(fmode_end(), 4);
}

TEST_F(Vector, VectorJoinsByTable)
{
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    lib.rec.log.clear();
    unsigned short a[] = {0x01A5}, b[] = {0x1234, 0x000F}, c[] = {0x00AA}, d[] = {0x0055};
    ASSERT_EQ(fmode_base_vector(9, a, nullptr, 1), 0);
    ASSERT_EQ(fmode_base_vector(20, b, nullptr, 2), 0);
    ASSERT_EQ(fmode_base_vector(8, c, nullptr, 4), 0);
    ASSERT_EQ(fmode_base_vector(8, d, nullptr, 2 | 0x40000000), 0);
    EXPECT_TRUE(lib.rec.log.empty()); // recording sends nothing
    ASSERT_EQ(fmode_scan(1, 0), 0);
    EXPECT_EQ(words(), (Words{0x0730, 0x4008, 0x01A5,           // IR from Run-Test/Idle
                              0x0721, 0x4013, 0x1234, 0x000F,   // Exit1-IR to Shift-DR
                              0x0721, 0x4007, 0x00AA,           // Exit1-DR to Shift-DR
                              0x0740, 0x4007, 0x0055,           // Exit1-DR, Pause-DR, Shift-DR
                              0x0F01, 0x1000}));                // to idle, wait, one more clock
    EXPECT_EQ(kestre::lib().tapState, 1);
}

TEST_F(Vector, IdleEndWaitFlagAndClose)
{
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    unsigned short a[] = {0x00FF}, b[] = {0x0033};
    ASSERT_EQ(fmode_base_vector(8, a, nullptr, 2 | 0x40000000), 0);
    ASSERT_EQ(fmode_base_vector(0, nullptr, nullptr, 2), 0); // ends with idle
    ASSERT_EQ(fmode_base_vector(8, b, nullptr, 1), 0);
    lib.rec.log.clear();
    ASSERT_EQ(fmode_scan(2, 0), 0);
    const Words one = {0x0720, 0x4007, 0x00FF, 0x0B01, 0x0000, 0x1800, 0x0B03, 0x4007, 0x0033, 0x0701};
    Words both = one;
    both.insert(both.end(), one.begin(), one.end());
    both.back() |= 0x1000;
    EXPECT_EQ(words(), both);

    // A vector that ends with idle gets no close word.
    fmode_end();
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    ASSERT_EQ(fmode_base_vector(8, a, nullptr, 1), 0);
    ASSERT_EQ(fmode_base_vector(0, nullptr, nullptr, 0), 0);
    lib.rec.log.clear();
    ASSERT_EQ(fmode_scan(1, 0), 0);
    EXPECT_EQ(words(), (Words{0x0730, 0x4007, 0x00FF, 0x0301, 0x0000, 0x1800}));
}

TEST_F(Vector, FirstAndCloseWordsByType)
{
    struct Case
    {
        int type;
        uint16_t first, close;
        int stateAfter;
    };
    const Case cases[] = {
        {1, 0x0730, 0x1701, 1}, {2, 0x0720, 0x1701, 1}, {3, 0x0730, 0x1700, 3},
        {4, 0x0720, 0x1700, 2}, {5, 0x0720, 0x1701, 1}, {6, 0x0720, 0x1700, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        fmode_end();
        ASSERT_EQ(fmode_start(8, 0x20000), 0);
        unsigned short tdi[] = {0x0081};
        ASSERT_EQ(fmode_base_vector(8, tdi, nullptr, c.type), 0);
        lib.rec.log.clear();
        ASSERT_EQ(fmode_scan(1, 0), 0);
        EXPECT_EQ(words(), (Words{c.first, 0x4007, 0x0081, c.close}));
        EXPECT_EQ(kestre::lib().tapState, c.stateAfter);
    }
}

TEST_F(Vector, DataBufferAddressingByWidth)
{
    struct Case
    {
        int width;
        int firstDataBit;                // scan bits 0-15 take data bits firstDataBit..+15
        std::vector<uint32_t> buffer;    // what three items take in the buffer
        Words expected;                  // TDI word of repetitions 0, 1, 2
    };
    const uint32_t X = 0xFFFFFFFF; // words the scan must not read
    const Case cases[] = {
        {8, 0, {0x44332211}, {0xFF11, 0xFF22, 0xFF33}}, // bits 8-15 unmapped keep the TDI's ones
        {16, 0, {0xBBBBAAAA, 0x0000CCCC}, {0xAAAA, 0xBBBB, 0xCCCC}},
        {32, 16, {0x1111AAAA, 0x2222BBBB, 0x3333CCCC}, {0x1111, 0x2222, 0x3333}},
        {64, 32, {X, 0xA001, X, 0xA002, X, 0xA003}, {0xA001, 0xA002, 0xA003}},
        {96, 64, {X, X, 0xB001, X, X, 0xB002, X, X, 0xB003}, {0xB001, 0xB002, 0xB003}},
        {128, 96, {X, X, X, 0xC001, X, X, X, 0xC002, X, X, X, 0xC003}, {0xC001, 0xC002, 0xC003}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        fmode_end();
        ASSERT_EQ(fmode_start(c.width, 0x20000), 0);
        int map[16];
        for (int j = 0; j < 16; ++j)
            map[j] = 0x1E00 | (c.firstDataBit + j);
        if (c.width == 8)
            for (int j = 8; j < 16; ++j)
                map[j] = 0x1F00; // not mapped: the TDI bit stays
        unsigned short tdi[] = {0xFF00};
        ASSERT_EQ(fmode_base_vector(16, tdi, map, 2), 0);
        ASSERT_EQ(fmode_load_data(3, const_cast<uint32_t *>(c.buffer.data())), 0);
        // The copy out takes the same number of words and no more.
        std::vector<uint32_t> back(c.buffer.size() + 1, 0x5A5A5A5A);
        ASSERT_EQ(fmode_read_buffer(3, back.data()), 0);
        EXPECT_EQ(std::vector<uint32_t>(back.begin(), back.end() - 1), c.buffer);
        EXPECT_EQ(back.back(), 0x5A5A5A5Au);
        lib.rec.log.clear();
        ASSERT_EQ(fmode_scan(3, 0), 0);
        EXPECT_EQ(words(), (Words{0x0720, 0x400F, c.expected[0], 0x0701, 0x0720, 0x400F, c.expected[1], 0x0701,
                                  0x0720, 0x400F, c.expected[2], 0x1701}));
    }
}

TEST_F(Vector, AddressCounterAndIncrements)
{
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    int map[16];
    for (int j = 0; j < 16; ++j)
        map[j] = j < 4 ? j << 8 : 0x1F00; // address bits 0-3 on scan bits 0-3
    unsigned short tdi[] = {0xFFF0};
    // An extra address increment after the scan: the address steps by 2 per repetition.
    ASSERT_EQ(fmode_base_vector(16, tdi, map, 2 | 0x10000000), 0);
    lib.rec.log.clear();
    ASSERT_EQ(fmode_scan(3, 5), 0);
    EXPECT_EQ(words(), (Words{0x0720, 0x400F, 0xFFF5, 0x0701, 0x0720, 0x400F, 0xFFF7, 0x0701, 0x0720, 0x400F,
                              0xFFF9, 0x1701}));
}

TEST_F(Vector, ReadModeStoresCapturedBits)
{
    ASSERT_EQ(fmode_start(8, 0x10000), 0);
    int map[16];
    for (int j = 0; j < 16; ++j)
        map[j] = j < 8 ? 0x1F00 : 0x1E00 | (j - 8); // data bits on scan bits 8-15
    unsigned short tdi[] = {0x0000};
    ASSERT_EQ(fmode_base_vector(16, tdi, map, 2), 0);
    uint32_t before[1] = {0xAAAAAAAA};
    ASSERT_EQ(fmode_load_data(4, before), 0);
    lib.rec.log.clear();
    ASSERT_EQ(fmode_scan(2, 0), 0);
    EXPECT_EQ(words(), (Words{0x0720, 0x200F, 0x0000, 0x0701, 0x0720, 0x200F, 0x0000, 0x1701}));
    // Two TDO words (the recorder answers 00 01 02 03): their high bytes are items 0 and 1.
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38 + 4}));
    uint32_t out[1] = {};
    ASSERT_EQ(fmode_read_buffer(2, out), 0);
    EXPECT_EQ(out[0], 0xAAAA0301u); // items 2 and 3 were not read
}

TEST_F(Vector, BatchesOf16KAndStopOnBoardStatus)
{
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    unsigned short tdi[] = {0x1111};
    ASSERT_EQ(fmode_base_vector(16, tdi, nullptr, 2), 0);
    lib.rec.log.clear();
    // 8 bytes per repetition: 2,048 per batch, so 5,000 go as 2,048 + 2,048 + 904.
    ASSERT_EQ(fmode_scan(5000, 0), 0);
    const Words s = words();
    ASSERT_EQ(s.size(), 5000u * 4);
    std::vector<size_t> lastFlags;
    for (size_t r = 0; r < 5000; ++r)
        if (s[r * 4 + 3] == 0x1701)
            lastFlags.push_back(r);
    EXPECT_EQ(lastFlags, (std::vector<size_t>{2047, 4095, 4999}));

    // Board status bit 4 stops after the first batch; the failing index is the running address.
    fmode_end();
    lib.rec.replies[3] = {1, 0x10};
    ASSERT_EQ(fmode_start(16, 0x20000 | 0x2000000), 0);
    ASSERT_EQ(fmode_base_vector(16, tdi, nullptr, 2), 0);
    lib.rec.log.clear();
    EXPECT_EQ(fmode_scan(5000, 100), 2);
    EXPECT_EQ(lib.rec.stream().size(), 16384u);
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({3, 0, 0, 0})}));
    int index = -1, flag = 0;
    EXPECT_EQ(fmode_status(&index, &flag), 2);
    EXPECT_EQ(index, 100 + 2048);
    EXPECT_EQ(flag, 1);
}

TEST_F(Vector, PollRetriesFromRestartPosition)
{
    ASSERT_EQ(fmode_start(8, 0x20000 | 0x100000), 0);
    unsigned short ir[] = {0x0005}, st[] = {0x0000};
    ASSERT_EQ(fmode_base_vector(8, ir, nullptr, 1), 0);
    int map[8];
    for (int j = 0; j < 8; ++j)
        map[j] = j == 2 ? 0x1F00 | 0x80 | 0x20000 : 0x1F00; // bit 2 must read 1
    ASSERT_EQ(fmode_base_vector(8, st, map, 2 | 0x8000000 | 0x4000000), 0);
    lib.rec.log.clear();
    // The recorder's TDO low bytes run 00, 02, 04: bit 2 is first set on the third read.
    ASSERT_EQ(fmode_scan(1, 0), 0);
    EXPECT_EQ(words(), (Words{0x0730, 0x4007, 0x0005, 0x0301, 0x0302, 0x2007, 0x0000, 0x1701, // whole vector
                              0x0302, 0x2007, 0x0000, 0x1701,                                 // retry 1
                              0x0302, 0x2007, 0x0000, 0x1701}));                              // retry 2
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{40, 40, 40}));
    EXPECT_EQ(fmode_status(nullptr, nullptr), 0);

    // Bit 0 never reads 1: 1 + 10 tries, then 2 with the data index.
    fmode_end();
    ASSERT_EQ(fmode_start(8, 0x20000 | 0x100000), 0);
    ASSERT_EQ(fmode_base_vector(8, ir, nullptr, 1), 0);
    map[2] = 0x1F00;
    map[0] = 0x1F00 | 0x80 | 0x20000;
    ASSERT_EQ(fmode_base_vector(8, st, map, 2 | 0x8000000 | 0x4000000), 0);
    lib.rec.log.clear();
    EXPECT_EQ(fmode_scan(3, 0), 2);
    EXPECT_EQ(lib.rec.requestSizes(134).size(), 11u);
    int index = -1, flag = 0;
    EXPECT_EQ(fmode_status(&index, &flag), 2);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(flag, 1);
}

TEST_F(Vector, BufferLimits)
{
    // 63 scans of 8,192 bits fill 32,382 words; a 64th would pass the 65,536-byte command buffer.
    ASSERT_EQ(fmode_start(8, 0x20000), 0);
    std::vector<unsigned short> tdi(512, 0);
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(fmode_base_vector(8192, tdi.data(), nullptr, 2), 0) << i;
    EXPECT_EQ(fmode_base_vector(8192, tdi.data(), nullptr, 2), 7);
    lib.rec.log.clear();
    ASSERT_EQ(fmode_scan(1, 0), 0);
    EXPECT_EQ(lib.rec.stream().size(), (32382u + 1) * 2);

    // Read mode: 17 x 512 TDO words pass the 16,416-byte reply buffer.
    fmode_end();
    ASSERT_EQ(fmode_start(8, 0x10000), 0);
    for (int i = 0; i < 17; ++i)
        ASSERT_EQ(fmode_base_vector(8192, tdi.data(), nullptr, 2), 0);
    lib.rec.log.clear();
    EXPECT_EQ(fmode_scan(1, 0), 7);
    EXPECT_TRUE(lib.rec.log.empty());

    uint32_t data[4] = {};
    EXPECT_EQ(fmode_load_data(65536 * 4 + 1, data), 7);
}

} // namespace
