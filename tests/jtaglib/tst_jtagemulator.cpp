// The library against the controller emulator: binding, the chain's registers through IR and DR
// scans, scan lists with moves, short-scan lists, pump discretes, the emulator's faults, and
// several client processes at once. Repeated vectors: tst_jtagvectoremulator.cpp.
#include "device/libstate.h"
#include "device/simtransport.h"
#include "emulator.h"
#include "kestre_jtag.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace {

using jtagtest::Emulator;

// In-process library state on the simulator transport.
class OnEmulator : public ::testing::Test
{
protected:
    // Starts the emulator and requires it to be serving before the library state is replaced with
    // a fresh one on the simulator transport, so each test begins unbound: scan calls answer -5
    // until hard_reset succeeds.
    void start(std::vector<std::string> options = {})
    {
        emu = std::make_unique<Emulator>(options);
        ASSERT_TRUE(emu->serving);
        kestre::resetLibState(std::make_unique<kestre::SimTransport>());
    }
    // The library state is dropped before the emulator is stopped; a test that never called start
    // leaves emu null and skips the check.
    void TearDown() override
    {
        kestre::resetLibState(nullptr);
        if (emu) {
            // The emulator saw no protocol problem and no interleaving.
            EXPECT_EQ(emu->stop(), 0);
        }
    }
    // Splits a value of up to 64 bits into four 16-bit words, lowest first, and rebuilds the TDO
    // from tdo[3] down to tdo[0]. For example, dr(16, 0x0001) sends tdi = {1, 0, 0, 0} and a TDO
    // word of 0x0004 returns 4. bits must not exceed 64, the size of both arrays.
    uint64_t dr(int bits, uint64_t in = ~0ull)
    {
        unsigned short tdi[4], tdo[4] = {};
        for (int i = 0; i < 4; ++i)
            tdi[i] = uint16_t(in >> (16 * i));
        EXPECT_EQ(scan_dr(tdi, bits, tdo), 0);
        uint64_t out = 0;
        for (int i = 3; i >= 0; --i)
            out = out << 16 | tdo[i];
        return out;
    }
    // Always a 9-bit IR scan, one word each way: the low four bits reach U1 and the upper five
    // reach U2. So 0x02E gives U1 0xE and U2 0x02, which is the "instructions" status checked
    // below.
    uint32_t ir(uint32_t in)
    {
        unsigned short tdi[1] = {uint16_t(in)}, tdo[1] = {};
        EXPECT_EQ(scan_ir(tdi, 9, tdo), 0);
        return tdo[0];
    }
    std::unique_ptr<Emulator> emu;
};

// The second hard_reset keeps the binding made by the first: no "open" entry may appear after
// seen, and its first command is 0B000000.
TEST_F(OnEmulator, HardResetBindsAndDoesNotProbeAgain)
{
    start();
    unsigned short tdi[1] = {0};
    EXPECT_EQ(scan_dr(tdi, 8, nullptr), -5);
    EXPECT_STREQ(get_driver_info(), "hard_reset must be called before calling this function");
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_STREQ(get_driver_info(), "Tavrin Tapwell v2.00, rev 2 hardware");
    auto st = emu->status();
    EXPECT_EQ(st["firmware"], "1");
    EXPECT_EQ(st["fpga"], "1");
    EXPECT_EQ(st["register15"], "1");
    EXPECT_EQ(st["voltage_code"], "159");
    EXPECT_EQ(GetUSBVersion(), 0); // the loader interface is not queried

    const size_t seen = emu->record().size();
    ASSERT_EQ(hard_reset(1250), 0);
    for (size_t i = seen; i < emu->record().size(); ++i)
        EXPECT_NE(emu->record()[i].rfind("open", 0), 0u) << emu->record()[i];
    EXPECT_EQ(emu->commands(seen).at(0), "0B000000");
    EXPECT_EQ(emu->status()["voltage_code"], "0");
}

TEST_F(OnEmulator, ChainIdcodesIrCaptureAndBypass)
{
    start({"--ready", "--running"});
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_EQ(GetUSBVersion(), 2);
    ASSERT_EQ(tms_reset(), 0);
    EXPECT_EQ(emu->status()["tap_connected"], "1");
    EXPECT_EQ(emu->status()["tap_state"], "0");
    // Test-Logic-Reset selects IDCODE: U1 (nearest TDO) first.
    EXPECT_EQ(dr(64), 0x5E6F70811A2B3C4Dull);
    // The IR scan captures 0b10101 (U2) and 0b0001 (U1); loading both IDCODE opcodes reads them again.
    EXPECT_EQ(ir(0x02E), 0x151u);
    EXPECT_EQ(emu->status()["instructions"], "0x0E,0x02");
    EXPECT_EQ(dr(64), 0x5E6F70811A2B3C4Dull);
    // Both in BYPASS: a 1 shifted in comes out two clocks later.
    EXPECT_EQ(ir(0x1FF), 0x151u);
    EXPECT_EQ(dr(16, 0x0001), 0x0004u);
    // U1 in BYPASS, U2 on IDCODE: a 33-bit path.
    ir(0x02F);
    // With U1's one-bit bypass register between U2 and TDO, bit 0 is the bypass capture, bits 1 to
    // 32 hold U2's IDCODE, and the 1 shifted in emerges at bit 33.
    EXPECT_EQ(dr(48, 0x0001), (1ull << 33) | (0x5E6F7081ull << 1));
    EXPECT_EQ(emu->status()["tap_state"], "1");
}

// Type 20 entries are moves: their tdi word is the target state and their bit count is 0. The
// moves to 8, then 10, then 1 end the list in Run-Test/Idle, which the last status check relies
// on.
TEST_F(OnEmulator, ScanMultipleWithMoves)
{
    start({"--ready", "--running"});
    ASSERT_EQ(hard_reset(3300), 0);
    ASSERT_EQ(tms_reset(), 0);
    // BYPASS in both devices, ending in Pause-IR; a move to Select-DR-Scan; a DR scan from there;
    // a move to Capture-DR, then back to Run-Test/Idle.
    int types[] = {3, 20, 2, 20, 20};
    int bits[] = {9, 0, 16, 0, 0};
    unsigned short tdi[] = {0x01FF, 8, 0x0001, 10, 1};
    unsigned short tdo[5] = {};
    ASSERT_EQ(scan_Multiple(5, types, tdi, bits, tdo), 0);
    EXPECT_EQ(tdo[0], 0x151);
    EXPECT_EQ(tdo[2], 0x0004);
    EXPECT_EQ(emu->status()["tap_state"], "1");
    EXPECT_EQ(emu->status()["problems"], "0");
    // Moves of their own: Exit1-DR is reached in exactly its clocks, Shift-IR held by padding.
    ASSERT_EQ(move_to_any_state(6, 0, nullptr), 0);
    EXPECT_EQ(emu->status()["tap_state"], "6");
    int path[] = {6, 2, 12, 4};
    ASSERT_EQ(move_to_any_state(4, 4, path), 0);
    EXPECT_EQ(emu->status()["tap_state"], "4");
    ASSERT_EQ(move_to_any_state(5, 0, nullptr), 0);
    EXPECT_EQ(emu->status()["tap_state"], "5");
    ASSERT_EQ(move_to_state(1), 0);
    EXPECT_EQ(emu->status()["tap_state"], "1");
}

// hard_reset(1800) yields voltage code 42, and set_io(0x1A5) shows only its low byte, 165, in
// io_out. The inputs are read against a board status of 160 given on the command line.
TEST_F(OnEmulator, ClockVoltageAndIoLines)
{
    start({"--ready", "--running", "--board-status", "160"});
    ASSERT_EQ(hard_reset(1800), 0);
    EXPECT_EQ(emu->status()["voltage_code"], "42");
    ASSERT_EQ(set_scan_clk(10, 255), 0);
    EXPECT_EQ(emu->status()["clock_mode"], "160"); // 0xA0
    ASSERT_EQ(configure_io(1, 1), 0);
    ASSERT_EQ(set_io(0x1A5), 0);
    unsigned char inputs = 0;
    ASSERT_EQ(read_io(&inputs), 0);
    EXPECT_EQ(inputs, 5);
    EXPECT_EQ(emu->status()["io_out"], "165");
    EXPECT_EQ(emu->status()["io_config"], "0,1,0,0,0,0,0,0");
    ASSERT_EQ(scan_NxCLK(1000), 0);
    EXPECT_EQ(emu->status()["board_cmds"].empty(), false);
}

// The first verify fails because the emulator's EEPROM starts erased. After ProgramEEPROMEx the
// verify fails again, yet ReadSmallEEPROM returns exactly the eight bytes written.
TEST_F(OnEmulator, EepromRoundTrip)
{
    start({"--ready", "--running"});
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_EQ(VerifyEEPROM(), -5); // erased
    ASSERT_EQ(ProgramEEPROM(), 0);
    EXPECT_EQ(VerifyEEPROM(), 0);
    unsigned char other[8] = {0xC0, 0x34, 0x12, 0x78, 0x56, 1, 0, 8};
    ASSERT_EQ(ProgramEEPROMEx(other), 0);
    EXPECT_EQ(VerifyEEPROM(), -5);
    unsigned char held[8] = {};
    ASSERT_EQ(ReadSmallEEPROM(held), 0);
    EXPECT_EQ(std::memcmp(held, other, 8), 0);
}

// One emulator fault for hard_reset: the options that cause it, the exact text on standard error,
// and whether the library stays bound.
struct FaultCase
{
    std::vector<std::string> options;
    const char *message; // expected on standard error, or empty
    bool bound;          // the controller was found, only its reset operation failed
};

class Faults : public OnEmulator, public ::testing::WithParamInterface<FaultCase>
{
};

// Every case makes hard_reset return -3. A bound case still scans (0); an unbound case refuses
// with -5. An empty message requires that nothing at all was printed.
TEST_P(Faults, HardResetFails)
{
    start(GetParam().options);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hard_reset(3300), -3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, GetParam().message);
    unsigned short tdi[1] = {0};
    EXPECT_EQ(scan_dr(tdi, 8, nullptr), GetParam().bound ? 0 : -5);
}

// Two of the five cases, old-driver and status:11, leave the controller bound; in-use, fpga-load
// and no-reenumerate do not.
INSTANTIATE_TEST_SUITE_P(
    Emulator, Faults,
    ::testing::Values(
        FaultCase{{"--ready", "--running", "--fault", "old-driver"},
                  "Incompatible device driver detected: Old device driver for Tavrin is detected. Please, make sure "
                  "that you have the latest device driver. If you just updated the application, unplug the "
                  "controller and plug it back in, and then restart the application before trying again.\n",
                  true},
        FaultCase{{"--running", "--fault", "in-use"},
                  "Controller Error: DRN-2000 JTAG Controller is currently being used by another application.\n", false},
        FaultCase{{"--ready", "--fault", "fpga-load"}, "", false},
        FaultCase{{"--ready", "--running", "--fault", "status:11"}, "", true},
        FaultCase{{"--fault", "no-reenumerate"}, "", false}));

// Each record takes five words each way: one for the 9-bit IR, then four for the 64-bit DR, lowest
// word first. So tdo[5 * r + 1] and tdo[5 * r + 2], 0x3C4D and 0x1A2B, form U1's IDCODE
// 0x1A2B3C4D.
TEST_F(OnEmulator, ShortScanListReadsIdcodes)
{
    start({"--ready", "--running"});
    ASSERT_EQ(hard_reset(3300), 0);
    ASSERT_EQ(tms_reset(), 0);
    ASSERT_EQ(move_to_state(1), 0);
    // IR: IDCODE in both; DR: both IDCODEs, 64 bits (the list takes scans of up to 255 bits).
    int types[] = {1, 2};
    unsigned bits[] = {9, 64};
    ASSERT_EQ(scan_MultipleShortSetup(2, types, bits), 0);
    unsigned short tdi[10] = {0x002E, 0, 0, 0, 0, 0x002E, 0, 0, 0, 0};
    unsigned short tdo[10] = {};
    ASSERT_EQ(scan_MultipleShortScan(2, tdi, tdo), 0);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(tdo[5 * r], 0x151);
        EXPECT_EQ((std::vector<unsigned short>(tdo + 5 * r + 1, tdo + 5 * r + 5)),
                  (std::vector<unsigned short>{0x3C4D, 0x1A2B, 0x7081, 0x5E6F}));
    }
    EXPECT_EQ(emu->status()["short_slots"], "4");
    EXPECT_EQ(emu->status()["problems"], "0");
}

// Both the 1500-byte load and the 64-bit shift are seen by reading back their first byte, and each
// is counted once by the emulator.
TEST_F(OnEmulator, PumpDiscretesDataPhase)
{
    start({"--ready", "--running"});
    ASSERT_EQ(hard_reset(3300), 0);
    std::vector<unsigned char> data(1500, 0x11);
    data[0] = 0x5A;
    ASSERT_EQ(set_pump_discretes(unsigned(data.size()), data.data()), 0);
    unsigned char value = 0;
    ASSERT_EQ(read_pump_discretes(&value), 0);
    EXPECT_EQ(value, 0x5A);
    data[0] = 0x3C;
    ASSERT_EQ(shift_pump_discretes(64, data.data()), 0);
    ASSERT_EQ(read_pump_discretes(&value), 0);
    EXPECT_EQ(value, 0x3C);
    EXPECT_EQ(emu->status()["pump_loads"], "1");
    EXPECT_EQ(emu->status()["pump_shifts"], "1");
    EXPECT_EQ(emu->status()["problems"], "0");
}

// A failed command clears deviceChecked, so the next call opens the device again; seen limits the
// search for an "open" entry to that second call.
TEST_F(OnEmulator, FailedTransferClosesTheDeviceAndTheNextCallReopens)
{
    start({"--ready", "--running", "--fault", "command:21"});
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_EQ(tms_reset(), -3); // its command 21 fails
    EXPECT_FALSE(kestre::lib().deviceChecked);
    const size_t seen = emu->record().size();
    EXPECT_EQ(tms_reset(), 0);
    const auto lines = emu->record();
    EXPECT_TRUE(std::any_of(lines.begin() + long(seen), lines.end(),
                            [](const std::string &l) { return l.rfind("open", 0) == 0; }));
    EXPECT_EQ(emu->status()["tap_state"], "0");
}

// A failed FPGA load is remembered: the second hard_reset fails without opening the device at all.
// opens counts record lines beginning with "open".
TEST_F(OnEmulator, FailedFpgaLoadIsSticky)
{
    start({"--ready", "--fault", "fpga-load"});
    auto opens = [this] {
        size_t n = 0;
        for (const std::string &line : emu->record())
            n += line.rfind("open", 0) == 0;
        return n;
    };
    EXPECT_EQ(hard_reset(3300), -3);
    const size_t seen = opens();
    EXPECT_EQ(hard_reset(3300), -3);
    EXPECT_EQ(opens(), seen); // not even opened again
}

// No emulator is started, so the simulator transport, pointed by the environment variable at an
// empty socket folder, finds no controller. Both calls fail and the folder is removed afterwards.
TEST(NoController, HardResetFails)
{
    const std::string dir = jtagtest::socketFolder();
    ::setenv("KESTRE_JTAG_SIM", dir.c_str(), 1);
    kestre::resetLibState(std::make_unique<kestre::SimTransport>());
    EXPECT_EQ(hard_reset(3300), -3);
    unsigned short tdi[1] = {0};
    EXPECT_EQ(scan_dr(tdi, 8, nullptr), -5);
    kestre::resetLibState(nullptr);
    ::rmdir(dir.c_str());
}

// Two client processes of the delivered library on one emulator, both bound.
class Clients : public ::testing::Test
{
protected:
    // emu is a member built before SetUp runs, so it already serves when each child process loads
    // the library. Each child must report "ready" before both bind with reset 3300.
    void SetUp() override
    {
        ASSERT_TRUE(emu.serving);
        for (auto *c : {&a, &b}) {
            *c = std::make_unique<jtagtest::Child>(std::vector<std::string>{JTAG_CLIENT, KESTRE_LIBRARY});
            ASSERT_EQ((*c)->line(), "ready");
        }
        ASSERT_EQ(a->ask("reset 3300"), "0");
        ASSERT_EQ(b->ask("reset 3300"), "0");
    }
    Emulator emu{{"--ready", "--running"}};
    std::unique_ptr<jtagtest::Child> a, b;
};

// Quitting the first client sends nothing and leaves the voltage code at 159. Only the last one
// sends the five closing commands, after which the voltage code reads 0.
TEST_F(Clients, OnlyTheLastProcessParksTheController)
{
    EXPECT_EQ(a->ask("idcodes 2"), "0 1A2B3C4D 5E6F7081");
    EXPECT_EQ(b->ask("idcodes 2"), "0 1A2B3C4D 5E6F7081");

    size_t seen = emu.record().size();
    EXPECT_EQ(a->ask("quit"), "bye");
    EXPECT_EQ(a->wait(), 0);
    EXPECT_TRUE(emu.commands(seen).empty()); // not the last: nothing sent
    EXPECT_EQ(emu.status()["voltage_code"], "159");

    seen = emu.record().size();
    EXPECT_EQ(b->ask("quit"), "bye");
    EXPECT_EQ(b->wait(), 0);
    EXPECT_EQ(emu.commands(seen),
              (std::vector<std::string>{"0803180000", "02000000", "02010000", "02020000", "0F000000"}));
    EXPECT_EQ(emu.status()["voltage_code"], "0");
    EXPECT_EQ(emu.stop(), 0);
}

// Both clients run the same loop at once; each must report "same", and the emulator must count no
// interleaved traffic.
TEST_F(Clients, ConcurrentScansNeverInterleave)
{
    a->send("loop 150 2");
    b->send("loop 150 2");
    EXPECT_EQ(a->line(), "same");
    EXPECT_EQ(b->line(), "same");
    EXPECT_EQ(emu.status()["interleaves"], "0");
    EXPECT_EQ(a->ask("quit"), "bye");
    EXPECT_EQ(b->ask("quit"), "bye");
    EXPECT_EQ(a->wait() + b->wait(), 0);
    EXPECT_EQ(emu.stop(), 0); // 3 would mean an interleaving was seen
}

} // namespace

namespace {

// This reopens the same unnamed namespace, so the earlier using declaration makes Emulator visible
// here. The example program's output lines are checked in order, and it must exit with 0.
TEST(Example, ReadsTheChainIdcodes)
{
    Emulator emu;
    ASSERT_TRUE(emu.serving);
    jtagtest::Child example({JTAG_EXAMPLE, KESTRE_LIBRARY});
    EXPECT_EQ(example.line(), "Tavrin Tapwell v2.00, rev 2 hardware");
    EXPECT_EQ(example.line(), "device 0: IDCODE 0x1A2B3C4D");
    EXPECT_EQ(example.line(), "device 1: IDCODE 0x5E6F7081");
    EXPECT_EQ(example.line(), "2 device(s), nearest to TDO first");
    EXPECT_EQ(example.wait(), 0);
    EXPECT_EQ(emu.stop(), 0);
}

} // namespace
