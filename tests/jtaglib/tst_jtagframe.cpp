// The frame (binding, attach/detach) and the open sequence of the first generation.
#include "device/attachblock.h"
#include "device/libstate.h"
#include "frame.h"
#include "kestre_jtag.h"
#include "recordingtransport.h"

#include <cstring>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>

using jtagtest::bytes;

namespace {

using Commands = std::vector<std::vector<uint8_t>>;

// Before hard_reset has bound a controller, the scan, move and I/O entry points checked here
// return -5. get_driver_info returns a hint string instead of driver data, and nothing reaches the
// transport.
TEST(Frame, NothingBoundBeforeHardReset)
{
    jtagtest::LibFixture lib;
    unsigned short tdi[1] = {0};
    unsigned char io = 0;
    EXPECT_EQ(scan_dr(tdi, 8, nullptr), -5);
    EXPECT_EQ(tms_reset(), -5);
    EXPECT_EQ(move_to_state(1), -5);
    EXPECT_EQ(read_io(&io), -5);
    EXPECT_EQ(set_io(1), -5);
    EXPECT_EQ(fmode_end(), -5);
    EXPECT_STREQ(get_driver_info(), "hard_reset must be called before calling this function");
    EXPECT_TRUE(lib.rec.log.empty());
}

TEST(Frame, HardResetWithoutControllerProbesAgainLater)
{
    jtagtest::LibFixture lib;
    // With no interface present, hard_reset fails with -3 and the library stays unbound, so scans
    // still return -5.
    lib.rec.present.clear();
    EXPECT_EQ(hard_reset(3300), -3);
    EXPECT_EQ(scan_dr(nullptr, 8, nullptr), -5);
    const size_t opens = lib.rec.opened.size();
    EXPECT_EQ(opens, 4u); // ready and loader interfaces, then the card and its pipes
    // Making the ready interface present and calling hard_reset again succeeds with new opens, so
    // the earlier failed probe was not remembered.
    lib.rec.present.insert(kestre::kTavrinReady);
    EXPECT_EQ(hard_reset(3300), 0);
    EXPECT_GT(lib.rec.opened.size(), opens);
}

TEST(Frame, HardResetBindsOnceAndResetsAgain)
{
    jtagtest::LibFixture lib;
    // The reply to command 11 is set so that get_driver_info reports the revision string checked
    // below.
    lib.rec.replies[11] = {1, 0x0C};
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_STREQ(get_driver_info(), "Tavrin Tapwell v2.00, rev 3 hardware");
    const auto cmds = lib.rec.commands();
    ASSERT_GE(cmds.size(), 3u);
    // The first binding sends command 19, then 11, then the voltage command for 3300 mV, whose
    // code bytes match the VoltageCodes test, and ends with the clock command.
    EXPECT_EQ(cmds[0], bytes({19, 0, 0, 0}));
    EXPECT_EQ(cmds[1], bytes({11, 0, 0, 0}));
    EXPECT_EQ(cmds[2], bytes({8, 3, 24, 0x09, 0xF0}));
    EXPECT_EQ(cmds.back(), bytes({12, 0, 0, 0})); // 1000 kHz

    // Bound: no probing, the reset operation runs on the open device.
    lib.rec.log.clear();
    const size_t opens = lib.rec.opened.size();
    lib.rec.present.clear();
    EXPECT_EQ(hard_reset(1800), 0);
    EXPECT_EQ(lib.rec.opened.size(), opens);
    EXPECT_EQ(lib.rec.commands().at(0), bytes({11, 0, 0, 0}));
}

TEST(Frame, TmsResetConnectsThenGoesToTestLogicReset)
{
    jtagtest::LibFixture lib;
    ASSERT_EQ(hard_reset(3300), 0);
    // The TAP is put in a state other than 0 so the test can see tms_reset return it to 0.
    kestre::lib().tapState = 1;
    lib.rec.log.clear();
    ASSERT_EQ(tms_reset(), 0);
    EXPECT_EQ(lib.rec.commands(), Commands{bytes({21, 0, 0, 0})});
    EXPECT_EQ(lib.rec.stream(), bytes({0xFF, 0x14})); // 5 clocks of TMS 1
    EXPECT_EQ(kestre::lib().tapState, 0);
}

TEST(Frame, UsbVersionFromTransferSize)
{
    // Each pair gives a reported transfer size and the USB version expected: 64 and 4095 give 1,
    // 4096 gives 2. The first logged request is the query with code 0x220034, and after
    // DeviceUnCheck the version reads 0.
    for (auto [size, version] : {std::pair{4095u, 1}, std::pair{4096u, 2}, std::pair{64u, 1}}) {
        SCOPED_TRACE(size);
        jtagtest::LibFixture lib;
        lib.rec.transferSize = size;
        ASSERT_EQ(DeviceCheck(), 0);
        EXPECT_EQ(GetUSBVersion(), version);
        const auto &query = lib.rec.log.at(0);
        EXPECT_EQ(query.code, 0x220034u);
        EXPECT_EQ(query.in, bytes({2, 0, 0, 0, 0}));
        DeviceUnCheck();
        EXPECT_EQ(GetUSBVersion(), 0);
    }
}

// FPGA load: command 20 with the block count, one bulk write per 64-byte block, a 2-byte reply.
void expectFpgaLoad(const Commands &cmds, size_t at, unsigned blocks, size_t lastPiece)
{
    // The command must be followed by at least one piece per block.
    ASSERT_GE(cmds.size(), at + 1 + blocks);
    // The block count is sent little-endian in bytes 1 and 2, for example 1231 = 0x04CF gives {20,
    // 0xCF, 0x04, 0}.
    EXPECT_EQ(cmds[at], bytes({20, int(blocks & 0xFF), int(blocks >> 8), 0}));
    // All pieces but the last are full 64-byte blocks. With 1231 blocks and a 36-byte last piece
    // the image is 1230 * 64 + 36 = 78756 bytes; with 2817 and 28 it is 2816 * 64 + 28 = 180252
    // bytes.
    for (size_t i = 1; i < blocks; ++i)
        ASSERT_EQ(cmds[at + i].size(), 64u) << i;
    EXPECT_EQ(cmds[at + blocks].size(), lastPiece);
    // The image goes out as stored: it starts with the reversed dummy and sync words.
    EXPECT_EQ(std::vector<uint8_t>(cmds[at + 1].begin(), cmds[at + 1].begin() + 8),
              bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66}));
}

TEST(OpenSequence, ReadyControllerWithoutFpgaLoadsIt)
{
    jtagtest::LibFixture lib;
    // A status-1 reply to command 19 whose data byte is 0 makes DeviceCheck load the FPGA.
    lib.rec.replies[19] = {1, 0};
    ASSERT_EQ(DeviceCheck(), 0);
    const auto cmds = lib.rec.commands();
    EXPECT_EQ(cmds[0], bytes({19, 0, 0, 0}));
    expectFpgaLoad(cmds, 1, 1231, 36);
    EXPECT_EQ(cmds.size(), 2u + 1231u); // 19, 20, 1231 pieces
}

TEST(OpenSequence, LoaderInterfaceDownloadsFirmwareThenFpga)
{
    jtagtest::LibFixture lib;
    lib.rec.present = {kestre::kTavrinLoader};
    lib.rec.replies[19] = {1, 0};
    ASSERT_EQ(DeviceCheck(), 0);
    EXPECT_TRUE(kestre::lib().loaderInUse);
    // Firmware: hold the core, every record, release the core.
    const auto controls = lib.rec.controls();
    // 481 control transfers: the hold, 479 records and the release.
    ASSERT_EQ(controls.size(), 481u);
    EXPECT_EQ(controls.front().in, bytes({0x40, 0xA0, 0x00, 0xE6, 0, 0, 1, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(controls.back().in.back(), 0);
    size_t dataBytes = 0;
    uint32_t highest = 0;
    for (size_t i = 1; i + 1 < controls.size(); ++i) {
        const auto &in = controls[i].in;
        // Each record carries its address in bytes 2-3 and its length in bytes 6-7, both
        // little-endian, after a 38-byte header.
        const uint32_t address = in[2] | in[3] << 8;
        const uint32_t length = in[6] | in[7] << 8;
        dataBytes += length;
        highest = std::max(highest, address + length - 1);
        EXPECT_EQ(in.size(), 38 + length);
    }
    EXPECT_EQ(dataBytes, 6120u);
    EXPECT_EQ(highest, 0x18D8u);
    // Then command 19 on the re-enumerated controller, the 180,252-byte image and register 15 := 1.
    const auto cmds = lib.rec.commands();
    // Command 19 appears twice: once before the firmware download and once on the controller after
    // it re-enumerates.
    EXPECT_EQ(cmds[0], bytes({19, 0, 0, 0}));
    EXPECT_EQ(cmds[1], bytes({19, 0, 0, 0}));
    expectFpgaLoad(cmds, 2, 2817, 28);
    EXPECT_EQ(cmds.back(), bytes({34, 15, 1}));
}

TEST(OpenSequence, ConfiguredLoaderControllerCountsItsUsers)
{
    jtagtest::LibFixture lib;
    lib.rec.present = {kestre::kTavrinLoader};
    // A data byte of 0x81 in the reply to command 19 means no firmware or FPGA download. Register
    // 15 is read with command 35, answers 2, and is written back as 3 with command 34.
    lib.rec.replies[19] = {1, 0x81};
    lib.rec.replies[35] = {1, 2};
    ASSERT_EQ(DeviceCheck(), 0);
    EXPECT_EQ(lib.rec.commands(), (Commands{bytes({19, 0, 0, 0}), bytes({11, 0, 0, 0}), bytes({35, 15}),
                                            bytes({34, 15, 3})}));
    EXPECT_FALSE(kestre::lib().fastClock);
}

TEST(OpenSequence, ControllerInUseByAnotherProgram)
{
    jtagtest::LibFixture lib;
    lib.rec.present = {kestre::kTavrinLoader};
    // A data byte of 0x01 makes the open fail with -3 and print the in-use message to stderr.
    lib.rec.replies[19] = {1, 0x01};
    testing::internal::CaptureStderr();
    EXPECT_EQ(hard_reset(3300), -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Controller Error: DRN-2000 JTAG Controller is currently being used by another application.\n");
}

TEST(OpenSequence, FailedFpgaLoadIsNotRetried)
{
    jtagtest::LibFixture lib;
    lib.rec.replies[19] = {1, 0};
    // The reply to command 20 reports a failed load, so hard_reset fails.
    lib.rec.replies[20] = {1, 0};
    EXPECT_EQ(hard_reset(3300), -3);
    const size_t opens = lib.rec.opened.size();
    // Even with the load now answering success, DeviceCheck fails with -3 without opening
    // anything, so the earlier failure sticks.
    lib.rec.replies[20] = {1, 1};
    EXPECT_EQ(DeviceCheck(), -3);
    EXPECT_EQ(lib.rec.opened.size(), opens);
}

TEST(OpenSequence, SkipFpgaLoadOnce)
{
    jtagtest::LibFixture lib;
    lib.rec.replies[19] = {1, 0};
    // The skip applies to one check only. The first DeviceCheck sends no commands; after
    // DeviceUnCheck the next one sends 19, 20 and the 1231 pieces again.
    EnableSkipLoadingFPGA();
    ASSERT_EQ(DeviceCheck(), 0);
    EXPECT_TRUE(lib.rec.commands().empty());
    DeviceUnCheck();
    ASSERT_EQ(DeviceCheck(), 0);
    EXPECT_EQ(lib.rec.commands().size(), 1u + 1u + 1231u);
}

uint32_t blockCount()
{
    // The first 28 bytes of the attach block file are read. A missing or short file gives
    // 0xFFFFFFFF, and the attach count is the little-endian 32-bit value at offset 24.
    std::ifstream f(kestre::AttachBlock::path(), std::ios::binary);
    uint8_t b[28] = {};
    f.read(reinterpret_cast<char *>(b), sizeof b);
    if (!f)
        return 0xFFFFFFFF;
    EXPECT_EQ(b[0], 32);
    EXPECT_EQ(b[4], 1);
    return uint32_t(b[24] | b[25] << 8 | b[26] << 16 | b[27] << 24);
}

TEST(Attach, LastDetachWithEmptyTableSendsNothingAndRemovesNames)
{
    jtagtest::LibFixture lib;
    // One attached process with the device checked but no hard_reset: its detach sends nothing and
    // removes the block file.
    kestre::processAttach();
    EXPECT_EQ(blockCount(), 1u);
    ASSERT_EQ(DeviceCheck(), 0);
    lib.rec.log.clear();
    kestre::processDetach();
    EXPECT_TRUE(lib.rec.log.empty());
    std::ifstream gone(kestre::AttachBlock::path());
    EXPECT_FALSE(gone.good());
}

TEST(Attach, LastDetachParksTheController)
{
    jtagtest::LibFixture lib;
    kestre::processAttach();
    ASSERT_EQ(hard_reset(3300), 0);
    lib.rec.log.clear();
    kestre::processDetach();
    EXPECT_EQ(lib.rec.commands(), (Commands{bytes({8, 3, 24, 0, 0}), bytes({2, 0, 0, 0}), bytes({2, 1, 0, 0}),
                                            bytes({2, 2, 0, 0}), bytes({15, 0, 0, 0})}));
    EXPECT_FALSE(kestre::lib().deviceChecked);
}

TEST(Attach, CountLeftByADeadProcessIsDropped)
{
    jtagtest::LibFixture lib;
    kestre::processAttach();
    // A process that died without detaching: counted, its id no longer alive.
    {
        std::fstream f(kestre::AttachBlock::path(), std::ios::binary | std::ios::in | std::ios::out);
        const uint8_t count[4] = {2, 0, 0, 0};
        // The count at offset 24 is raised to 2 to stand for a second, dead process.
        f.seekp(24);
        f.write(reinterpret_cast<const char *>(count), 4);
        const uint32_t deadPid = 0x7FFFFFF0;
        uint8_t pid[4];
        std::memcpy(pid, &deadPid, 4);
        // The pid written into slot 5 of the pid table (offset kBlockPidsOffset + 20) is in host
        // byte order.
        f.seekp(kestre::kBlockPidsOffset + 4 * 5);
        f.write(reinterpret_cast<const char *>(pid), 4);
    }
    ASSERT_EQ(hard_reset(3300), 0);
    lib.rec.log.clear();
    kestre::processDetach();
    EXPECT_EQ(lib.rec.commands().back(), bytes({15, 0, 0, 0})); // still the last one: parked
}

} // namespace

namespace {

// Two threads each run 20 scans of 80,000 bits with different fill words. The recorded stream must
// split into whole scans with a single fill each, so a scan is never cut by the other thread's
// pieces.
TEST(Locks, TwoThreadsScanningNeverInterleave)
{
    jtagtest::LibFixture lib;
    ASSERT_EQ(hard_reset(3300), 0);
    kestre::lib().tapState = 1;
    lib.rec.log.clear();
    // 80,000 bits: each scan is sent as several bulk requests, from the one transfer buffer.
    constexpr int kBits = 80000;
    constexpr int kScans = 20;
    auto worker = [](unsigned short fill, int *failures) {
        std::vector<unsigned short> tdi(kBits / 16, fill);
        for (int i = 0; i < kScans; ++i)
            *failures += scan_dr(tdi.data(), kBits, nullptr) != 0;
    };
    int failA = 0, failB = 0;
    std::thread a(worker, 0x1111, &failA), b(worker, 0x2222, &failB);
    a.join();
    b.join();
    EXPECT_EQ(failA + failB, 0);
    // Each scan: preamble, 9 pieces of 1026 bytes, the last 784 bytes with their word, postamble.
    const size_t scanBytes = 2 + 9 * 1026 + 2 + 784 + 2;
    const auto s = lib.rec.stream();
    ASSERT_EQ(s.size(), 2 * kScans * scanBytes);
    for (size_t at = 0; at < s.size(); at += scanBytes) {
        // Offset 4 skips the 2-byte preamble and the first 2-byte scan word, landing on the first
        // data byte.
        const uint8_t fill = s[at + 4];
        ASSERT_TRUE(fill == 0x11 || fill == 0x22);
        for (size_t piece = 0; piece < 9; ++piece)
            for (size_t k = 0; k < 1024; ++k)
                ASSERT_EQ(s[at + 4 + piece * 1026 + k], fill) << "scan at " << at;
    }
}

} // namespace

namespace {

TEST(Attach, LockCreationFailureIsReportedAndAttachGoesOn)
{
    jtagtest::LibFixture lib;
    ::setenv("KESTRE_JTAG_SIM", "/nonexistent/kestre-folder", 1);
    testing::internal::CaptureStderr();
    kestre::processAttach();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Semaphore creation failed: The creation of semaphore has failed. Running multiple programs which "
              "uses Tavrin controller may hang the system.\n"
              "Semaphore creation failed: The creation of semaphore has failed. Running multiple programs which "
              "uses Kestre controller may hang the system.\n");
    EXPECT_FALSE(kestre::lib().attached);
    kestre::processDetach(); // alone without a block: nothing bound, nothing sent
    EXPECT_TRUE(lib.rec.log.empty());
}

TEST(ControllerData, FilesOfTheDataFolderReplaceThePlaceholders)
{
    jtagtest::LibFixture lib;
    char tmpl[] = "/tmp/kestre-data-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    ::setenv("KESTRE_JTAG_DATA", dir.c_str(), 1);
    {
        std::ofstream real(dir + "/tavrin-ready.bit", std::ios::binary);
        // A file of exactly 78756 bytes replaces the built-in image, so the first piece after
        // commands 19 and 20 is 64 bytes of 0x3C.
        real << std::string(78756, '\x3C');
    }
    lib.rec.replies[19] = {1, 0};
    ASSERT_EQ(DeviceCheck(), 0);
    EXPECT_EQ(lib.rec.commands().at(2), std::vector<uint8_t>(64, 0x3C));

    // A file of the wrong size is refused: the load fails rather than send it.
    {
        std::ofstream shorter(dir + "/tavrin-ready.bit", std::ios::binary | std::ios::trunc);
        // One byte short of 78756. The "/." in the folder value shows that the message quotes the
        // path as formed from the environment variable.
        shorter << std::string(78755, '\x3C');
    }
    ::setenv("KESTRE_JTAG_DATA", (dir + "/.").c_str(), 1);
    DeviceUnCheck();
    testing::internal::CaptureStderr();
    EXPECT_EQ(DeviceCheck(), -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Controller data: " + dir + "/./tavrin-ready.bit is not 78756 bytes long; it is not used.\n");
    ::unsetenv("KESTRE_JTAG_DATA");
    // The return value of the cleanup command is ignored.
    const int rc = std::system(("rm -rf '" + dir + "'").c_str());
    (void)rc;
}

} // namespace
