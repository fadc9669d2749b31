// Byte-exact controller traffic of the first-generation back end.
#include "device/libstate.h"
#include "gen1/gen1.h"
#include "gen1/taptables.h"
#include "kestre_jtag.h"
#include "recordingtransport.h"

#include <gtest/gtest.h>

using jtagtest::bytes;

namespace {

class Stream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(hard_reset(3300), 0);
        lib.rec.log.clear();
    }
    jtagtest::LibFixture lib;
};

// Little-endian stream word.
std::vector<uint8_t> w(uint16_t v)
{
    return {uint8_t(v), uint8_t(v >> 8)};
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Stream, NineBitIrScanFromRunTestIdle)
{
    kestre::lib().tapState = 1;
    unsigned short tdi[1] = {0x01A5};
    unsigned short tdo[1] = {0};
    ASSERT_EQ(scan_ir(tdi, 9, tdo), 0);
    EXPECT_EQ(lib.rec.stream(), bytes({0x30, 0x07, 0x08, 0x20, 0xA5, 0x01, 0x01, 0x17}));
    EXPECT_EQ(kestre::lib().tapState, 1);
    // The two TDO bytes read back land in the caller's word.
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38 + 2}));
    EXPECT_EQ(tdo[0], 0x0100);
}

TEST_F(Stream, LongScansSplitAt8192Bits)
{
    struct Case
    {
        int bits;
        std::vector<uint16_t> scanWords; // with the data bytes that follow each
        std::vector<size_t> dataBytes;
    };
    const Case cases[] = {
        {8192, {0x3FFF}, {1024}},
        {8193, {0x7FFF, 0x2000}, {1024, 2}},
        {16, {0x200F}, {2}},
        {17, {0x2010}, {4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        lib.rec.log.clear();
        kestre::lib().tapState = 1;
        std::vector<unsigned short> tdi((c.bits + 15) / 16 + 1, 0xFFFF);
        std::vector<unsigned short> tdo(tdi.size(), 0);
        ASSERT_EQ(scan_dr(tdi.data(), c.bits, tdo.data()), 0);
        const auto s = lib.rec.stream();
        // DR preamble from Run-Test/Idle, then the scan words, then the postamble.
        ASSERT_GE(s.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 2), w(0x0720));
        size_t at = 2;
        for (size_t k = 0; k < c.scanWords.size(); ++k) {
            ASSERT_LE(at + 2 + c.dataBytes[k], s.size());
            EXPECT_EQ(std::vector<uint8_t>(s.begin() + at, s.begin() + at + 2), w(c.scanWords[k]));
            at += 2 + c.dataBytes[k];
        }
        EXPECT_EQ(std::vector<uint8_t>(s.begin() + at, s.end()), w(0x1701));
    }
    // 8193 bits: the last data byte is followed by one pad byte of zero.
    lib.rec.log.clear();
    std::vector<unsigned short> tdi(514, 0xFFFF);
    ASSERT_EQ(scan_dr(tdi.data(), 8193, nullptr), 0);
    const auto s = lib.rec.stream();
    EXPECT_EQ(s[s.size() - 4], 0xFF);
    EXPECT_EQ(s[s.size() - 3], 0x00);
    EXPECT_EQ(w(0x9FFF), std::vector<uint8_t>(s.begin() + 2, s.begin() + 4)); // no capture
}

TEST_F(Stream, MoveToAnyStateAlongPath)
{
    kestre::lib().tapState = 1;
    int path[] = {1, 8, 10, 6, 2};
    ASSERT_EQ(move_to_any_state(2, 5, path), 0);
    EXPECT_EQ(lib.rec.stream(), w(0x1305));
    EXPECT_EQ(kestre::lib().tapState, 2);

    // A path of 11 states: two words, 8 clocks then 2.
    lib.rec.log.clear();
    int longPath[] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 12, 4};
    ASSERT_EQ(move_to_any_state(4, 11, longPath), 0);
    EXPECT_EQ(lib.rec.stream(), cat({w(0x0700), w(0x1101)}));

    // Paths that do not start at the current state, or take a step the TAP cannot: -5, nothing sent.
    lib.rec.log.clear();
    int wrongStart[] = {1, 8};
    int impossible[] = {4, 2};
    EXPECT_EQ(move_to_any_state(8, 2, wrongStart), -5);
    EXPECT_EQ(move_to_any_state(2, 2, impossible), -5);
    EXPECT_EQ(move_to_any_state(4, 1, longPath), -5);
    EXPECT_TRUE(lib.rec.stream().empty());
}

TEST_F(Stream, MovesWithoutPath)
{
    struct Case
    {
        int from, to;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        // Targets the TAP holds keep the two literal words.
        {1, 2, cat({w(0x0705), w(0x1700)})},
        {4, 0, cat({w(0x07FF), w(0x17FF)})},
        // Select, Capture, Exit and Update states: exactly the clocks of the path.
        {1, 8, w(0x1001)},
        {1, 14, w(0x130D)},   // 1,8,10,6,14
        {0, 13, w(0x1656)},   // 7 clocks
        {6, 6, {}},           // already there: nothing
        {12, 4, cat({w(0x0700), w(0x1700)})}, // Exit2-DR to Shift-DR: TMS 0 all the way
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        lib.rec.log.clear();
        kestre::lib().tapState = c.from;
        ASSERT_EQ(move_to_any_state(c.to, 0, nullptr), 0);
        EXPECT_EQ(lib.rec.stream(), c.stream);
        EXPECT_EQ(kestre::lib().tapState, c.to);
    }
}

TEST_F(Stream, MoveToStableState)
{
    struct Case
    {
        int from, to;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        {2, 2, {}},
        {0, 3, w(0x1516)},
        {2, 1, w(0x1203)},
        // From a state that is not stable: the shortest path as one 8-clock word.
        {14, 1, w(0x1700)},
        {14, 0, w(0x17FF)},
        {6, 3, w(0x1717)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        lib.rec.log.clear();
        kestre::lib().tapState = c.from;
        ASSERT_EQ(move_to_state(c.to), 0);
        EXPECT_EQ(lib.rec.stream(), c.stream);
        EXPECT_EQ(kestre::lib().tapState, c.to);
    }
    EXPECT_EQ(move_to_state(4), -3);
}

TEST_F(Stream, ScanMultipleWithMovesMirrorsTdo)
{
    kestre::lib().tapState = 1;
    // IR scan of 4 bits to Pause-IR, a move to Select-DR-Scan, a capture-free DR scan of 8 bits,
    // a move to Run-Test/Idle.
    int types[] = {3, 20, int(0x80000002u), 20};
    int bits[] = {4, 0, 8, 0};
    unsigned short tdi[] = {0x000A, 8, 0x00C3, 1};
    unsigned short tdo[] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    ASSERT_EQ(scan_Multiple(4, types, tdi, bits, tdo), 0);
    const auto s = lib.rec.stream();
    EXPECT_EQ(s, cat({w(0x0730), w(0x2003), {0x0A, 0x00}, w(0x0700), // IR scan to Pause-IR
                      w(0x0207),                                     // to Select-DR-Scan: its 3 clocks only
                      w(0x0100), w(0x4007), {0xC3, 0x00}, w(0x0701), // DR scan without capture
                      w(0x1700)}));                                  // to Run-Test/Idle: 8 clocks
    EXPECT_EQ(kestre::lib().tapState, 1);
    // Only the IR scan captured: its word got the two TDO bytes, the others are untouched.
    EXPECT_EQ(tdo[0], 0x0100);
    EXPECT_EQ(tdo[1], 0xEEEE);
    EXPECT_EQ(tdo[2], 0xEEEE);
    EXPECT_EQ(tdo[3], 0xEEEE);
}

TEST_F(Stream, WaitFlagAndPendingClear)
{
    // set_scan_clk (run by hard_reset) leaves a clear pending: the first list with a wait-flagged
    // type sends command 16 first; the wait flag rides on the preamble.
    kestre::lib().tapState = 1;
    unsigned short tdi[1] = {0x00FF};
    ASSERT_EQ(EnhancedScanEngine(tdi, 8, nullptr, int(0x40000002u)), 0);
    EXPECT_EQ(lib.rec.commands(), std::vector<std::vector<uint8_t>>{bytes({16, 0, 0, 0})});
    EXPECT_EQ(lib.rec.stream(), cat({w(0x0F20), w(0x4007), {0xFF, 0x00}, w(0x1701)}));
    lib.rec.log.clear();
    ASSERT_EQ(EnhancedScanEngine(tdi, 8, nullptr, int(0x40000002u)), 0);
    EXPECT_TRUE(lib.rec.commands().empty());
    lib.rec.log.clear();
    ASSERT_EQ(configure_io(0, 1), 0); // line 0 makes a clear pending again
    ASSERT_EQ(EnhancedScanEngine(tdi, 8, nullptr, int(0x40000002u)), 0);
    EXPECT_EQ(lib.rec.commands().back(), bytes({16, 0, 0, 0}));
}

TEST_F(Stream, ScanListArgumentsAreChecked)
{
    unsigned short tdi[2] = {0, 0};
    int types[] = {2};
    int zero[] = {0};
    int negative[] = {-8};
    EXPECT_EQ(scan_Multiple(0, types, tdi, zero, nullptr), -3);
    EXPECT_EQ(scan_Multiple(1, types, tdi, zero, nullptr), -3);
    EXPECT_EQ(scan_Multiple(1, types, tdi, negative, nullptr), -3);
    EXPECT_EQ(scan_Multiple(1, nullptr, tdi, zero, nullptr), -3);
    int moveTypes[] = {20};
    unsigned short badTarget[] = {16};
    EXPECT_EQ(scan_Multiple(1, moveTypes, badTarget, zero, nullptr), -3);
    EXPECT_TRUE(lib.rec.stream().empty());
}

TEST_F(Stream, LongCapturedScanReadsTdoIn512ByteSteps)
{
    kestre::lib().tapState = 1;
    const int nbits = 8 * 20000; // 20,000 bytes of TDI
    std::vector<unsigned short> tdi(nbits / 16, 0x5555);
    std::vector<unsigned short> tdo(tdi.size(), 0);
    ASSERT_EQ(scan_dr(tdi.data(), nbits, tdo.data()), 0);
    // Batches go out once they pass 8192 bytes (eight 1026-byte pieces and the preamble).
    size_t streamBytes = 0;
    for (size_t n : lib.rec.requestSizes(2))
        streamBytes += n - 38;
    EXPECT_EQ(streamBytes, 2 + 20 * 2 + 20000 + 2u);
    uint32_t tdoBytes = 0;
    std::vector<size_t> reads = lib.rec.requestSizes(134);
    for (size_t i = 0; i < reads.size(); ++i) {
        tdoBytes += uint32_t(reads[i] - 38);
        if (i + 1 < reads.size()) {
            EXPECT_EQ((reads[i] - 38) % 512, 0u);
        }
    }
    EXPECT_EQ(tdoBytes, 20000u);
    // TDO bytes count up from 0 in the order they were read: they land in memory order.
    const auto *b = reinterpret_cast<const uint8_t *>(tdo.data());
    for (int i : {0, 1, 255, 256, 8191, 8192, 19999})
        EXPECT_EQ(b[i], uint8_t(i)) << i;
}

TEST_F(Stream, VoltageCodes)
{
    struct Case
    {
        int mv;
        std::vector<uint8_t> command;
    };
    const Case cases[] = {
        {5000, bytes({8, 3, 24, 0x09, 0xF0})}, // clamped to 3300: code 159
        {3300, bytes({8, 3, 24, 0x09, 0xF0})},
        {0, bytes({8, 3, 24, 0, 0})},          // clamped to 1250: code 0
        {1800, bytes({8, 3, 24, 0x02, 0xA0})}, // 550 * 256 / 3300 = 42
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mv);
        lib.rec.log.clear();
        ASSERT_EQ(set_voltage(c.mv), 0);
        EXPECT_EQ(lib.rec.commands(), std::vector<std::vector<uint8_t>>{c.command});
    }
}

TEST_F(Stream, ScanClockPicksTableEntryAndMode)
{
    struct Case
    {
        int kHz, mode;
        uint8_t entryMark; // word 0 of the chosen placeholder entry
        uint8_t clockMode;
    };
    const Case cases[] = {
        {10, 255, 0x81, 0xA0},      // 50-kHz table entry 1, mode 0 halved, below 1 MHz
        {2600, 255, 132, 0},        // megahertz entry 2 + 130
        {1000, 0, 1, 0},
        {20000, 255, 20, 20},       // automatic 40, halved
        {200000, 255, 130, 8},      // clamped to 130 MHz, automatic 16 halved
        {999, 6, 0x80 + 19, 0xA3}, // caller's mode halved, below 1 MHz
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kHz);
        lib.rec.log.clear();
        ASSERT_EQ(set_scan_clk(c.kHz, c.mode), 0);
        const auto cmds = lib.rec.commands();
        // Write, read back; write with the entry, read back; write with byte 17 = 12, read back;
        // then command 12.
        ASSERT_EQ(cmds.size(), 7u);
        const auto &entryWrite = cmds[2];
        ASSERT_EQ(entryWrite.size(), 20u);
        EXPECT_EQ(entryWrite[0], 8);
        EXPECT_EQ(entryWrite[1], 18);
        EXPECT_EQ(entryWrite[2], 0xB0);
        EXPECT_EQ(entryWrite[2 + 2], c.entryMark);
        EXPECT_EQ(entryWrite[2 + 5], c.entryMark);
        EXPECT_EQ(entryWrite[2 + 17], 15);
        EXPECT_EQ(cmds[4][2 + 17], 12);
        EXPECT_EQ(cmds[1], bytes({10, 18, 0xB0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(cmds[6], bytes({12, c.clockMode, 0, 0}));
    }
}

TEST_F(Stream, OldDriverLevelFailsScanClock)
{
    lib.rec.replies[12] = {1, 29};
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_scan_clk(1000, 0), -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Incompatible device driver detected: Old device driver for Tavrin is detected. Please, make sure "
              "that you have the latest device driver. If you just updated the application, unplug the "
              "controller and plug it back in, and then restart the application before trying again.\n");
    lib.rec.replies[12] = {1, 30};
    EXPECT_EQ(set_scan_clk(1000, 0), 0);
}

TEST_F(Stream, BulkPieces)
{
    std::vector<unsigned char> data(4097, 0x5A);
    ASSERT_EQ(bulk_out(4096, data.data(), 2), 0);
    EXPECT_EQ(lib.rec.requestSizes(2), (std::vector<size_t>{4134}));
    lib.rec.log.clear();
    ASSERT_EQ(bulk_out(4097, data.data(), 2), 0);
    EXPECT_EQ(lib.rec.requestSizes(2), (std::vector<size_t>{4134, 39}));
    lib.rec.log.clear();
    ASSERT_EQ(bulk_in(0, data.data(), 134), 0);
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38}));
    // The header of a bulk piece: endpoint, data offset and length.
    lib.rec.log.clear();
    ASSERT_EQ(bulk_out(3, data.data(), 1), 0);
    const auto &in = lib.rec.log.at(0).in;
    EXPECT_EQ(lib.rec.log[0].code, 0x220024u);
    EXPECT_EQ(in[13], 1);
    EXPECT_EQ(std::vector<uint8_t>(in.begin() + 30, in.begin() + 38), bytes({38, 0, 0, 0, 3, 0, 0, 0}));

    // No device: nothing is asked of the driver.
    DeviceUnCheck();
    lib.rec.log.clear();
    EXPECT_EQ(bulk_out(4, data.data(), 1), -1);
    EXPECT_EQ(bulk_in(4, data.data(), 129), -2);
    EXPECT_TRUE(lib.rec.log.empty());
}

TEST_F(Stream, BulkFailures)
{
    std::vector<unsigned char> data(5000, 0);
    lib.rec.failRequests = true;
    EXPECT_EQ(bulk_out(10, data.data(), 2), -1);
    EXPECT_EQ(bulk_in(10, data.data(), 134), -2);   // the last piece failed
    EXPECT_EQ(bulk_in(5000, data.data(), 134), -1); // an earlier piece failed
}

TEST_F(Stream, CirculateSendsZerosFirst)
{
    kestre::lib().tapState = 1;
    unsigned short reg[2] = {0x1234, 0x0056};
    ASSERT_EQ(circulate_dr(24, reg), 0);
    const auto s = lib.rec.stream();
    // First scan (to Pause-DR): preamble, scan word for 24 bits, three zero bytes and a pad.
    ASSERT_GE(s.size(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 10),
              cat({w(0x0720), w(0x2017), {0, 0, 0, 0}, w(0x1700)}));
}

TEST_F(Stream, CommandBufferAndReplyBufferLimits)
{
    // A stream that fills the command buffer exactly goes out; one byte more is refused.
    EXPECT_EQ(kestre::gen1::sendStream(65536), 0);
    size_t sent = 0;
    for (size_t n : lib.rec.requestSizes(2))
        sent += n - 38;
    EXPECT_EQ(sent, 65536u);
    lib.rec.log.clear();
    EXPECT_EQ(kestre::gen1::sendStream(65537), -3);
    EXPECT_EQ(kestre::gen1::sendCommand(65537), -3);
    EXPECT_TRUE(lib.rec.log.empty());
    // A read that fills the reply buffer exactly is done; one byte more is refused.
    EXPECT_EQ(kestre::gen1::readReply(16416, 134), 0);
    lib.rec.log.clear();
    EXPECT_EQ(kestre::gen1::readReply(16417, 134), -3);
    EXPECT_TRUE(lib.rec.log.empty());
}

TEST_F(Stream, IoLinesAndBoardCommands)
{
    struct Case
    {
        const char *what;
        int (*call)();
        std::vector<uint8_t> command;
    };
    const Case cases[] = {
        {"set_io masks to 8 bits", [] { return set_io(0x1FF); }, bytes({4, 0xFF, 0, 0})},
        {"configure_io", [] { return configure_io(2, 1); }, bytes({2, 2, 1, 0})},
        {"set_trst", [] { return set_trst(1); }, bytes({1, 1, 0, 0})},
        {"tap_connect", [] { return tap_connect(1); }, bytes({21, 0, 0, 0})},
        {"tap isolate", [] { return tap_connect(0); }, bytes({21, 1, 0, 0})},
        {"SetBoardCmd", [] { return SetBoardCmd(16, 16); }, bytes({13, 16, 16, 0})},
        {"ReloadXilinx", [] { return ReloadXilinx(); }, bytes({18, 0, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        lib.rec.log.clear();
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(lib.rec.commands(), std::vector<std::vector<uint8_t>>{c.command});
    }
    lib.rec.log.clear();
    lib.rec.replies[3] = {1, 0xB0};
    unsigned char inputs = 0;
    ASSERT_EQ(read_io(&inputs), 0);
    EXPECT_EQ(inputs, 0x05);
    // A reply whose status is not 1 fails the operation and closes the device.
    lib.rec.replies[4] = {0, 0};
    EXPECT_EQ(set_io(1), -3);
    EXPECT_FALSE(kestre::lib().deviceChecked);
}

TEST_F(Stream, ChooseTapSwitchesPortOnce)
{
    ASSERT_EQ(ChooseTAP(64), 0);
    ASSERT_EQ(ChooseTAP(64), 0);
    ASSERT_EQ(ChooseTAP(0), 0);
    EXPECT_EQ(lib.rec.commands(),
              (std::vector<std::vector<uint8_t>>{bytes({17, 1, 0, 0}), bytes({13, 192, 64, 0}),
                                                  bytes({13, 192, 64, 0}), bytes({17, 0, 0, 0}),
                                                  bytes({13, 192, 0, 0})}));
}

TEST_F(Stream, EepromMessages)
{
    lib.rec.replies[14] = {1, 1};
    std::vector<unsigned char> fw(64);
    for (size_t i = 0; i < fw.size(); ++i)
        fw[i] = uint8_t(0x40 + i);
    struct Case
    {
        int count;
        std::vector<size_t> sizes;
    };
    for (const Case &c : {Case{32, {35}}, Case{33, {35, 4}}, Case{0, {3}}, Case{64, {35, 35}}}) {
        SCOPED_TRACE(c.count);
        lib.rec.log.clear();
        EXPECT_EQ(ProgramEEPROMFw(c.count, fw.data()), 1);
        const auto cmds = lib.rec.commands();
        std::vector<size_t> sizes;
        for (const auto &m : cmds)
            sizes.push_back(m.size());
        EXPECT_EQ(sizes, c.sizes);
    }
    lib.rec.log.clear();
    ASSERT_EQ(ProgramEEPROMFw(33, fw.data()), 1);
    const auto cmds = lib.rec.commands();
    EXPECT_EQ(std::vector<uint8_t>(cmds[0].begin(), cmds[0].begin() + 4), bytes({14, 0, 0, 0x40}));
    EXPECT_EQ(cmds[1], bytes({14, 0, 32, 0x60}));
    lib.rec.replies[14] = {1, 0};
    EXPECT_EQ(ProgramEEPROMFw(33, fw.data()), 0); // the first reply says no

    // The boot record: eight 3-byte writes, success only when the last reply says 1.
    lib.rec.log.clear();
    lib.rec.replies[14] = {1, 1};
    unsigned char record[8] = {0xC0, 1, 2, 3, 4, 1, 0, 8};
    ASSERT_EQ(ProgramEEPROMEx(record), 0);
    const auto writes = lib.rec.commands();
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(writes[7], bytes({14, 7, 8}));
    lib.rec.replies[14] = {1, 0};
    EXPECT_EQ(ProgramEEPROMEx(record), -3);

    // Reading and verifying the boot record.
    lib.rec.replies[36] = {1, 0xC0, 0, 0, 0, 0, 1, 0, 8};
    unsigned char held[8] = {};
    ASSERT_EQ(ReadSmallEEPROM(held), 0);
    EXPECT_EQ(std::vector<uint8_t>(held, held + 8), bytes({0xC0, 0, 0, 0, 0, 1, 0, 8}));
    EXPECT_EQ(lib.rec.commands().back(), bytes({36, 80, 0, 8}));
    EXPECT_EQ(VerifyEEPROM(), 0);
    lib.rec.replies[36] = {1, 0xC0, 0x34, 0x12, 0, 0, 1, 0, 8};
    EXPECT_EQ(VerifyEEPROM(), -5);
    lib.rec.replies[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(VerifyEEPROM(), -5);
}

TEST(TapTables, ShortestPathsReachTheirTargets)
{
    using namespace kestre::tap;
    for (int from = 0; from < 16; ++from) {
        for (int to = 0; to < 16; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            EXPECT_GE(pathClocks(from, to), 0);
            if (holdsAfterPath(to)) {
                // The literal 16 clocks end in the target.
                const uint8_t b = kShortestPath[from][to];
                const uint16_t pattern = uint16_t(b | ((b & 0x80) ? 0xFF00 : 0));
                int state = from;
                for (int clock = 0; clock < 16; ++clock)
                    state = kNext[state][(pattern >> clock) & 1];
                EXPECT_EQ(state, to);
            }
        }
    }
}

} // namespace
