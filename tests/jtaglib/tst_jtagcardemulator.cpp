// The card back end against the controller emulator playing the card: the chain through TAP
// port 1, the open sequence on both interfaces, the DACs and the converter.
#include "device/libstate.h"
#include "device/simtransport.h"
#include "emulator.h"
#include "kestre_jtag.h"

#include <gtest/gtest.h>

namespace {

using jtagtest::Emulator;

class CardOnEmulator : public ::testing::Test
{
protected:
    void start(std::vector<std::string> options)
    {
        emu = std::make_unique<Emulator>(options);
        ASSERT_TRUE(emu->serving);
        kestre::resetLibState(std::make_unique<kestre::SimTransport>());
    }
    void TearDown() override
    {
        kestre::resetLibState(nullptr);
        if (emu) {
            EXPECT_EQ(emu->stop(), 0); // no protocol problem, no interleaving
        }
    }
    // Scans of up to 64 bits; the TDO as one number.
    uint64_t scan(int type, int bits, uint64_t in)
    {
        unsigned short tdi[4], tdo[4] = {};
        for (int i = 0; i < 4; ++i)
            tdi[i] = uint16_t(in >> (16 * i));
        EXPECT_EQ(EnhancedScanEngine(tdi, bits, tdo, type), 0);
        uint64_t out = 0;
        for (int i = 3; i >= 0; --i)
            out = out << 16 | tdo[i];
        return out;
    }
    // The chain's IDCODEs (U1 nearest TDO first) and its IR capture, from Test-Logic-Reset.
    void expectChain()
    {
        ASSERT_EQ(tms_reset(), 0);
        EXPECT_EQ(emu->status()["card_tap_connected"], "1");
        EXPECT_EQ(scan(2, 64, ~0ull), 0x5E6F70811A2B3C4Dull);
        EXPECT_EQ(scan(1, 9, 0x1FF), 0x151u);
        EXPECT_EQ(scan(2, 16, 0x0001), 0x0004u); // both in BYPASS
        EXPECT_EQ(emu->status()["card_tap_state"], "1");
    }
    std::unique_ptr<Emulator> emu;
};

TEST_F(CardOnEmulator, ReadsTheChainThroughTheCard)
{
    start({"--card-only"});
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_STREQ(get_driver_info(), "Kestre Tapwell v2.00, firmware v2.01, rev 2 hardware.");
    EXPECT_EQ(emu->status()["card_fpga_loads"], "1");
    EXPECT_EQ(GetUSBVersion(), 2);
    expectChain();
    // Scan lists with moves and a state move of the card's own words.
    int types[] = {3, 20, 2};
    int bits[] = {9, 0, 16};
    unsigned short tdi[] = {0x01FF, 8, 0x0001};
    unsigned short tdo[3] = {};
    ASSERT_EQ(scan_Multiple(3, types, tdi, bits, tdo), 0);
    EXPECT_EQ(tdo[0], 0x151);
    EXPECT_EQ(tdo[2], 0x0004);
    int path[] = {1, 8, 10, 6, 2};
    ASSERT_EQ(move_to_any_state(2, 5, path), 0);
    EXPECT_EQ(emu->status()["card_tap_state"], "2");
    ASSERT_EQ(move_to_state(1), 0);
    EXPECT_EQ(emu->status()["card_tap_state"], "1");
    // TRST low takes the chain to Test-Logic-Reset.
    ASSERT_EQ(set_trst(0), 0);
    EXPECT_EQ(emu->status()["card_tap_state"], "0");
}

TEST_F(CardOnEmulator, PipeModeReadsTheChain)
{
    start({"--card", "pipes", "--card-only", "--card-running"});
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_TRUE(kestre::lib().pipes);
    EXPECT_FALSE(kestre::lib().device);
    EXPECT_EQ(emu->status()["card_fpga_loads"], "0");
    expectChain();
}

TEST_F(CardOnEmulator, PipeModeWithAPipeMissingIsRefused)
{
    start({"--card", "pipes", "--card-only", "--card-running", "--card-missing-pipe", "2"});
    EXPECT_EQ(hard_reset(3300), -3);
    EXPECT_FALSE(kestre::lib().pipes);
    unsigned short tdi[1] = {0};
    EXPECT_EQ(scan_dr(tdi, 8, nullptr), -5);
}

TEST_F(CardOnEmulator, FirstGenerationWinsWhenBothArePresent)
{
    start({"--card", "ioctl", "--ready", "--running", "--card-running"});
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_STREQ(get_driver_info(), "Tavrin Tapwell v2.00, rev 2 hardware");
    ASSERT_EQ(tms_reset(), 0);
    EXPECT_EQ(emu->status()["tap_connected"], "1");
    EXPECT_EQ(emu->status()["card_tap_connected"], "0");
}

TEST_F(CardOnEmulator, MeasuredVoltageAndDacOrder)
{
    start({"--card-only", "--card-running"});
    // Channel 6 reads 206: 3296 mV; threshold 1648 mV (code 127) first, then the target (158).
    ASSERT_EQ(hard_reset(0), 0);
    EXPECT_EQ(emu->status()["card_dac_writes"], "threshold:127,target:158");
    // Falling to 1800 mV: the target (code 42) first, then the threshold (900 mV, code 69).
    ASSERT_EQ(set_voltage(1800), 0);
    EXPECT_EQ(emu->status()["card_dac_writes"], "threshold:127,target:158,target:42,threshold:69");
    EXPECT_EQ(KESTRE_ReadADC(6, 0), 206);
}

TEST_F(CardOnEmulator, PortsAndIoLines)
{
    start({"--card-only", "--card-running", "--card-port-in", "2:165"});
    ASSERT_EQ(hard_reset(3300), 0);
    unsigned char in = 0;
    ASSERT_EQ(KESTRE_ReadPR(2, &in), 0);
    EXPECT_EQ(in, 165);
    // I/O line 1 driven high is read back on its pin.
    ASSERT_EQ(configure_io(1, 1), 0);
    ASSERT_EQ(set_io(2), 0);
    ASSERT_EQ(read_io(&in), 0);
    EXPECT_EQ(in & 2, 2);
    // A wait-flagged scan pulses port 1's pulse pin once.
    const std::string before = emu->status()["card_pulses"];
    ASSERT_EQ(tms_reset(), 0);
    scan(int(0x40000002), 16, 0);
    EXPECT_NE(emu->status()["card_pulses"], before);
}

} // namespace
