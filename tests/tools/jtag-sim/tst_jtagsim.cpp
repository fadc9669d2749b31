// jtag-sim driven over its sockets with requests built by hand from the driver's layout.
#include "jtagsimdriver.h"

#include <functional>

namespace {

using Records = std::vector<std::pair<uint16_t, size_t>>;

// The controller program's form: 479 records holding 6120 bytes, here 372 of 13 bytes
// and 107 of 12 bytes laid end to end from address 0.
Records goodRecords()
{
    // Builds the records end to end from address 0: 372 × 13 = 4836 bytes, so the 373rd record
    // starts at 4836 (0x12E4), and 107 × 12 = 1284 more bytes end at 6120 (0x17E8). The last
    // record therefore starts at 6108 (0x17DC).
    Records r;
    uint16_t address = 0;
    for (int i = 0; i < 479; ++i) {
        const size_t n = i < 372 ? 13 : 12;
        r.push_back({address, n});
        // The uint16_t cast would wrap past 0xFFFF, but these counts never get beyond 6120.
        address = uint16_t(address + n);
    }
    return r;
}

// Frames the records with control writes of 1 and then 0 to address 0xE600, and fills each record
// with 0x5A. Stops at the first control request the emulator fails. A true result only means every
// write was accepted: whether the firmware was taken shows later, after the emulator drops the
// connection.
bool download(DriverClient &c, const Records &records)
{
    if (!c.control(0xE600, {1}))
        return false;
    for (const auto &r : records)
        if (!c.control(r.first, Bytes(r.second, 0x5A)))
            return false;
    return c.control(0xE600, {0});
}

// Fills n bytes with 0x3C and overwrites the first eight with the fixed head. n must be at least 8
// for the copy to stay inside the buffer. The FPGA test spoils byte 4 of this head to get a bad
// sync header.
Bytes fpgaImage(size_t n)
{
    Bytes image(n, 0x3C);
    const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
    std::copy(head, head + 8, image.begin());
    return image;
}

// Command 20 with the block count, then one write per piece, then the reply.
Bytes loadFpga(DriverClient &c, const Bytes &image, size_t piece = 64)
{
    // Rounds up to whole 64-byte blocks, whatever the piece size. For example, 78756 bytes give
    // (78756 + 63) / 64 = 1231 blocks, and 180252 bytes give 2817 = 0x0B01, sent low byte first as
    // 0x01, 0x0B.
    const size_t blocks = (image.size() + 63) / 64;
    if (!c.out(1, {20, uint8_t(blocks), uint8_t(blocks >> 8), 0}))
        return {};
    // Sends exactly `blocks` writes, so the piece size changes how much of the image goes out.
    // With 64-byte pieces the whole image is sent, and the last piece of 78756 bytes is 78756 −
    // 1230 × 64 = 36 bytes. With 32-byte pieces, 1231 writes carry only 39392 of the 78756 bytes,
    // and the test expects that load to be refused.
    for (size_t at = 0, sent = 0; sent < blocks; ++sent, at += piece) {
        const size_t n = std::min(piece, image.size() - at);
        if (!c.out(1, Bytes(image.begin() + long(at), image.begin() + long(at + n))))
            return {};
    }
    // The two-byte reply is read once, from endpoint 129, only after every piece has been written.
    return c.in(129, 2);
}

// A scan: TMS word into Shift, scan word, TDI padded to even length, TMS word out.
Bytes scan(uint16_t preamble, uint16_t scanWord, Bytes tdi, uint16_t postamble)
{
    // The stream is made of 16-bit words, so an odd-length TDI gets a zero byte to keep the
    // postamble word aligned.
    if (tdi.size() & 1)
        tdi.push_back(0);
    return cat(cat(words({preamble, scanWord}), tdi), words({postamble}));
}

// Command 33: one short-scan slot.
Bytes slotCommand(uint8_t slot, uint32_t value)
{
    // Five bytes: command 33, the low three bytes of `value` little-endian, then the slot number.
    // For example, 0x1C0830 in slot 0 gives {33, 0x30, 0x08, 0x1C, 0}.
    return {33, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), slot};
}

// The RAM's access register behind U1 (instruction 0x8) with U2 in BYPASS: a 35-bit DR
// scan from Run-Test/Idle back to Run-Test/Idle. TDI: address, data, write bit, ready bit
// (ignored) and U2's bypass bit.
Bytes ramScan(uint16_t address, uint16_t data, bool write, bool capture, bool last)
{
    // TDI is five bytes: the address and the data little-endian, then 1 or 0 for the write bit.
    // `capture` picks scan word 0x2022, which the reads use to get TDO back, over 0x4022. `last`
    // picks postamble 0x1701, which carries the last-word flag ending a batch, over 0x0701, which
    // leaves the batch open for the next scan.
    return scan(0x0720, capture ? 0x2022 : 0x4022,
                {uint8_t(address), uint8_t(address >> 8), uint8_t(data), uint8_t(data >> 8), uint8_t(write ? 1 : 0)},
                last ? 0x1701 : 0x0701);
}

// Reset, then the 9-bit IR scan selecting the RAM register in U1 and BYPASS in U2 (0x1F8).
Bytes selectRam() { return cat(words({0x141F}), scan(0x0730, 0x4008, {0xF8, 0x01}, 0x1701)); }

} // namespace

// Download, re-enumeration and FPGA load in one pass, all on the loader interface that reappears
// after the download.
TEST(JtagSim, FirmwareDownloadReEnumeratesOnTheLoaderInterface)
{
    // With a 300 ms re-enumeration delay, the immediate reconnect at the "off the bus" check
    // fails, while the 3000 ms retry is long enough.
    JtagSim sim({QStringLiteral("--reenumerate-ms"), QStringLiteral("300")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    // Before any firmware is loaded, only the loader socket accepts.
    EXPECT_FALSE(DriverClient().open(sim.socketPath(kReady)));
    EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0})); // not configured

    ASSERT_TRUE(download(c, goodRecords()));
    // droppedByPeer waits up to 2 s for the emulator to close its end after the closing 0xE600
    // write.
    EXPECT_TRUE(c.droppedByPeer());
    DriverClient back;
    EXPECT_FALSE(back.open(sim.socketPath(kLoader))); // off the bus for a while
    ASSERT_TRUE(back.openWithin(sim.socketPath(kLoader), 3000));

    EXPECT_EQ(back.command({19, 0, 0, 0}), (Bytes{1, 0})); // firmware runs, FPGA not loaded yet
    EXPECT_EQ(back.command({11, 0, 0, 0}), (Bytes{1, 2 << 2}));
    // The 180252-byte image suits the loader interface; the second reply byte 0x82 reappears as
    // command 19's answer right after.
    EXPECT_EQ(loadFpga(back, fpgaImage(180252)), (Bytes{1, 0x82}));
    EXPECT_EQ(back.command({19, 0, 0, 0}), (Bytes{1, 0x82})); // configured, shared use allowed
    EXPECT_EQ(sim.status("firmware_downloads"), "1");
    EXPECT_EQ(sim.status("fpga_loads"), "1");

    // The record must show "leave loader" and then, somewhere later, "present loader": the find
    // for the second line starts at the first one.
    const std::vector<std::string> rec = sim.record();
    const auto leave = std::find(rec.begin(), rec.end(), "leave loader");
    ASSERT_NE(leave, rec.end());
    EXPECT_NE(std::find(leave, rec.end(), "present loader"), rec.end());
    back.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

// Each case breaks the records in its own way. Records 0 and 1 become 17 + 9 = 26 = 13 + 13 bytes,
// so the addresses still fit but a 17-byte record appears. A last record at 0x18D0 runs to 0x18DC,
// beyond 0x18D8. Dropping the last record leaves 6108 bytes.
TEST(JtagSim, MalformedDownloadsLeaveTheControllerWithoutFirmware)
{
    struct Case
    {
        const char *name;
        std::function<void(Records &)> spoil;
    } cases[] = {
        {"a 17-byte record", [](Records &r) { r[0].second = 17; r[1].second = 9; }},
        {"a record past 0x18D8", [](Records &r) { r.back().first = 0x18D0; }},
        {"one record missing", [](Records &r) { r.pop_back(); }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim;
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
        Records records = goodRecords();
        k.spoil(records);
        // The emulator accepts every control write even for a bad download; the refusal shows only
        // after the reconnect, as a failing command 11, firmware "0" and exit status 4.
        ASSERT_TRUE(download(c, records));
        EXPECT_TRUE(c.droppedByPeer());
        ASSERT_TRUE(c.openWithin(sim.socketPath(kLoader), 3000));
        // An empty result means command() failed at its write or its read: no firmware answers.
        EXPECT_EQ(c.command({11, 0, 0, 0}), Bytes());
        EXPECT_EQ(sim.status("firmware"), "0");
        c.close();
        EXPECT_EQ(sim.stop(), 4);
        EXPECT_NE(sim.errors().find("PROBLEM firmware download refused"), std::string::npos);
    }
}

// No stop() check here: the destructor still terminates the emulator.
TEST(JtagSim, NoReenumerateFaultKeepsTheControllerAway)
{
    JtagSim sim({QStringLiteral("--fault"), QStringLiteral("no-reenumerate")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    ASSERT_TRUE(download(c, goodRecords()));
    EXPECT_TRUE(c.droppedByPeer());
    // After the drop, the loader socket stays closed for the whole 600 ms of retries.
    EXPECT_FALSE(c.openWithin(sim.socketPath(kLoader), 600));
}

TEST(JtagSim, ScansReadTheChainThroughTheTap)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    const uint16_t reset = 0x141F;                          // 5 clocks of TMS 1, last word
    const Bytes dr64 = scan(0x0720, 0x203F, Bytes(8, 0), 0x1701); // 64-bit DR scan, capture

    // Isolated pins: nothing reaches the chain and TDO reads 1.
    ASSERT_TRUE(c.stream(cat(words({reset}), dr64)));
    // Until command 21, the same reset and 64-bit scan come back as all ones.
    EXPECT_EQ(c.in(134, 8), Bytes(8, 0xFF));

    EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
    ASSERT_TRUE(c.stream(cat(words({reset}), dr64)));
    // The bytes are U1's IDCODE 0x1A2B3C4D followed by U2's 0x5E6F7081, each little-endian.
    EXPECT_EQ(c.in(134, 8), (Bytes{0x4D, 0x3C, 0x2B, 0x1A, 0x81, 0x70, 0x6F, 0x5E})); // U1 then U2 IDCODE
    EXPECT_EQ(sim.status("tap_state"), "1");

    // 9-bit IR scan from Run-Test/Idle, all ones (BYPASS): captures 0001 (U1) and 10101 (U2).
    ASSERT_TRUE(c.stream(scan(0x0730, 0x2008, {0xFF, 0x01}, 0x1701)));
    // 0x0151 in 9 bits: the low four bits 0001 are U1's capture and the next five bits 10101 (0x15
    // << 4 = 0x150) are U2's.
    EXPECT_EQ(c.in(134, 2), (Bytes{0x51, 0x01}));
    // The all-ones IR leaves 0x0F in U1's 4 bits and 0x1F in U2's 5 bits.
    EXPECT_EQ(sim.status("instructions"), "0x0F,0x1F");
    // Both in BYPASS: two capture zeros, then TDI two bits late.
    ASSERT_TRUE(c.stream(scan(0x0720, 0x2007, {0xFF}, 0x1701)));
    // Two bypass zeros come first, then six bits of 0xFF: 0xFC. The 8-bit scan fills only the
    // first of the two bytes read.
    EXPECT_EQ(c.in(134, 2), (Bytes{0xFC, 0x00}));

    // U1 BYPASS, U2 IDCODE: 1 + 32 bits.
    ASSERT_TRUE(c.stream(scan(0x0730, 0x2008, {0x2F, 0x00}, 0x1701)));
    // The 9 IR bits 0x02F split into 0xF for U1 (BYPASS) and 0x02 for U2; the 9-bit capture is the
    // same 0x0151 as before.
    EXPECT_EQ(c.in(134, 2), (Bytes{0x51, 0x01}));
    ASSERT_TRUE(c.stream(scan(0x0720, 0x2027, Bytes(5, 0), 0x1701)));
    // Forty bits: U1's bypass zero, then U2's IDCODE, so 0x5E6F7081 << 1 = 0xBCDEE102 appears
    // little-endian. The remaining TDI zeros fill the fifth byte, and the sixth is padding.
    EXPECT_EQ(c.in(134, 6), (Bytes{0x02, 0xE1, 0xDE, 0xBC, 0x00, 0x00})); // 0x5E6F7081 << 1

    // 8193 bits through both BYPASS registers: a full stay-in-Shift piece, then one bit,
    // each sent in several writes.
    ASSERT_TRUE(c.stream(scan(0x0730, 0x2008, {0xFF, 0x01}, 0x1701)));
    // Puts both TAPs back into BYPASS; only the length of the IR capture is checked here.
    ASSERT_EQ(c.in(134, 2).size(), 2u);
    Bytes tdi(1024);
    for (size_t i = 0; i < tdi.size(); ++i)
        tdi[i] = uint8_t(i * 7 + 1);
    // The stay-in-Shift piece with 1024 TDI bytes, then a one-bit piece whose TDI byte is 0x01.
    // The postamble is sent as a third write.
    const Bytes stream = cat(cat(cat(words({0x0720, 0x7FFF}), tdi), words({0x2000})), {0x01, 0x00});
    // The first write ends 700 bytes in, inside the TDI data, so the emulator has to join the
    // piece across writes.
    ASSERT_TRUE(c.stream(Bytes(stream.begin(), stream.begin() + 700)));
    ASSERT_TRUE(c.stream(Bytes(stream.begin() + 700, stream.end())));
    ASSERT_TRUE(c.stream(words({0x1701})));
    const Bytes tdo = c.in(134, 1026);
    ASSERT_EQ(tdo.size(), 1026u);
    for (size_t i = 0; i < 1024; ++i) {
        // The two bypass bits delay the data by two bits. Each output byte is the TDI byte shifted
        // left by 2, plus the top two bits of the byte before. For example, tdi[0] = 1 gives 0x04,
        // and tdi[1] = 8 gives 0x20.
        const uint8_t expected = uint8_t(tdi[i] << 2 | (i ? tdi[i - 1] >> 6 : 0));
        ASSERT_EQ(tdo[i], expected) << "byte " << i;
    }
    // tdi[1023] = 1023 × 7 + 1 = 7162, which is 0xFA in 8 bits; (0xFA >> 6) & 1 = 1 is the bit
    // that comes out on the 8193rd clock.
    EXPECT_EQ(tdo[1024], (tdi[1023] >> 6) & 1);
    EXPECT_EQ(tdo[1025], 0);
    EXPECT_EQ(sim.status("tap_state"), "1");
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSim, TrstDisconnectAndRelease)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
    // Sent right after command 21, so the clocks reach the TAP.
    ASSERT_TRUE(c.stream(words({0x1700}))); // 8 clocks of TMS 0: Run-Test/Idle
    EXPECT_EQ(sim.status("tap_state"), "1");
    // Counters reach the status file only when the emulator is idle, hence the polling.
    EXPECT_EQ(sim.statusWithin("tck_clocks", "8", 2000), "8");
    // Clocks given with a scan word outside Shift (no capture), then one TMS-0 clock.
    ASSERT_TRUE(c.stream(cat(words({0x8007}), {0x00, 0x00, 0x00, 0x10})));
    EXPECT_EQ(sim.status("tap_state_name"), "Run-Test/Idle");
    EXPECT_EQ(sim.statusWithin("tck_clocks", "17", 2000), "17");
    // Command 1 returns tap_state to 0, whatever state the TAP was in.
    EXPECT_EQ(c.command({1, 0, 0, 0}), (Bytes{1, 0}));
    EXPECT_EQ(sim.status("tap_state"), "0");
    // Users counted in register 15: a program that leaves while another still counts
    // keeps the pins connected; the last one's command 22 releases them and the count.
    EXPECT_EQ(c.command({34, 15, 2}), (Bytes{1, 2}));
    EXPECT_EQ(c.command({15, 0, 0, 0}), (Bytes{1, 0}));
    EXPECT_EQ(sim.status("tap_connected"), "1");
    EXPECT_EQ(c.command({34, 15, 1}), (Bytes{1, 1}));
    EXPECT_EQ(c.command({15, 0, 0, 0}), (Bytes{1, 0}));
    EXPECT_EQ(sim.status("tap_connected"), "0");
    EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
    // Command 22 is sent with out() alone, and its reply is not read. The later read of register
    // 15 shows it cleared to 0.
    ASSERT_TRUE(c.out(1, {22}));
    EXPECT_EQ(sim.status("tap_connected"), "0");
    EXPECT_EQ(c.command({35, 15}), (Bytes{1, 0}));
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSim, FaultsChangeTheAnswers)
{
    struct Step
    {
        Bytes command;
        Bytes reply; // empty: the exchange fails
    };
    struct Case
    {
        const char *name;
        QStringList options;
        std::vector<Step> steps;
    } cases[] = {
        {"transfer:2 fails the second request only",
         {"--fault", "transfer:2"},
         {{{19, 0, 0, 0}, {}}, {{3, 0, 0, 0}, {1, 0}}}},
        {"command:19 fails its first write",
         {"--fault", "command:19"},
         {{{19, 0, 0, 0}, {}}, {{19, 0, 0, 0}, {1, 0x82}}}},
        {"status:11 once", {"--fault", "status:11"}, {{{11, 0, 0, 0}, {0, 0}}, {{11, 0, 0, 0}, {1, 8}}}},
        {"status:11:always", {"--fault", "status:11:always"}, {{{11, 0, 0, 0}, {0, 0}}, {{11, 0, 0, 0}, {0, 0}}}},
        {"in-use clears bit 7", {"--fault", "in-use"}, {{{19, 0, 0, 0}, {1, 0x02}}}},
        {"driver level", {}, {{{12, 0xA0, 0, 0}, {1, 32}}}},
        {"old-driver", {"--fault", "old-driver"}, {{{12, 0xA0, 0, 0}, {1, 29}}}},
        {"fast clock and hardware revision",
         {"--fast-clock", "--hardware-rev", "5"},
         {{{19, 0, 0, 0}, {1, 0x83}}, {{11, 0, 0, 0}, {1, 20}}}},
        {"board status", {"--board-status", "0xB0"}, {{{3, 0, 0, 0}, {1, 0xB0}}}},
    };
    // command() is two requests, an out and an in. That is why "transfer:2" empties the first
    // command's result at its read, while command 3 answers normally. An empty expected reply
    // stands for a failed exchange.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // --running comes before each case's own options.
        JtagSim sim(QStringList{QStringLiteral("--running")} + k.options);
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
        for (const Step &s : k.steps)
            EXPECT_EQ(c.command(s.command), s.reply);
    }
}

TEST(JtagSim, FpgaLoadChecksFormAndLength)
{
    struct Case
    {
        const char *name;
        QStringList options;
        size_t length;
        size_t piece;
        bool spoilHeader;
        Bytes reply;
    } cases[] = {
        {"ready interface image", {"--ready"}, 78756, 64, false, {1, 0x02}},
        {"ready interface, fast clock", {"--ready", "--fast-clock"}, 78756, 64, false, {1, 0x03}},
        {"loader image on the ready interface", {"--ready"}, 180252, 64, false, {1, 0}},
        {"loader interface image", {"--running"}, 180252, 64, false, {1, 0x82}},
        {"ready image on the loader interface", {"--running"}, 78756, 64, false, {1, 0}},
        {"bad sync header", {"--ready"}, 78756, 64, true, {1, 0}},
        {"32-byte pieces", {"--ready"}, 78756, 32, false, {1, 0}},
        {"fpga-load fault", {"--ready", "--fault", "fpga-load"}, 78756, 64, false, {1, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim(k.options);
        DriverClient c;
        // The interface is chosen by the --ready option: --ready cases talk to the ready socket,
        // the others to the loader socket.
        const bool ready = k.options.contains(QStringLiteral("--ready"));
        ASSERT_TRUE(c.open(sim.socketPath(ready ? kReady : kLoader)));
        if (ready) {
            EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0})); // firmware runs, FPGA empty
        }
        Bytes image = fpgaImage(k.length);
        // Only the sync header changes; the length stays right, so the refusal comes from the
        // header alone.
        if (k.spoilHeader)
            image[4] = 0xAA;
        EXPECT_EQ(loadFpga(c, image, k.piece), k.reply);
        // The fpga status follows the reply's second byte: any nonzero value means configured.
        EXPECT_EQ(sim.status("fpga"), k.reply[1] ? "1" : "0");
        // Scans need a configured FPGA.
        EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
        // The read from endpoint 134 succeeds only when the load configured the FPGA. A refused
        // load makes the exchange fail.
        ASSERT_TRUE(c.stream(scan(0x0720, 0x2007, {0}, 0x1701)));
        bool ok = false;
        c.in(134, 2, &ok);
        EXPECT_EQ(ok, k.reply[1] != 0);
    }
}

TEST(JtagSim, ConfigurationBusRegistersAndEeprom)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));

    const Bytes block = {0xB0, 0x00, 0x0D, 0x4E, 0x40, 0x00, 0x00, 0x20, 0x00,
                         0x00, 0x20, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x0F};
    // Command 8 writes the 18-byte block; the second byte gives the block's length.
    EXPECT_EQ(c.command(cat({8, 18}, block)), (Bytes{1, 0}));
    // The read-back asks for 18 bytes at the block's first two bytes, padded with zeros to a
    // 20-byte command. The answer is 20 bytes: the status pair, then the block.
    Bytes readBack = {10, 18, 0xB0, 0x00};
    readBack.resize(20, 0);
    EXPECT_EQ(c.command(readBack, 20), cat({1, 0}, block));
    EXPECT_EQ(c.command({8, 3, 24, 0x09, 0xF0}), (Bytes{1, 0})); // DAC code 159
    EXPECT_EQ(sim.status("voltage_code"), "159");
    EXPECT_EQ(c.command({8, 3, 24, 0x00, 0x00}), (Bytes{1, 0}));
    EXPECT_EQ(sim.status("voltage_code"), "0");
    // Status 0: no device answers at bus address 0x50. This refused write is also what makes
    // stop() return 4 at the end.
    EXPECT_EQ(c.command({8, 2, 0x50, 0x00}), (Bytes{0, 0})); // nobody at that bus address

    // Register 15 reads 0 by default. Command 34 sets it, and command 35 then reads back the value
    // it set.
    EXPECT_EQ(c.command({35, 15}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({34, 15, 1}), (Bytes{1, 1}));
    EXPECT_EQ(c.command({35, 15}), (Bytes{1, 1}));

    const Bytes record = {0xC0, 0x34, 0x12, 0x78, 0x56, 0x01, 0x00, 0x08};
    // Command 14 writes one byte per call, as index then value, so the eight calls build the
    // record.
    for (uint8_t i = 0; i < 8; ++i)
        EXPECT_EQ(c.command({14, i, record[i]}), (Bytes{1, 1}));
    // Command 36 reads 8 bytes from offset 0 at bus address 80; the answer is the status byte
    // followed by the record.
    EXPECT_EQ(c.command({36, 80, 0, 8}, 9), cat({1}, record));
    EXPECT_EQ(sim.status("eeprom_boot"), "C034127856010008");
    // A firmware write: command, address high, address low, data.
    EXPECT_EQ(c.command({14, 0x00, 0x02, 0xAA, 0xBB}), (Bytes{1, 1}));
    // The firmware write replaced bytes 2 and 3, so the read of four bytes shows 0xC0, 0x34, then
    // 0xAA, 0xBB.
    EXPECT_EQ(c.command({36, 80, 0, 4}, 5), (Bytes{1, 0xC0, 0x34, 0xAA, 0xBB}));

    EXPECT_EQ(c.command({2, 1, 1, 0}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({4, 0x5A, 0, 0}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({13, 192, 64, 0}), (Bytes{1, 0}));
    // Command {2, 1, 1, 0} sets entry 1 of the eight I/O configuration values to 1.
    EXPECT_EQ(sim.status("io_config"), "0,1,0,0,0,0,0,0");
    // io_out shows 0x5A in decimal as 90.
    EXPECT_EQ(sim.status("io_out"), "90");
    // board_cmds records command 13's two argument bytes, 192 and 64.
    EXPECT_EQ(sim.status("board_cmds"), "192:64");
    c.close();
    EXPECT_EQ(sim.stop(), 4); // the write to the absent bus device is a problem of the host
}

TEST(JtagSim, PumpDiscretesDataPhase)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    // 1030 bytes: 17 packets of 64, sent as 1024 + 6; the reply follows the last piece.
    EXPECT_EQ(c.command({23, 17, 0}, 3), (Bytes{1, 17, 0}));
    ASSERT_TRUE(c.out(1, Bytes(1024, 0xA5)));
    // Between the two pieces the data phase is still open: the exchange isn't complete until the
    // last piece arrives.
    EXPECT_EQ(sim.status("open_exchange"), "pump discretes data phase");
    ASSERT_TRUE(c.out(1, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(c.in(129, 2), (Bytes{1, 0}));
    EXPECT_EQ(c.command({25}), (Bytes{1, 0xA5}));
    // The 1024 bytes of 0xA5 sum to 0, and 1 + 2 + 3 + 4 + 5 + 6 = 21 = 0x15. The status shows the
    // command, the byte count and that 8-bit sum.
    EXPECT_EQ(sim.status("pump_last"), "23:1030:15"); // 1024 x 0xA5 sums to 0 in 8 bits
    // 2048 bytes, a multiple of 1024: two full pieces.
    EXPECT_EQ(c.command({32, 32, 0}, 3), (Bytes{1, 32, 0}));
    ASSERT_TRUE(c.out(1, Bytes(1024, 0x3C)));
    ASSERT_TRUE(c.out(1, Bytes(1024, 0x00)));
    EXPECT_EQ(c.in(129, 2), (Bytes{1, 0}));
    EXPECT_EQ(c.command({25}), (Bytes{1, 0x3C}));
    EXPECT_EQ(sim.status("pump_last"), "32:2048:00");
    // After one exchange of each of commands 23 and 32, each of these two counters stands at 1.
    EXPECT_EQ(sim.status("pump_loads"), "1");
    EXPECT_EQ(sim.status("pump_shifts"), "1");
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSim, WrongCommandLengthsAreAnsweredWithStatusZero)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    // A 3-byte command 11 and a 4-byte command 35 have the wrong length. Both still get status 0,
    // and together they bring the problem count to 2.
    EXPECT_EQ(c.command({11, 0, 0}), (Bytes{0, 0}));
    EXPECT_EQ(c.command({35, 15, 0, 0}), (Bytes{0, 0}));
    EXPECT_EQ(sim.status("problems"), "2");
    // An unknown command writes fine, but nothing is ever pending on endpoint 129, so the read
    // fails and command() returns empty.
    EXPECT_EQ(c.command({99, 0, 0, 0}), Bytes()); // unknown: no reply
    c.close();
    EXPECT_EQ(sim.stop(), 4);
}

TEST(JtagSim, InterleavedExchangesAreReported)
{
    struct Case
    {
        const char *name;
        std::function<void(DriverClient &, DriverClient &)> play;
        int interleaves;
    } cases[] = {
        {"whole exchanges one after the other",
         [](DriverClient &a, DriverClient &b) {
             EXPECT_EQ(a.command({3, 0, 0, 0}), (Bytes{1, 0}));
             EXPECT_EQ(b.command({3, 0, 0, 0}), (Bytes{1, 0}));
         },
         0},
        {"a command between another's command and its reply",
         [](DriverClient &a, DriverClient &b) {
             // a's reply is still pending when b writes its command, and that counts as an
             // interleave.
             ASSERT_TRUE(a.out(1, {3, 0, 0, 0}));
             ASSERT_TRUE(b.out(1, {11, 0, 0, 0}));
         },
         1},
        {"a command inside another's scan batch",
         [](DriverClient &a, DriverClient &b) {
             EXPECT_EQ(a.command({21, 0, 0, 0}), (Bytes{1, 0}));
             // Without the last-word flag, a's scan batch stays open, so b's command lands inside
             // it.
             ASSERT_TRUE(a.stream(words({0x0720}))); // no last-word flag yet
             EXPECT_EQ(b.command({3, 0, 0, 0}), (Bytes{1, 0}));
         },
         1},
        {"the owner closed with its reply unread",
         [](DriverClient &a, DriverClient &b) {
             ASSERT_TRUE(a.out(1, {3, 0, 0, 0}));
             // Closing a drops its unread reply, and b's exchange afterwards does not count as an
             // interleave.
             a.close();
             EXPECT_EQ(b.command({3, 0, 0, 0}), (Bytes{1, 0}));
         },
         0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim({QStringLiteral("--running")});
        DriverClient a, b;
        ASSERT_TRUE(a.open(sim.socketPath(kLoader)));
        ASSERT_TRUE(b.open(sim.socketPath(kLoader)));
        k.play(a, b);
        EXPECT_EQ(sim.status("interleaves"), std::to_string(k.interleaves));
        a.close();
        b.close();
        // Exit status 3 is kept for interleaving; otherwise the run must end cleanly with 0.
        EXPECT_EQ(sim.stop(), k.interleaves ? 3 : 0) << sim.errors();
        // The INTERLEAVE line appears in standard error exactly when the count is positive.
        EXPECT_EQ(sim.errors().find("jtag-sim: INTERLEAVE") != std::string::npos, k.interleaves > 0);
    }
}

TEST(JtagSim, RecordHasOneLinePerRequest)
{
    JtagSim sim({QStringLiteral("--ready"), QStringLiteral("--running"), QStringLiteral("--transfer-size"),
                 QStringLiteral("4095")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kReady)));
    // This request takes endpoint 2 and the transfer size. The answer echoes the 2, then 4095 =
    // 0x0FFF as 32 bits little-endian.
    const Reply size = c.request(0x220034, {2, 0, 0, 0, 0});
    EXPECT_TRUE(size.ok);
    EXPECT_EQ(size.data, (Bytes{2, 0xFF, 0x0F, 0x00, 0x00}));
    EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0x02}));
    // No scan was sent, so nothing is pending on endpoint 134. The failed read is also why stop()
    // gives 4.
    EXPECT_FALSE(c.in(134, 2).size());
    c.close();
    EXPECT_EQ(sim.stop(), 4); // the read with nothing pending
    const std::vector<std::string> expected = {
        "# jtag-sim record 1",     "present ready",        "open 1 ready",           "size 1 ep=2 4095",
        "out 1 ep=1 n=4 13000000", "in 1 ep=129 n=2 0102", "in 1 ep=134 n=2 - FAIL",
    };
    const std::vector<std::string> rec = sim.record();
    // Only the first lines are compared: the record may hold more lines after the last read.
    ASSERT_GE(rec.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(rec.begin(), rec.begin() + long(expected.size())), expected);
}

TEST(JtagSim, CommandLine)
{
    // One folder serves every case: the --dir cases and the environment case all use it.
    QTemporaryDir dir(socketFolderTemplate());
    struct Case
    {
        const char *name;
        QStringList args;
        const char *environment; // KESTRE_JTAG_SIM, or null
        int exitCode;
        const char *output; // expected in standard output or error
    } cases[] = {
        {"help", {"--help"}, nullptr, 0, "KESTRE_JTAG_SIM"},
        {"no folder", {}, nullptr, 2, "no socket folder"},
        {"unknown fault", {"--dir", dir.path(), "--fault", "bogus"}, nullptr, 2, "unknown fault: bogus"},
        {"bad number", {"--dir", dir.path(), "--users", "300"}, nullptr, 2, "--users takes 0 to 255"},
        {"folder from the environment", {}, "env", 0, "jtag-sim: serving "},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Taken out of the inherited environment so that only the environment case sets it.
        env.remove(QStringLiteral("KESTRE_JTAG_SIM"));
        if (k.environment)
            env.insert(QStringLiteral("KESTRE_JTAG_SIM"), dir.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VARO_BINARY_DIR "/tools/jtag-sim/jtag-sim"), k.args);
        ASSERT_TRUE(p.waitForStarted(5000));
        // In the environment case the emulator keeps serving. The test waits for its first output,
        // checks that the loader socket accepts, then terminates it, and still expects exit code
        // 0.
        if (k.environment) {
            ASSERT_TRUE(p.waitForReadyRead(5000));
            EXPECT_TRUE(DriverClient().open(dir.path().toStdString() + "/" + kLoader + ".sock"));
            p.terminate();
        }
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), k.exitCode);
        // The expected text may come from either stream, so the two are joined before the search.
        const QByteArray text = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_TRUE(text.contains(k.output)) << text.toStdString();
    }
}

TEST(JtagSim, ShortScanListReplaysItsSlots)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
    // A reset, then Run-Test/Idle, so the slot list starts from a known TAP state.
    ASSERT_TRUE(c.stream(words({0x141F, 0x1700}))); // reset, then Run-Test/Idle

    // A 9-bit IR scan from Run-Test/Idle, then a 64-bit DR scan: the 16-clock join between
    // them is split over a TMS-only slot and the DR scan's slot; the list ends with the DR
    // scan's postamble.
    EXPECT_EQ(c.command(slotCommand(0, 0x1C0830)), (Bytes{1, 0})); // 8 clocks 0x30, 9 bits
    EXPECT_EQ(c.command(slotCommand(1, 0x5C0001)), (Bytes{1, 0})); // TMS only: 8 clocks 0x01
    EXPECT_EQ(c.command(slotCommand(2, 0x1C3F20)), (Bytes{1, 0})); // 8 clocks 0x20, 64 bits
    EXPECT_EQ(c.command(slotCommand(3, 0x3C0001)), (Bytes{1, 0})); // final: 8 clocks 0x01
    EXPECT_EQ(sim.status("short_slots"), "4");

    // Two repetitions: IR 0x02E (both IDCODE) in one word, then four zero words for DR;
    // the second repetition comes in a later write.
    const Bytes rep = cat(words({0x002E}), Bytes(8, 0));
    // Only the first repetition is prefixed with the word 0xE001; the second comes bare in the
    // write at 816.
    ASSERT_TRUE(c.stream(cat(words({0xE001}), rep)));
    EXPECT_EQ(sim.status("open_exchange"), "TDO unread");
    // The IR capture 0x0151 and the two IDCODEs are the same values as in the plain scans.
    const Bytes tdo = {0x51, 0x01, 0x4D, 0x3C, 0x2B, 0x1A, 0x81, 0x70, 0x6F, 0x5E};
    EXPECT_EQ(c.in(134, 10), tdo);
    // Reading the TDO closes one exchange, but the batch stays open until the second repetition.
    EXPECT_EQ(sim.status("open_exchange"), "scan batch without its last-word flag");
    ASSERT_TRUE(c.stream(rep));
    EXPECT_EQ(c.in(134, 10), tdo);
    EXPECT_EQ(sim.status("open_exchange"), "");
    EXPECT_EQ(sim.status("tap_state_name"), "Run-Test/Idle");
    EXPECT_EQ(sim.statusWithin("short_scans", "4", 2000), "4");

    // A list whose last written slot has no final flag is not played.
    EXPECT_EQ(c.command(slotCommand(3, 0x1C0001)), (Bytes{1, 0}));
    ASSERT_TRUE(c.stream(cat(words({0xE000}), rep)));
    // ok starts true so that only a failed read can turn it false.
    bool ok = true;
    c.in(134, 2, &ok);
    EXPECT_FALSE(ok);
    c.close();
    EXPECT_EQ(sim.stop(), 4);
    EXPECT_NE(sim.errors().find("the slot list has no final slot (slots 0-3 written in a row)"), std::string::npos);
}

TEST(JtagSim, SerialRamBehindTheChainIsWrittenAndRead)
{
    JtagSim sim({QStringLiteral("--running")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
    ASSERT_TRUE(c.stream(selectRam()));
    EXPECT_EQ(sim.status("instructions"), "0x08,0x1F");
    // Each word starts as the complement of its address, as the 0x1234 case reads. The complements
    // of 0 to 0xFFFF sum to the same 0x7FFF8000.
    EXPECT_EQ(sim.status("ram_sum"), "0x7FFF8000"); // 0 + 1 + ... + 0xFFFF
    EXPECT_EQ(sim.status("ram_last_write"), "-");

    // Three writes in one batch: the last-word flag only on the last one.
    ASSERT_TRUE(c.stream(cat(cat(ramScan(0x0010, 0xBEEF, true, false, false), ramScan(0x0011, 0x1234, true, false, false)),
                             ramScan(0xFFFF, 0x8001, true, false, true))));
    EXPECT_EQ(sim.status("ram_writes"), "3");
    EXPECT_EQ(sim.status("ram_last_write"), "FFFF:8001");
    // 0xBEEF replaces 0xFFEF, 0x1234 replaces 0xFFEE, 0x8001 replaces 0x0000:
    // 0x7FFF8000 - 0x4100 - 0xEDBA + 0x8001.
    EXPECT_EQ(sim.status("ram_sum"), "0x7FFED147");

    // A read is two scans: the first latches the address, the second captures address,
    // data, write bit 0, ready bit 1 and U2's bypass bit 0.
    struct Case
    {
        uint16_t address;
        Bytes tdo;
    } cases[] = {
        {0x0010, {0x10, 0x00, 0xEF, 0xBE, 0x02, 0x00}},
        {0x0011, {0x11, 0x00, 0x34, 0x12, 0x02, 0x00}},
        {0xFFFF, {0xFF, 0xFF, 0x01, 0x80, 0x02, 0x00}},
        {0x1234, {0x34, 0x12, 0xCB, 0xED, 0x02, 0x00}}, // never written: the address's complement
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.address);
        // The first scan latches the address without capturing. The second scan captures and
        // carries the last-word flag.
        ASSERT_TRUE(c.stream(cat(ramScan(k.address, 0, false, false, false), ramScan(0, 0, false, true, true))));
        // Byte 4 holds bits 32–34: write bit 0, ready bit 1 and U2's bypass bit 0, hence 0x02.
        // Byte 5 is the padding added to the five TDI bytes.
        EXPECT_EQ(c.in(134, 6), k.tdo);
    }
    // Reads never add to the write count.
    EXPECT_EQ(sim.status("ram_writes"), "3");
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSim, SerialRamIsReadyOnlyAfterItsPolls)
{
    struct Case
    {
        const char *readyAfter;
        // "3" means the first two polls see busy and the third sees ready; "0" means the RAM never
        // becomes ready.
        std::vector<int> polls; // ready bit seen by each poll after one write
    } cases[] = {
        {"1", {1, 1, 1}},
        {"3", {0, 0, 1}},
        {"0", {0, 0, 0, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.readyAfter);
        JtagSim sim({QStringLiteral("--running"), QStringLiteral("--ram-ready-after"), QLatin1String(k.readyAfter)});
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
        EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
        ASSERT_TRUE(c.stream(cat(selectRam(), ramScan(0x0005, 0x0A0B, true, false, true))));
        for (int ready : k.polls) {
            ASSERT_TRUE(c.stream(ramScan(0x0005, 0, false, true, true)));
            // Byte 4 carries the ready bit in bit 1: 0x02 when ready, 0x00 when busy.
            EXPECT_EQ(c.in(134, 6), (Bytes{0x05, 0x00, 0x0B, 0x0A, uint8_t(ready << 1), 0x00}));
        }
        // A write while busy is lost; once ready, the next one is taken.
        ASSERT_TRUE(c.stream(ramScan(0x0006, 0x1111, true, false, true)));
        // The second write counts only if the last poll found the RAM ready; otherwise it is lost.
        const bool wasReady = k.polls.back() == 1;
        EXPECT_EQ(sim.status("ram_writes"), wasReady ? "2" : "1");
        EXPECT_EQ(sim.status("ram_lost_writes"), wasReady ? "0" : "1");
    }
}

TEST(JtagSim, StopInputRisesAfterWrites)
{
    JtagSim sim({QStringLiteral("--running"), QStringLiteral("--board-status"), QStringLiteral("0xA0"),
                 QStringLiteral("--stop-after-writes"), QStringLiteral("2")});
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
    EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
    ASSERT_TRUE(c.stream(cat(selectRam(), ramScan(1, 1, true, false, true))));
    // After one write, the board status is still the configured 0xA0.
    EXPECT_EQ(c.command({3, 0, 0, 0}), (Bytes{1, 0xA0}));
    ASSERT_TRUE(c.stream(ramScan(2, 2, true, false, true)));
    // The second write reaches --stop-after-writes 2, and bit 0x10 rises: 0xA0 becomes 0xB0.
    EXPECT_EQ(c.command({3, 0, 0, 0}), (Bytes{1, 0xB0}));
}

TEST(JtagSim, WaitFlagHoldsUntilTheRamIsReady)
{
    struct Case
    {
        const char *name;
        const char *readyAfter;
        uint16_t postamble; // of the first write: Exit1-DR, Update-DR (the write), Run-Test/Idle
        const char *writes, *lost, *timeouts;
    } cases[] = {
        {"no wait: the second write finds the RAM busy", "3", 0x0701, "1", "1", "0"},
        {"wait flag: held in Run-Test/Idle until ready", "3", 0x0F01, "2", "0", "0"},
        {"wait flag, never ready: the hold times out", "0", 0x0F01, "1", "1", "1"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim({QStringLiteral("--running"), QStringLiteral("--ram-ready-after"), QLatin1String(k.readyAfter)});
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
        EXPECT_EQ(c.command({21, 0, 0, 0}), (Bytes{1, 0}));
        // The first write is built with scan() so its postamble can vary. Its TDI is address
        // 0x0020, data 0x1111 and write bit 1. The second write, at 0x0021, follows at once in the
        // same batch.
        ASSERT_TRUE(c.stream(cat(cat(selectRam(), scan(0x0720, 0x4022, {0x20, 0x00, 0x11, 0x11, 0x01}, k.postamble)),
                                 ramScan(0x0021, 0x2222, true, false, true))));
        EXPECT_EQ(sim.status("ram_writes"), k.writes);
        EXPECT_EQ(sim.status("ram_lost_writes"), k.lost);
        // Counters reach the status file only when the emulator is idle, and the timeout case can
        // take a while.
        EXPECT_EQ(sim.statusWithin("wait_timeouts", k.timeouts, 2000), k.timeouts);
        EXPECT_EQ(sim.status("tap_state_name"), "Run-Test/Idle");
    }
}

TEST(JtagSim, PumpDiscretesDataPhaseOutOfFormIsAProblem)
{
    struct Case
    {
        const char *name;
        uint8_t packets;
        std::vector<size_t> pieces;
        const char *problem;
    } cases[] = {
        {"a short piece before the last", 20, {1000, 300}, "piece of 1000 bytes before the last"},
        {"more bytes than the packets hold", 1, {100}, "announced 1 packets (up to 64 bytes) but 100 bytes came"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim({QStringLiteral("--running")});
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kLoader)));
        EXPECT_EQ(c.command({23, k.packets, 0}, 3), (Bytes{1, k.packets, 0}));
        for (size_t n : k.pieces)
            ASSERT_TRUE(c.out(1, Bytes(n, 0x11)));
        // The reply still reads as success; the fault shows only in exit status 4 and the PROBLEM
        // text in standard error.
        EXPECT_EQ(c.in(129, 2), (Bytes{1, 0}));
        c.close();
        EXPECT_EQ(sim.stop(), 4);
        EXPECT_NE(sim.errors().find(k.problem), std::string::npos) << sim.errors();
    }
}
