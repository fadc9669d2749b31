// Byte-exact traffic of the second-generation card back end.
#include "device/libstate.h"
#include "kestre_jtag.h"
#include "recordingtransport.h"

#include <gtest/gtest.h>

using jtagtest::bytes;

namespace {

// Little-endian stream words.
std::vector<uint8_t> words(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int v : list) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The card alone on the bus: FPGA loaded, firmware 2.01, hardware byte 0x0C.
class CardLib : public jtagtest::LibFixture
{
public:
    CardLib()
    {
        rec.present = {kestre::kKestreCard};
        rec.replies[12] = {1, 0x21};
        rec.controlRegs[0] = 0x0C;
    }
};

class Card : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(hard_reset(3300), 0);
        lib.rec.log.clear();
    }
    CardLib lib;
};

// The register writes of the normal port configuration with the identity pin map.
const std::vector<uint8_t> kPortConfiguration =
    words({0x1004, 0, 0x1006, 0, 0x1008, 0xFF, 0x100A, 0, 0x100C, 2, 0x100E, 0, 0x1010, 2, 0x1012, 0,
           0x1014, 0x348, 0x1016, 0, 0x1018, 0x1000, 0x5000, 0xE1});

TEST(CardOpen, HardResetBindsTheCardWhenNoFirstGenerationAnswers)
{
    CardLib lib;
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_STREQ(get_driver_info(), "Kestre Tapwell v2.00, firmware v2.01, rev 3 hardware.");
    const auto clockWrite = [](uint8_t last) {
        std::vector<uint8_t> b{49, 18, 0xB0, 0x00, 0x0D, 0x4E, 0x40, 0x00, 0x00, 0x20, 0x00,
                               0x00, 0x20, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, last};
        return b;
    };
    const auto cmds = lib.rec.commands();
    ASSERT_GE(cmds.size(), 9u);
    EXPECT_EQ(cmds[0], bytes({19, 0, 0, 0}));
    EXPECT_EQ(cmds[1], bytes({12, 0, 0, 0}));
    EXPECT_EQ(cmds[2], bytes({35, 0}));
    // Rising from nothing: the threshold DAC (1650 mV, code 128) before the target DAC (code 159).
    EXPECT_EQ(cmds[3], bytes({51, 3, 24, 0x08, 0x00}));
    EXPECT_EQ(cmds[4], bytes({50, 3, 24, 0x09, 0xF0}));
    // The clock block goes out on bus 1 and is read back; the first write is the block as it was.
    EXPECT_EQ(cmds[5], clockWrite(15));
    EXPECT_EQ(cmds[6], cat({bytes({52, 18, 0xB0}), std::vector<uint8_t>(17, 0)}));
    // 1000 kHz, mode 0: control register 1 pulsed, then the clock mode.
    const std::vector<std::vector<uint8_t>> tail(cmds.end() - 3, cmds.end());
    EXPECT_EQ(tail, (std::vector<std::vector<uint8_t>>{bytes({34, 1, 17}), bytes({34, 1, 0}), bytes({34, 4, 0})}));
    // Disconnected TAP, then the port configuration of port 1.
    EXPECT_EQ(lib.rec.stream(), cat({words({0x1000, 0, 0x1002, 0}), kPortConfiguration}));
    // The first generation was asked first.
    EXPECT_EQ(lib.rec.opened.front(), kestre::kTavrinReady);
}

TEST(CardOpen, FirstGenerationWinsWhenBothArePresent)
{
    CardLib lib;
    lib.rec.present.insert(kestre::kTavrinReady);
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_STREQ(get_driver_info(), "Tavrin Tapwell v2.00, rev 2 hardware");
    for (const std::string &cls : lib.rec.opened)
        EXPECT_NE(cls, kestre::kKestreCard);
}

TEST(CardOpen, PipeModeWhenTheTransferInterfaceIsMissing)
{
    CardLib lib;
    lib.rec.present.clear();
    lib.rec.pipesPresent = true;
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_FALSE(kestre::lib().device);
    EXPECT_TRUE(kestre::lib().pipes);
    EXPECT_EQ(lib.rec.commands().front(), bytes({19, 0, 0, 0}));
    EXPECT_EQ(KESTRE_DeviceUnCheck(), 1);
    EXPECT_FALSE(kestre::lib().pipes);
    EXPECT_EQ(GetUSBVersion(), 0);
}

TEST(CardOpen, NoCardNoPipes)
{
    CardLib lib;
    lib.rec.present.clear();
    EXPECT_EQ(hard_reset(3300), -3);
    EXPECT_EQ(KESTRE_DeviceCheck(), -3);
    EXPECT_EQ(KESTRE_SetPR(1, 0xFF, 0), -3);
}

TEST(CardOpen, LoadsTheFpgaWhenNotConfigured)
{
    CardLib lib;
    lib.rec.replies[19] = {1, 0};
    ASSERT_EQ(KESTRE_DeviceCheck(), 0);
    const auto cmds = lib.rec.commands();
    // 212,392 bytes: 3319 pieces of 64 bytes, the last one 40.
    ASSERT_EQ(cmds.size(), 1u + 1u + 3319u + 1u);
    EXPECT_EQ(cmds[1], bytes({20, 0xF7, 0x0C, 0}));
    EXPECT_EQ(cmds[2].size(), 64u);
    EXPECT_EQ(cmds[3320].size(), 40u);
    EXPECT_EQ(cmds.back(), bytes({12, 0, 0, 0}));
    EXPECT_EQ(KESTRE_DeviceCheck(), 0); // checked: nothing sent
    EXPECT_EQ(lib.rec.commands().size(), cmds.size());
}

TEST(CardOpen, FailedFpgaLoadIsNotRetried)
{
    CardLib lib;
    lib.rec.replies[19] = {1, 0};
    lib.rec.replies[20] = {1, 0};
    EXPECT_EQ(hard_reset(3300), -3);
    lib.rec.replies[20] = {1, 1};
    const size_t opens = lib.rec.opened.size();
    EXPECT_EQ(KESTRE_DeviceCheck(), -3);
    EXPECT_EQ(lib.rec.opened.size(), opens);
}

TEST(CardOpen, HardResetZeroMeasuresTheTargetVoltage)
{
    CardLib lib;
    lib.rec.converter = 0x9E; // 158 * 16 = 2528 mV
    ASSERT_EQ(hard_reset(0), 0);
    const auto cmds = lib.rec.commands();
    ASSERT_GE(cmds.size(), 9u);
    EXPECT_EQ(cmds[3], bytes({34, 6, 0}));
    EXPECT_EQ(cmds[4], bytes({49, 3, 0xCA, 0xD0, 0x6D})); // channel 6
    EXPECT_EQ(cmds[5], bytes({55, 2, 0xCA, 0}));
    EXPECT_EQ(cmds[6], bytes({34, 6, 0}));
    // Threshold 1264 mV: code 98; target 2528 mV: code 99.
    EXPECT_EQ(cmds[7], bytes({51, 3, 24, 0x06, 0x20}));
    EXPECT_EQ(cmds[8], bytes({50, 3, 24, 0x06, 0x30}));
    // Measuring: port 1 drives only the top pin when connected.
    lib.rec.log.clear();
    ASSERT_EQ(tap_connect(1), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x1000, 0x8000, 0x1002, 0}));
}

TEST_F(Card, NineBitDrScanFromRunTestIdle)
{
    kestre::lib().tapState = 1;
    unsigned short tdi[1] = {0x01A5};
    unsigned short tdo[1] = {0};
    ASSERT_EQ(scan_dr(tdi, 9, tdo), 0);
    EXPECT_EQ(lib.rec.stream(), cat({words({0x9002, 0x0001, 0xBC08}), bytes({0xA5, 0x01}), words({0x9007, 0x0001, 0xFFFF})}));
    EXPECT_EQ(kestre::lib().tapState, 1);
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38 + 2}));
    EXPECT_EQ(tdo[0], 0x0100);
}

TEST_F(Card, ScanHeadersByTypeAndLength)
{
    struct Case
    {
        int type;
        int state;
        int bits;
        bool capture;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> ones128(128, 0xFF);
    const Case cases[] = {
        // IR from Test-Logic-Reset: 5 clocks 0x06 straight into Shift-IR.
        {1, 0, 4, true, cat({words({0x9004, 0x06, 0xBC03}), bytes({0x0F, 0}), words({0x9007, 0x01, 0xFFFF})})},
        // DR to Pause-DR from Pause-IR, no capture.
        {4, 3, 8, false, cat({words({0x9004, 0x07, 0xB407}), bytes({0xFF, 0}), words({0x9007, 0x00, 0xFFFF})})},
        // 1025 bits: one full 1024-bit piece, then a last piece of one bit.
        {2, 1, 1025, true,
         cat({words({0x9002, 0x01, 0xBBFF}), ones128, words({0xBC00}), bytes({0x01, 0}), words({0x9007, 0x01, 0xFFFF})})},
        {2, 1, 2048, false, cat({words({0x9002, 0x01, 0xB3FF}), ones128, words({0xB7FF}), ones128, words({0x9007, 0x01, 0xFFFF})})},
        // Carrying on in Shift: no TMS at all, the last piece stays in Shift.
        {7, 4, 9, true, cat({words({0xB808}), bytes({0xFF, 0x01}), words({0xFFFF})})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type * 10000 + c.bits);
        lib.rec.log.clear();
        kestre::lib().tapState = c.state;
        std::vector<unsigned short> tdi((c.bits + 15) / 16, 0xFFFF);
        tdi.back() = uint16_t(0xFFFF >> (15 - (c.bits - 1) % 16));
        std::vector<unsigned short> tdo(tdi.size(), 0);
        ASSERT_EQ(EnhancedScanEngine(tdi.data(), c.bits, c.capture ? tdo.data() : nullptr, c.type), 0);
        EXPECT_EQ(lib.rec.stream(), c.expected);
    }
}

TEST_F(Card, LongScanGoesInBatchesWithItsTdo)
{
    kestre::lib().tapState = 1;
    const int bits = 20 * 1024;
    std::vector<unsigned short> tdi(bits / 16, 0);
    std::vector<unsigned short> tdo(bits / 16, 0);
    ASSERT_EQ(scan_dr(tdi.data(), bits, tdo.data()), 0);
    // Preamble (4 bytes) and 16 pieces of 130 bytes pass 2048; the rest: 3 pieces, the last, post, end.
    EXPECT_EQ(lib.rec.requestSizes(2), (std::vector<size_t>{38 + 4 + 16 * 130, 38 + 4 * 130 + 4 + 2}));
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38 + 16 * 128, 38 + 4 * 128}));
    // The TDO lands in order: byte k of the scan is the k-th byte read.
    const auto *out = reinterpret_cast<const uint8_t *>(tdo.data());
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2047], 2047 % 256);
    EXPECT_EQ(out[2048], 2048 % 256);
    EXPECT_EQ(out[2559], 2559 % 256);
}

TEST_F(Card, WaitFlagPulsesIoLineZeroOfActivePorts)
{
    kestre::lib().tapState = 1;
    unsigned short tdi[1] = {0x0F};
    ASSERT_EQ(EnhancedScanEngine(tdi, 4, nullptr, int(0x40000002)), 0);
    EXPECT_EQ(lib.rec.stream(),
              cat({words({0x9002, 0x01, 0x5000, 0xC1, 0x5000, 0xE1, 0xB403}), bytes({0x0F, 0}),
                   words({0x9007, 0x01, 0xFFFF})}));
    EXPECT_EQ(kestre::lib().card.ports12, 0xE1);

    // With ports 2 and 3 active too: both port words pulse.
    lib.rec.log.clear();
    kestre::lib().card.active = 0x7;
    kestre::lib().tapState = 1;
    ASSERT_EQ(EnhancedScanEngine(tdi, 4, nullptr, int(0x40000002)), 0);
    const auto s = lib.rec.stream();
    ASSERT_GE(s.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 4, s.begin() + 20),
              words({0x5000, 0xC1, 0x5000, 0x20E1, 0x6000, 0, 0x6000, 0x20}));
}

TEST_F(Card, ScanListWithMoves)
{
    kestre::lib().tapState = 1;
    int types[] = {1, 20, 2};
    int bitCounts[] = {4, 0, 4};
    unsigned short tdi[] = {0x3, 2, 0x5};
    ASSERT_EQ(scan_Multiple(3, types, tdi, bitCounts, nullptr), 0);
    // IR to Idle, a move to Pause-DR (path byte 0x05, 8 clocks), DR from Pause-DR.
    EXPECT_EQ(lib.rec.stream(),
              cat({words({0x9003, 0x03, 0xB403}), bytes({0x03, 0}), words({0x9007, 0x01, 0x9007, 0x05}),
                   words({0x9001, 0x01, 0xB403}), bytes({0x05, 0}), words({0x9007, 0x01, 0xFFFF})}));
    EXPECT_EQ(kestre::lib().tapState, 1);
}

TEST_F(Card, StateMoves)
{
    kestre::lib().tapState = 1;
    ASSERT_EQ(move_to_state(0), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x9004, 0xFF, 0xFFFF}));
    lib.rec.log.clear();
    kestre::lib().tapState = 2;
    ASSERT_EQ(move_to_state(2), 0);
    EXPECT_TRUE(lib.rec.stream().empty());
    EXPECT_EQ(move_to_state(4), -3);

    struct Case
    {
        int from;
        int target;
        std::vector<int> path;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {1, 2, {1, 8, 10, 6, 2}, words({0x9003, 0x05, 0xFFFF})},
        // Without a path: 16 clocks of the path byte, sign-extended.
        {2, 1, {}, words({0x900F, 0x0003, 0xFFFF})},
        {1, 0, {}, words({0x900F, 0xFFFF, 0xFFFF})},
        // A state TMS 0 does not hold: exactly the clocks of the path (Idle to Select-DR: one).
        {1, 8, {}, words({0x9000, 0x01, 0xFFFF})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        lib.rec.log.clear();
        kestre::lib().tapState = c.from;
        std::vector<int> path = c.path;
        ASSERT_EQ(move_to_any_state(c.target, int(path.size()), path.empty() ? nullptr : path.data()), 0);
        EXPECT_EQ(lib.rec.stream(), c.expected);
        EXPECT_EQ(kestre::lib().tapState, c.target);
    }
    int wrong[] = {4, 2};
    EXPECT_EQ(move_to_any_state(2, 2, wrong), -5);
}

TEST_F(Card, ScanNxClkInPiecesOf32768Bits)
{
    kestre::lib().tapState = 4;
    ASSERT_EQ(scan_NxCLK(32768 + 64), 0);
    const std::vector<uint8_t> zeros128(128, 0);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 32; ++i)
        expected = cat({expected, words({0xB3FF}), zeros128});
    expected = cat({expected, words({0xFFFF, 0xB03F}), std::vector<uint8_t>(8, 0), words({0xFFFF})});
    EXPECT_EQ(lib.rec.stream(), expected);
    EXPECT_TRUE(lib.rec.commands().empty());
    EXPECT_EQ(kestre::lib().tapState, 4);
}

TEST_F(Card, DacOrderFollowsTheDirection)
{
    ASSERT_EQ(set_voltage(1800), 0); // falling from 3300: the target DAC first
    ASSERT_EQ(set_voltage(3000), 0); // rising: the threshold DAC first
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{
                                      bytes({50, 3, 24, 0x02, 0xA0}), bytes({51, 3, 24, 0x04, 0x50}),
                                      bytes({51, 3, 24, 0x07, 0x40}), bytes({50, 3, 24, 0x08, 0x70})}));
    // After the card was opened again the last voltage is forgotten: the threshold goes first.
    KESTRE_DeviceUnCheck();
    lib.rec.log.clear();
    ASSERT_EQ(set_voltage(1800), 0);
    const auto cmds = lib.rec.commands();
    ASSERT_EQ(cmds.size(), 4u);
    EXPECT_EQ(cmds[2], bytes({51, 3, 24, 0x04, 0x50}));
}

TEST_F(Card, PortRegisters)
{
    ASSERT_EQ(KESTRE_SetPR(2, 0x0F, 0xFF), 0);
    ASSERT_EQ(KESTRE_SetPR(3, 0xF0, 0x3C), 0);
    ASSERT_EQ(KESTRE_SetPR(4, 0xFF, 0x12), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x5000, 0x0FE1, 0x6000, 0x0030, 0x6000, 0x1230}));

    lib.rec.log.clear();
    lib.rec.controlRegs[13] = 0x5A;
    unsigned char out = 0;
    ASSERT_EQ(KESTRE_ReadPR(2, &out), 0);
    EXPECT_EQ(out, 0x5A);
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({35, 13})}));

    lib.rec.log.clear();
    testing::internal::CaptureStderr();
    out = 0;
    EXPECT_EQ(KESTRE_ReadPR(5, &out), -100);
    EXPECT_EQ(out, 255);
    EXPECT_EQ(KESTRE_SetPR(0, 0xFF, 0), -100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Invalid Tap number specified\nERROR: Invalid Tap number specified\n");
    EXPECT_TRUE(lib.rec.log.empty());
}

TEST_F(Card, IoLinesAndTrst)
{
    ASSERT_EQ(configure_io(1, 2), 0);
    ASSERT_EQ(configure_io(4, 1), 0);
    ASSERT_EQ(set_io(5), 0);
    ASSERT_EQ(set_trst(0), 0);
    EXPECT_EQ(kestre::lib().tapState, 0);
    ASSERT_EQ(tap_connect(1), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x1000, 0x40, 0x1004, 0x40, 0x1002, 0x10, 0x1006, 0, 0x5000, 0xA1,
                                       0x5000, 0xA0, 0x1000, 0x5B, 0x1002, 0x10}));
    lib.rec.controlRegs[12] = 0xA0;
    unsigned char in = 0;
    ASSERT_EQ(read_io(&in), 0);
    EXPECT_EQ(in, 5);
    EXPECT_EQ(read_io(nullptr), -100);

    lib.rec.log.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(configure_io(8, 1), -100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Invalid IO number specified\n");
    EXPECT_TRUE(lib.rec.log.empty());
}

TEST(CardPins, PinMapSpreadsThePortConfiguration)
{
    CardLib lib;
    auto &map = kestre::lib().card.pinMap[0];
    for (int i = 0; i < 8; ++i)
        map[size_t(i)] = uint8_t(7 - i);
    ASSERT_EQ(hard_reset(3300), 0);
    EXPECT_EQ(lib.rec.stream(),
              words({0x1000, 0, 0x1002, 0, 0x1004, 0, 0x1006, 0, 0x1008, 0xFF, 0x100A, 0, 0x100C, 0x75, 0x100E, 0,
                     0x1010, 0x75, 0x1012, 0, 0x1014, 0x21C0, 0x1016, 0, 0x1018, 0x1000, 0x5000, 0x87}));
    lib.rec.log.clear();
    ASSERT_EQ(tap_connect(1), 0);
    ASSERT_EQ(set_trst(0), 0); // TRST is signal 0, now on pin 7
    ASSERT_EQ(set_io(1), 0);   // I/O lines 0-2 are signals 5-7, now on pins 2, 1 and 0
    EXPECT_EQ(lib.rec.stream(), words({0x1000, 0xD8, 0x1002, 0, 0x5000, 0x07, 0x5000, 0x04}));
}

TEST_F(Card, LoopBackRoutingAndConverter)
{
    for (unsigned routing : {2u, 1u}) {
        SCOPED_TRACE(routing);
        lib.rec.log.clear();
        ASSERT_EQ(KESTRE_SetLoopBackTestRouting(routing), 0);
        const int r = routing == 2 ? 0 : 255;
        EXPECT_EQ(lib.rec.stream(),
                  words({0x1000, 0, 0x1002, 0, 0x1004, 0, 0x1006, 0, 0x1008, r, 0x100A, r, 0x100C, 0, 0x100E, 0,
                         0x1010, 0, 0x1012, 0, 0x1014, 0, 0x1016, 0, 0x1018, 0, 0x1000, 255, 0x1002, 255}));
    }
    EXPECT_EQ(kestre::lib().card.ports12, 0);

    lib.rec.log.clear();
    lib.rec.converter = 200;
    EXPECT_EQ(KESTRE_ReadADC(1, 3), 200);
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({34, 6, 3}), bytes({49, 3, 0xCA, 0xD0, 0x63}),
                                                                      bytes({55, 2, 0xCA, 0}), bytes({34, 6, 0})}));
    lib.rec.failRequests = true;
    EXPECT_EQ(KESTRE_ReadADC(1, 0), -1);
}

// Repeated vectors on the card: TMS runs as header and bits, the wait as a pulse on I/O line 0,
// 1024-bit pieces, the idle end marked on the end-of-vector pin, 0xFFFF after each batch.
TEST_F(Card, VectorWordsOfTheCard)
{
    kestre::lib().tapState = 1;
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    lib.rec.log.clear();
    int map[9];
    for (int &m : map)
        m = 0x1F00;
    map[0] = 0; // TDI bit 0 from address bit 0
    unsigned short first[1] = {0x0100}, second[1] = {0x01AA};
    ASSERT_EQ(fmode_base_vector(9, first, map, int(2 | 0x40000000)), 0);
    ASSERT_EQ(fmode_base_vector(9, second, nullptr, 1), 0);
    ASSERT_EQ(fmode_base_vector(0, nullptr, nullptr, 2), 0);
    ASSERT_EQ(fmode_scan(2, 0), 0);
    const auto copy = [](int tdi) {
        return words({0x9002, 0x0001, 0xB408, tdi,                            // into Shift-DR, 9 bits
                      0x9007, 0x0031, 0x5000, 0xC1, 0x5000, 0xE1, 0xB408, 0x01AA, // join, wait pulse, IR scan
                      0x9003, 0x0001, 0x9000, 0x0000, 0xE31F});              // idle end, end-of-vector pin 7
    };
    EXPECT_EQ(lib.rec.stream(), cat({copy(0x0100), copy(0x0101), words({0xFFFF})}));
    EXPECT_EQ(lib.rec.requestSizes(134), std::vector<size_t>{});
    EXPECT_EQ(kestre::lib().tapState, 1);
    EXPECT_EQ(fmode_end(), 0);

    // A last scan with the wait flag: its close pulses and adds one clock; a second port active
    // adds its pulse; with all ports active each marks its own end-of-vector pin.
    kestre::lib().card.active = 0x3;
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    lib.rec.log.clear();
    unsigned short tdi[1] = {0x0F};
    ASSERT_EQ(fmode_base_vector(4, tdi, nullptr, int(4 | 0x40000000)), 0);
    ASSERT_EQ(fmode_scan(1, 0), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x9002, 0x0001, 0xB403, 0x0F, 0x9007, 0x0000, 0x5000, 0xC1, 0x5000,
                                       0x20E1, 0x9000, 0x0000, 0xFFFF}));
    EXPECT_EQ(kestre::lib().tapState, 2);
    EXPECT_EQ(fmode_end(), 0);

    kestre::lib().card.active = 0xF;
    kestre::lib().card.pinMap[1][7] = 3;
    kestre::lib().tapState = 1;
    ASSERT_EQ(fmode_start(16, 0x20000), 0);
    lib.rec.log.clear();
    ASSERT_EQ(fmode_base_vector(4, tdi, nullptr, 2), 0);
    ASSERT_EQ(fmode_base_vector(0, nullptr, nullptr, 2), 0);
    ASSERT_EQ(fmode_scan(1, 0), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x9002, 0x0001, 0xB403, 0x0F, 0x9003, 0x0001, 0x9000, 0x0000, 0xE31F, 0xE32B,
                                       0xE34F, 0xE38F, 0xFFFF}));
    EXPECT_EQ(fmode_end(), 0);
}

TEST_F(Card, VectorReadInPiecesAndBatchesOf4096Bytes)
{
    kestre::lib().tapState = 1;
    ASSERT_EQ(fmode_start(16, 0x10000), 0);
    lib.rec.log.clear();
    std::vector<unsigned short> tdi(65, 0);
    ASSERT_EQ(fmode_base_vector(1025, tdi.data(), nullptr, 4), 0);
    ASSERT_EQ(fmode_scan(30, 0), 0);
    // 2 + 65 + 2 + 2 words (142 bytes): 28 copies per batch, then 2; each copy captures 65 words.
    EXPECT_EQ(lib.rec.requestSizes(2), (std::vector<size_t>{38 + 28 * 142 + 2, 38 + 2 * 142 + 2}));
    EXPECT_EQ(lib.rec.requestSizes(134), (std::vector<size_t>{38 + 28 * 130, 38 + 2 * 130}));
    const auto s = lib.rec.stream();
    ASSERT_EQ(s.size(), 30u * 142 + 4);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 6), words({0x9002, 0x0001, 0xBBFF}));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 134, s.begin() + 142), words({0xBC00, 0, 0x9007, 0x0000}));
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 28 * 142, s.begin() + 28 * 142 + 2), words({0xFFFF}));
    EXPECT_EQ(fmode_end(), 0);
}

TEST_F(Card, VectorStartSetsUpIoLinesInsteadOfTheClearCommand)
{
    kestre::lib().tapState = 1;
    kestre::lib().clearPending = true;
    ASSERT_EQ(fmode_start(16, 0x20000 | 0x1000000 | 0x2000000), 0);
    // configure_io(0, 1): line 0 enabled, not driven; configure_io(2, 0): line 2 off; board status.
    EXPECT_EQ(lib.rec.stream(), words({0x9000, 0x0000, 0xFFFF, 0x1000, 0x20, 0x1004, 0, 0x1000, 0x20, 0x1004, 0}));
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({3, 0, 0, 0})}));
    EXPECT_FALSE(kestre::lib().clearPending);
    EXPECT_EQ(fmode_end(), 0);

    // Port 1 not active: no I/O line is touched, the board status is still read.
    kestre::lib().card.active = 0;
    lib.rec.log.clear();
    ASSERT_EQ(fmode_start(16, 0x20000 | 0x1000000 | 0x2000000), 0);
    EXPECT_EQ(lib.rec.stream(), words({0x9000, 0x0000, 0xFFFF}));
    EXPECT_EQ(lib.rec.commands(), (std::vector<std::vector<uint8_t>>{bytes({3, 0, 0, 0})}));
    EXPECT_EQ(fmode_end(), 0);
}

} // namespace
