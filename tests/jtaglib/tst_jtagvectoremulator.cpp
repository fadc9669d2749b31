// Repeated vectors against the emulator's serial RAM, through either generation: writes read
// back, polls that pass late or never, the wait holding for the RAM, the stop input.
#include "device/libstate.h"
#include "device/simtransport.h"
#include "emulator.h"
#include "kestre_jtag.h"

#include <gtest/gtest.h>

namespace {

using jtagtest::Emulator;

struct Generation
{
    const char *name;
    std::vector<std::string> options;
    const char *keys;   // prefix of the emulator's status keys for this controller
    int writesAtStop;   // writes of 35-bit vectors sent when the stop input is first read up
};

class VectorOnEmulator : public ::testing::TestWithParam<Generation>
{
protected:
    void start(std::vector<std::string> more = {})
    {
        std::vector<std::string> options = GetParam().options;
        options.insert(options.end(), more.begin(), more.end());
        emu = std::make_unique<Emulator>(options);
        ASSERT_TRUE(emu->serving);
        kestre::resetLibState(std::make_unique<kestre::SimTransport>());
        ASSERT_EQ(hard_reset(3300), 0);
        ASSERT_EQ(tms_reset(), 0);
        // The RAM behind U1: instruction 0x8 in U1, BYPASS in U2.
        unsigned short ir[1] = {0x01F8};
        ASSERT_EQ(scan_ir(ir, 9, nullptr), 0);
    }
    void TearDown() override
    {
        kestre::resetLibState(nullptr);
        if (emu) {
            EXPECT_EQ(emu->stop(), 0); // no protocol problem, no interleaving
        }
    }
    std::string status(const std::string &key) { return emu->status()[GetParam().keys + key]; }
    std::unique_ptr<Emulator> emu;
};

// A 35-bit DR path of address (bits 0-15), data (16-31), write (32), ready (33) and U2's bypass bit.
struct MemoryVector
{
    int map[35];
    unsigned short tdi[3] = {0, 0, 0};
    explicit MemoryVector(bool write, int extra = 0x1F00)
    {
        for (int j = 0; j < 35; ++j)
            map[j] = j < 16 ? j << 8 : j < 32 ? 0x1E00 | (j - 16) : 0x1F00;
        map[33] = extra;
        tdi[2] = write ? 1 : 0;
    }
};

TEST_P(VectorOnEmulator, WritesThenReadsBackSerialRam)
{
    start();
    std::vector<uint16_t> words(1000);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(i * 37 + 0x1234);
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    MemoryVector write(true);
    ASSERT_EQ(fmode_base_vector(35, write.tdi, write.map, 2), 0);
    ASSERT_EQ(fmode_load_data(1000, words.data()), 0);
    ASSERT_EQ(fmode_scan(1000, 0x0100), 0);
    ASSERT_EQ(fmode_end(), 0);
    EXPECT_EQ(status("ram_writes"), "1000");
    EXPECT_EQ(status("ram_lost_writes"), "0");

    // Reads pipeline: each scan captures the word at the address the scan before it latched, so
    // 1,001 repetitions from 0x0100 give first the word the writes left latched, then the 1,000.
    ASSERT_EQ(fmode_start(16, 0x10000), 0);
    MemoryVector read(false);
    ASSERT_EQ(fmode_base_vector(35, read.tdi, read.map, 2), 0);
    ASSERT_EQ(fmode_scan(1001, 0x0100), 0);
    std::vector<uint16_t> back(1002, 0);
    ASSERT_EQ(fmode_read_buffer(1001, back.data()), 0);
    EXPECT_EQ(std::vector<uint16_t>(back.begin() + 1, back.begin() + 1001), words);
    EXPECT_EQ(fmode_end(), 0);
    // Outside the written range the RAM still holds the complement of the address.
    ASSERT_EQ(fmode_start(16, 0x10000), 0);
    ASSERT_EQ(fmode_base_vector(35, read.tdi, read.map, 2), 0);
    ASSERT_EQ(fmode_scan(2, 0x1234), 0);
    ASSERT_EQ(fmode_read_buffer(2, back.data()), 0);
    EXPECT_EQ(back[1], 0xEDCB);
    EXPECT_EQ(fmode_end(), 0);
    EXPECT_EQ(status("tap_state"), "1");
}

TEST_P(VectorOnEmulator, PollPassesOnTheThirdTry)
{
    // After a write the RAM reads ready on the third capture.
    start({"--ram-ready-after", "3"});
    ASSERT_EQ(fmode_start(16, 0x20000 | 0x100000), 0);
    MemoryVector write(true), poll(false, 0x1F00 | 0x80 | 0x20000); // bit 33 must read 1
    ASSERT_EQ(fmode_base_vector(35, write.tdi, write.map, 2), 0);
    for (int &m : poll.map)
        if ((m & 0x1F00) == 0x1E00)
            m = 0x1F00; // the poll scan carries no data
    ASSERT_EQ(fmode_base_vector(35, poll.tdi, poll.map, 2 | 0x8000000 | 0x4000000), 0);
    uint16_t data[4] = {0xAAAA, 0xBBBB, 0xCCCC, 0};
    ASSERT_EQ(fmode_load_data(3, data), 0);
    const size_t seen = emu->record().size();
    ASSERT_EQ(fmode_scan(3, 0x0040), 0);
    EXPECT_EQ(fmode_status(nullptr, nullptr), 0);
    size_t tdoReads = 0;
    const auto rec = emu->record();
    for (size_t i = seen; i < rec.size(); ++i)
        tdoReads += rec[i].find(" ep=134 ") != std::string::npos && rec[i].rfind("in ", 0) == 0;
    EXPECT_EQ(tdoReads, 9u); // three tries for each of the three words
    EXPECT_EQ(status("ram_writes"), "3");
    EXPECT_EQ(status("ram_lost_writes"), "0");
    ASSERT_EQ(fmode_end(), 0);

    ASSERT_EQ(fmode_start(16, 0x10000), 0);
    MemoryVector read(false);
    ASSERT_EQ(fmode_base_vector(35, read.tdi, read.map, 2), 0);
    ASSERT_EQ(fmode_scan(4, 0x0040), 0);
    uint16_t back[4] = {};
    ASSERT_EQ(fmode_read_buffer(4, back), 0);
    EXPECT_EQ(back[1], 0xAAAA);
    EXPECT_EQ(back[2], 0xBBBB);
    EXPECT_EQ(back[3], 0xCCCC);
    EXPECT_EQ(fmode_end(), 0);
}

TEST_P(VectorOnEmulator, PollThatNeverPassesReportsItsIndex)
{
    // Ready only until the first write.
    start({"--ram-ready-after", "0"});
    ASSERT_EQ(fmode_start(16, 0x20000 | 0x100000), 0);
    // Per word: a scan that latches nothing new, the ready poll, then the write.
    MemoryVector idle(false), poll(false, 0x1F00 | 0x80 | 0x20000), write(true);
    for (int i = 0; i < 32; ++i)
        idle.map[i] = poll.map[i] = 0x1F00;
    ASSERT_EQ(fmode_base_vector(35, idle.tdi, idle.map, 2), 0);
    ASSERT_EQ(fmode_base_vector(35, poll.tdi, poll.map, 2 | 0x8000000), 0);
    ASSERT_EQ(fmode_base_vector(35, write.tdi, write.map, 2 | 0x4000000), 0);
    uint16_t data[6] = {1, 2, 3, 4, 5, 0};
    ASSERT_EQ(fmode_load_data(5, data), 0);
    EXPECT_EQ(fmode_scan(5, 0), 2);
    int index = -1, flag = 0;
    EXPECT_EQ(fmode_status(&index, &flag), 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(flag, 1);
    // The first word went in; the second was tried once and on each of the 10 retries.
    EXPECT_EQ(status("ram_writes"), "1");
    EXPECT_EQ(status("ram_lost_writes"), "11");
    EXPECT_EQ(fmode_end(), 0);
}

TEST_P(VectorOnEmulator, WaitHoldsForTheRam)
{
    // The RAM needs three captures after a write; back-to-back writes lose words unless the wait
    // (the flag in a TMS word, or the card's pulse on I/O line 0) holds the TAP until it is ready.
    start({"--ram-ready-after", "3"});
    std::vector<uint16_t> data(100, 0x5555);
    MemoryVector write(true);
    const struct
    {
        int type;
        const char *lost;
    } cases[] = {
        {2, "66"}, // every third write is taken
        // Only the first write is lost: the RAM is still busy from the last run's last write.
        {2 | 0x40000000, "67"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(fmode_start(16, 0x20000), 0);
        ASSERT_EQ(fmode_base_vector(35, write.tdi, write.map, c.type), 0);
        ASSERT_EQ(fmode_load_data(100, data.data()), 0);
        ASSERT_EQ(fmode_scan(100, 0), 0);
        ASSERT_EQ(fmode_end(), 0);
        EXPECT_EQ(status("ram_lost_writes"), c.lost);
    }
    EXPECT_EQ(status("ram_writes"), "133");
}

TEST_P(VectorOnEmulator, StopInputEndsTheReplayAfterABatch)
{
    start({"--stop-after-writes", "1000"});
    ASSERT_EQ(fmode_start(16, 0x20000 | 0x2000000), 0);
    MemoryVector write(true);
    ASSERT_EQ(fmode_base_vector(35, write.tdi, write.map, 2), 0);
    // The stop input is read after each batch: it is up after the first batch that reaches 1000.
    const int taken = GetParam().writesAtStop;
    EXPECT_EQ(fmode_scan(5000, 0x0200), 2);
    int index = -1;
    EXPECT_EQ(fmode_status(&index, nullptr), 2);
    EXPECT_EQ(index, 0x0200 + taken);
    EXPECT_EQ(status("ram_writes"), std::to_string(taken));
    EXPECT_EQ(fmode_end(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, VectorOnEmulator,
    // First generation: 12 bytes a copy, 1,365 per 16 KB batch, one batch. Card: 16 bytes a copy
    // (TMS runs of two words), 256 per 4096-byte batch, four batches.
    ::testing::Values(Generation{"Tavrin", {"--ready", "--running"}, "", 1365},
                      Generation{"Card", {"--card-only"}, "card_", 1024}),
    [](const ::testing::TestParamInfo<Generation> &info) { return std::string(info.param.name); });

} // namespace
