// jtag-sim playing the second-generation card, driven with hand-built commands and
// stream words through its IOCTL interface and its four pipes.
#include "jtagsimdriver.h"

#include <functional>

namespace {

const char *const kCard = "{627E1BE5-B588-4FDF-A745-C969D7037735}";
const char *const kPipeClass = "{0B993C5F-D166-48E1-9EF1-5A5AC920C4DB}";

// The card's four pipes as one process opens them: PIPE00 commands, PIPE01 replies,
// PIPE02 the stream, PIPE03 TDO and read-back values.
class PipeClient
{
public:
    bool open(const JtagSim &sim)
    {
        for (int p = 0; p < 4; ++p) {
            m_fd[p] = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            (sim.socketPath(kPipeClass).substr(0, sim.socketPath(kPipeClass).size() - 5) + "/PIPE0" + char('0' + p) +
             ".sock")
                .copy(addr.sun_path, sizeof addr.sun_path - 1);
            if (::connect(m_fd[p], reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
                return false;
        }
        return true;
    }
    ~PipeClient()
    {
        for (int fd : m_fd)
            if (fd >= 0)
                ::close(fd);
    }
    // u8 'W', u32 n, bytes -> u32 written
    uint32_t write(int pipe, const Bytes &data)
    {
        Bytes msg{'W'};
        DriverClient::put32(msg, uint32_t(data.size()));
        msg.insert(msg.end(), data.begin(), data.end());
        uint8_t answer[4];
        if (::send(m_fd[pipe], msg.data(), msg.size(), MSG_NOSIGNAL) != ssize_t(msg.size()) || !readAll(pipe, answer, 4))
            return 0xFFFFFFFF;
        return DriverClient::get32(answer);
    }
    // u8 'R', u32 n -> u32 got, got bytes
    Bytes read(int pipe, uint32_t n)
    {
        Bytes msg{'R'};
        DriverClient::put32(msg, n);
        uint8_t answer[4];
        if (::send(m_fd[pipe], msg.data(), msg.size(), MSG_NOSIGNAL) != ssize_t(msg.size()) || !readAll(pipe, answer, 4))
            return {};
        Bytes data(DriverClient::get32(answer));
        if (!data.empty() && !readAll(pipe, data.data(), data.size()))
            return {};
        return data;
    }
    Bytes command(const Bytes &cmd, uint32_t replyBytes = 2)
    {
        if (write(0, cmd) != cmd.size())
            return {};
        return read(1, replyBytes);
    }

private:
    bool readAll(int pipe, uint8_t *p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::read(m_fd[pipe], p, n);
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    int m_fd[4] = {-1, -1, -1, -1};
};

Bytes fpgaImage(size_t n)
{
    Bytes image(n, 0xA5);
    const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
    std::copy(head, head + 8, image.begin());
    return image;
}

// Command 20 with the block count, one write per 64-byte piece, the reply.
Bytes loadFpga(DriverClient &c, const Bytes &image)
{
    const size_t blocks = (image.size() + 63) / 64;
    if (!c.out(1, {20, uint8_t(blocks), uint8_t(blocks >> 8), 0}))
        return {};
    for (size_t at = 0; at < image.size(); at += 64)
        if (!c.out(1, Bytes(image.begin() + long(at), image.begin() + long(std::min(at + 64, image.size())))))
            return {};
    return c.in(129, 2);
}

QStringList cardOnly(QStringList more = {})
{
    return QStringList{QStringLiteral("--card-only"), QStringLiteral("--card-running")} + more;
}

// Port 1 drives its TAP lines and TRST (signals 0, 1, 3, 4: 0x1B); TRST high and the
// I/O lines high in the ports-1-2 shadow (signals 0, 5, 6, 7: 0xE1).
const Bytes kConnect = words({0x1000, 0x001B, 0x5000, 0x00E1});
// Five clocks of TMS 1 (Test-Logic-Reset), then Run-Test/Idle.
const Bytes kTapReset = words({0x9004, 0x001F, 0xFFFF});

} // namespace

TEST(JtagSimCard, OpenSequenceThroughTheIoctlInterface)
{
    JtagSim sim({QStringLiteral("--card-only"), QStringLiteral("--card-firmware"), QStringLiteral("0x13"),
                 QStringLiteral("--card-hardware"), QStringLiteral("12")});
    EXPECT_NE(sim.banner().find("card, IOCTL interface, FPGA not loaded"), std::string::npos) << sim.banner();
    EXPECT_FALSE(DriverClient().open(sim.socketPath(kLoader)));
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    const Reply size = c.request(0x220034, {2, 0, 0, 0, 0});
    EXPECT_EQ(size.data, (Bytes{2, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0}));
    // 212,392 bytes: 3319 blocks, 3318 pieces of 64 and a last piece of 40.
    EXPECT_EQ(loadFpga(c, fpgaImage(212392)), (Bytes{1, 0x02}));
    EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0x02}));
    EXPECT_EQ(c.command({12, 0x77, 0, 0}), (Bytes{1, 0x13})); // byte 1 is whatever the buffer held
    EXPECT_EQ(c.command({35, 0}), (Bytes{1, 12}));            // hardware byte: rev 3
    const std::vector<std::string> rec = sim.record();
    EXPECT_NE(std::find(rec.begin(), rec.end(), "out 1 ep=1 n=4 14F70C00"), rec.end());
    c.close();
    EXPECT_EQ(sim.status("card_fpga_loads"), "1");
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, FpgaLoadOfAnotherFormIsRefused)
{
    struct Case
    {
        const char *name;
        Bytes image;
        const char *problem;
    } cases[] = {
        {"the loader interface's image", fpgaImage(180252), "where this FPGA takes 212392"},
        {"no sync header", Bytes(212392, 0xFF), "does not begin FF FF FF FF 55 99 AA 66"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim({QStringLiteral("--card-only")});
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kCard)));
        EXPECT_EQ(loadFpga(c, k.image), (Bytes{1, 0}));
        EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0}));
        ASSERT_TRUE(c.stream(kConnect)); // ignored: nothing to run it
        c.close();
        EXPECT_EQ(sim.stop(), 4);
        EXPECT_NE(sim.errors().find(k.problem), std::string::npos) << sim.errors();
        EXPECT_NE(sim.errors().find("while the card's FPGA is not configured"), std::string::npos);
    }
}

TEST(JtagSimCard, ScansReadTheChainThroughPort1)
{
    JtagSim sim(cardOnly());
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    // Isolated pins: TMS words do not reach the chain, captured TDO reads 1.
    ASSERT_TRUE(c.stream(words({0x9003, 0x0002, 0xBC07, 0x0000, 0xFFFF})));
    EXPECT_EQ(c.in(134, 2), (Bytes{0xFF, 0x00}));
    ASSERT_TRUE(c.stream(cat(kConnect, kTapReset)));
    EXPECT_EQ(sim.status("card_tap_state_name"), "Test-Logic-Reset");

    // To Shift-DR from Test-Logic-Reset (4 clocks, TMS 0010), 64 bits captured, out to idle.
    ASSERT_TRUE(c.stream(cat(cat(words({0x9003, 0x0002, 0xBC3F}), Bytes(8, 0)), words({0x9007, 0x0001, 0xFFFF}))));
    EXPECT_EQ(c.in(134, 8), (Bytes{0x4D, 0x3C, 0x2B, 0x1A, 0x81, 0x70, 0x6F, 0x5E}));

    // All ones into both instruction registers (BYPASS); capture 0b10101_0001.
    ASSERT_TRUE(c.stream(words({0x9003, 0x0003, 0xBC08, 0x01FF, 0x9007, 0x0001, 0xFFFF})));
    EXPECT_EQ(c.in(134, 2), (Bytes{0x51, 0x01}));
    // The 9-bit DR scan from Run-Test/Idle: a 2-bit bypass path, so TDO is 00 then TDI.
    ASSERT_TRUE(c.stream(words({0x9002, 0x0001, 0xBC08, 0x01FF, 0x9007, 0x0001, 0xFFFF})));
    EXPECT_EQ(c.in(134, 2), (Bytes{0xFC, 0x01}));
    EXPECT_EQ(sim.status("card_tap_state_name"), "Run-Test/Idle");
    EXPECT_EQ(sim.status("card_instructions"), "0x0F,0x1F");
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, SerialRamAndStopInputBehindTheCard)
{
    JtagSim sim(cardOnly({"--stop-after-writes", "1"}));
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    EXPECT_EQ(c.command({3, 0, 0, 0}), (Bytes{1, 0x00}));
    ASSERT_TRUE(c.stream(cat(cat(kConnect, kTapReset), words({0x9000, 0x0000, 0xFFFF}))));
    // IR 0x1F8 (U1 memory access, U2 BYPASS), then a 35-bit write of 0xBEEF to 0x0010.
    ASSERT_TRUE(c.stream(words({0x9003, 0x0003, 0xBC08, 0x01F8, 0x9007, 0x0001, 0x9002, 0x0001, 0xBC22, 0x0010,
                                0xBEEF, 0x0001, 0x9007, 0x0001, 0xFFFF})));
    EXPECT_EQ(c.in(134, 2), (Bytes{0x51, 0x01}));
    EXPECT_EQ(c.in(134, 6).size(), 6u);
    // A captured read at the same address: address, word, write 0, ready 1, bypass 0.
    ASSERT_TRUE(c.stream(words({0x9002, 0x0001, 0xBC22, 0x0010, 0x0000, 0x0000, 0x9007, 0x0001, 0xFFFF})));
    EXPECT_EQ(c.in(134, 6), (Bytes{0x10, 0x00, 0xEF, 0xBE, 0x02, 0x00}));
    EXPECT_EQ(sim.status("card_ram_writes"), "1");
    EXPECT_EQ(c.command({3, 0, 0, 0}), (Bytes{1, 0x10})); // the stop input rose
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, PulseWaitsForTheSerialRam)
{
    struct Case
    {
        const char *name;
        const char *readyAfter;
        bool pulse; // between the two writes
        const char *writes, *lost, *timeouts;
    } cases[] = {
        {"no pulse: the second write finds the RAM busy", "3", false, "1", "1", "0"},
        {"the pulse waits until the RAM is ready", "3", true, "2", "0", "0"},
        {"a RAM that is never ready again: the wait times out", "0", true, "1", "1", "1"},
    };
    // From Run-Test/Idle: a 35-bit write without capture (0xB422) and back to idle.
    auto write = [](uint16_t address, uint16_t data) {
        return words({0x9002, 0x0001, 0xB422, address, data, 0x0001, 0x9007, 0x0001});
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim(cardOnly({"--ram-ready-after", k.readyAfter}));
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kCard)));
        Bytes stream = cat(cat(kConnect, kTapReset), words({0x9000, 0x0000}));
        stream = cat(stream, words({0x9003, 0x0003, 0xB408, 0x01F8, 0x9007, 0x0001})); // IR 0x1F8
        stream = cat(stream, write(0x0010, 0xBEEF));
        if (k.pulse)
            stream = cat(stream, words({0x5000, 0x00C1, 0x5000, 0x00E1}));
        stream = cat(cat(stream, write(0x0011, 0x1234)), words({0xFFFF}));
        ASSERT_TRUE(c.stream(stream));
        EXPECT_EQ(sim.status("card_ram_writes"), k.writes);
        EXPECT_EQ(sim.status("card_ram_lost_writes"), k.lost);
        EXPECT_EQ(sim.statusWithin("card_wait_timeouts", k.timeouts, 2000), k.timeouts);
        c.close();
        EXPECT_EQ(sim.stop(), 0) << sim.errors();
    }
}

TEST(JtagSimCard, RepeatedVectorReplayEndsWithIdlePulseAndEndOfVectorWords)
{
    // A RAM busy for 5 captures after a write: only the pulses let the writes through.
    JtagSim sim(cardOnly({"--ram-ready-after", "5"}));
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    Bytes stream = cat(cat(kConnect, kTapReset), words({0x9000, 0x0000}));
    stream = cat(stream, words({0x9003, 0x0003, 0xB408, 0x01F8, 0x9007, 0x0001})); // IR 0x1F8
    // Three replays of a vector ended with idle: to Shift-DR, the 35-bit write, 4 clocks of
    // the join's low nibble (to Run-Test/Idle), the pulse, one clock of TMS 0, the
    // end-of-vector word of port 1 (pin 7); the batch ends with 0xFFFF.
    for (uint16_t i = 0; i < 3; ++i)
        stream = cat(stream, words({0x9002, 0x0001, 0xB422, uint16_t(0x20 + i), uint16_t(0xA000 + i), 0x0001, 0x9003,
                                    0x0001, 0x5000, 0x00C1, 0x5000, 0x00E1, 0x9000, 0x0000, 0xE31F}));
    ASSERT_TRUE(c.stream(cat(stream, words({0xFFFF}))));
    EXPECT_EQ(sim.status("card_ram_writes"), "3");
    EXPECT_EQ(sim.status("card_ram_lost_writes"), "0");
    EXPECT_EQ(sim.status("card_pulses"), "3,0,0,0");
    EXPECT_EQ(sim.statusWithin("card_end_of_vector", "0x31F,0x31F,0x31F", 2000), "0x31F,0x31F,0x31F");
    // Latch 0x0021, then capture its word.
    ASSERT_TRUE(c.stream(words({0x9002, 0x0001, 0xB422, 0x0021, 0x0000, 0x0000, 0x9007, 0x0001, 0x9002, 0x0001, 0xBC22,
                                0x0021, 0x0000, 0x0000, 0x9007, 0x0001, 0xFFFF})));
    const Bytes tdo = c.in(134, 6);
    ASSERT_EQ(tdo.size(), 6u);
    EXPECT_EQ(Bytes(tdo.begin(), tdo.begin() + 4), (Bytes{0x21, 0x00, 0x01, 0xA0}));
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, PipesAndAnotherConnectionInterleave)
{
    JtagSim sim({QStringLiteral("--card"), QStringLiteral("pipes"), QStringLiteral("--card-only"),
                 QStringLiteral("--card-running")});
    PipeClient p;
    ASSERT_TRUE(p.open(sim));
    DriverClient other;
    ASSERT_TRUE(other.open(sim.socketPath(kPipeClass)));
    ASSERT_EQ(p.write(0, {3, 0, 0, 0}), 4u); // its reply not yet read
    other.request(0x220024, cat(DriverClient::header(1, 4), {12, 0, 0, 0}));
    EXPECT_EQ(sim.status("interleaves"), "1");
    EXPECT_EQ(sim.stop(), 3);
}

TEST(JtagSimCard, LongScansGoIn1024BitPieces)
{
    JtagSim sim(cardOnly());
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    ASSERT_TRUE(c.stream(cat(kConnect, kTapReset)));
    // 1100 bits after a TAP reset: a captured piece of 1024 (0xBBFF), the final 76 bits
    // (0xBC4B, 10 bytes); the IDCODEs come first, then TDI 64 bits later.
    Bytes tdi(138, 0);
    for (size_t i = 0; i < 138; ++i)
        tdi[i] = uint8_t(i * 7 + 1);
    tdi[137] = 0; // pad byte of the final piece
    Bytes stream = words({0x9003, 0x0002, 0xBBFF});
    stream.insert(stream.end(), tdi.begin(), tdi.begin() + 128);
    stream = cat(stream, words({0xBC4B}));
    stream.insert(stream.end(), tdi.begin() + 128, tdi.end());
    ASSERT_TRUE(c.stream(cat(stream, words({0x9007, 0x0001, 0xFFFF}))));
    const Bytes tdo = c.in(134, 138);
    ASSERT_EQ(tdo.size(), 138u);
    EXPECT_EQ(Bytes(tdo.begin(), tdo.begin() + 8), (Bytes{0x4D, 0x3C, 0x2B, 0x1A, 0x81, 0x70, 0x6F, 0x5E}));
    for (size_t k = 8; k < 137; ++k)
        ASSERT_EQ(tdo[k], uint8_t((k - 8) * 7 + 1)) << "byte " << k;
    EXPECT_EQ(tdo[137], uint8_t((129 * 7 + 1) & 0x0F)); // bits 1096-1099, the rest 0

    // Without capture (0xB3FF, 0xB400 + bits - 1) nothing comes back.
    ASSERT_TRUE(c.stream(cat(cat(cat(words({0x9003, 0x0003, 0xB3FF}), Bytes(128, 0xFF)), words({0xB408, 0x01FF})),
                             words({0x9007, 0x0001, 0xFFFF}))));
    EXPECT_EQ(sim.statusWithin("card_scan_bits", std::to_string(1100 + 1033), 2000), std::to_string(1100 + 1033));
    bool ok = true;
    c.in(134, 2, &ok);
    EXPECT_FALSE(ok);
    c.close();
    EXPECT_EQ(sim.stop(), 4); // that read found nothing pending
}

TEST(JtagSimCard, TrstAndPulsesFollowThePinMap)
{
    struct Case
    {
        const char *name;
        QStringList options;
        Bytes connect; // port 1 drives TRST and its TAP lines, TRST high
        Bytes trstLow;
        Bytes pulse; // the pulse pin low, then high
    } cases[] = {
        {"identity pin map", {}, kConnect, words({0x5000, 0x00E0}), words({0x5000, 0x00C1, 0x5000, 0x00E1})},
        // Signals 0 and 5 swapped: TRST on pin 5, the pulse pin on pin 0.
        {"TRST and the pulse pin swapped",
         {"--card-pin-map", "1:51234067"},
         words({0x1000, 0x003A, 0x5000, 0x00E1}),
         words({0x5000, 0x00C1}),
         words({0x5000, 0x00E0, 0x5000, 0x00E1})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim(cardOnly(k.options));
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kCard)));
        ASSERT_TRUE(c.stream(cat(cat(k.connect, kTapReset), words({0x9000, 0x0000, 0xFFFF}))));
        EXPECT_EQ(sim.status("card_tap_state_name"), "Run-Test/Idle");
        EXPECT_EQ(sim.status("card_tap_connected"), "1");
        ASSERT_TRUE(c.stream(k.trstLow));
        EXPECT_EQ(sim.status("card_tap_state_name"), "Test-Logic-Reset");
        EXPECT_EQ(sim.status("card_trst"), "0");
        EXPECT_EQ(sim.status("card_pulses"), "0,0,0,0");
        ASSERT_TRUE(c.stream(k.pulse));
        EXPECT_EQ(sim.status("card_pulses"), "1,0,0,0");
        c.close();
        EXPECT_EQ(sim.stop(), 0) << sim.errors();
    }
}

TEST(JtagSimCard, RegisterReadBackAndPortInputs)
{
    JtagSim sim(cardOnly({"--card-port-in", "1:0xC0", "--card-port-in", "2:0x5A", "--card-port-in", "3:0xA5"}));
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    // Registers 0 and 2 (output enables of ports 1-2 and 3-4) with the read-back flag.
    ASSERT_TRUE(c.stream(words({0x1800, 0x0F0F, 0x1802, 0x00F0, 0xFFFF})));
    EXPECT_EQ(c.in(134, 4), (Bytes{0x0F, 0x0F, 0xF0, 0x00}));
    ASSERT_TRUE(c.stream(words({0x5000, 0x3355, 0x6000, 0x0066})));
    EXPECT_EQ(sim.status("card_port_shadows"), "0x3355,0x0066");
    // Driven pins read the shadow, the others the outside level.
    const Bytes expected[4] = {{1, 0xC5}, {1, 0x53}, {1, 0x65}, {1, 0x00}};
    for (uint8_t port = 1; port <= 4; ++port)
        EXPECT_EQ(c.command({35, uint8_t(11 + port)}), expected[port - 1]) << "port " << int(port);
    EXPECT_EQ(c.command({34, 12, 1}), (Bytes{0, 0})); // port inputs are read-only
    c.close();
    EXPECT_EQ(sim.stop(), 4);
}

TEST(JtagSimCard, DacsConverterAndClock)
{
    JtagSim sim(cardOnly({"--card-adc", "2:77"}));
    DriverClient c;
    ASSERT_TRUE(c.open(sim.socketPath(kCard)));
    // Rising (threshold first, code 62; target 159), then falling (target 0, threshold 24).
    EXPECT_EQ(c.command({51, 3, 24, 0x03, 0xE0}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({50, 3, 24, 0x09, 0xF0}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({50, 3, 24, 0x00, 0x00}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({51, 3, 24, 0x01, 0x80}), (Bytes{1, 0}));
    EXPECT_EQ(sim.status("card_dac_writes"), "threshold:62,target:159,target:0,threshold:24");
    EXPECT_EQ(c.command({54, 3, 24, 0, 0}, 5), (Bytes{1, 0, 24, 0x01, 0x80}));

    // Converter: switch, set-up of channel 6 (0x61 | 12), read of 2 bytes.
    EXPECT_EQ(c.command({34, 6, 0}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({49, 3, 0xCA, 0xD0, 0x6D}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({55, 2, 0xCA, 0}, 4), (Bytes{1, 0, 0, 206}));
    EXPECT_EQ(c.command({49, 3, 0xCA, 0xD0, 0x65}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({55, 2, 0xCA, 0}, 4), (Bytes{1, 0, 0, 77}));

    // Clock block written on bus 1 and read back; register 1 17 then 0; the mode.
    Bytes block{0xB0, 0x00, 0x0D, 0x4E, 0x40, 0x00, 0x00, 0x20, 0, 0, 0x20, 0, 0, 0, 0x05, 0, 0, 0x0F};
    EXPECT_EQ(c.command(cat({49, 18}, block)), (Bytes{1, 0}));
    Bytes query = cat({52, 18}, Bytes{0xB0});
    query.resize(20, 0);
    EXPECT_EQ(c.command(query, 20), cat({1, 0}, block));
    EXPECT_EQ(c.command({34, 1, 17}), (Bytes{1, 17}));
    EXPECT_EQ(c.command({34, 1, 0}), (Bytes{1, 0}));
    EXPECT_EQ(c.command({34, 4, 0xA0}), (Bytes{1, 0xA0}));
    EXPECT_EQ(sim.status("card_clock_resets"), "1");
    EXPECT_EQ(sim.status("card_control_registers"), "1:0,4:160,6:0");
    c.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, PipeModeCarriesTheSameCard)
{
    JtagSim sim({QStringLiteral("--card"), QStringLiteral("pipes"), QStringLiteral("--card-only")});
    EXPECT_FALSE(DriverClient().open(sim.socketPath(kCard)));
    EXPECT_TRUE(DriverClient().open(sim.socketPath(kPipeClass))); // the probe
    PipeClient p;
    ASSERT_TRUE(p.open(sim));
    EXPECT_EQ(p.command({19, 0, 0, 0}), (Bytes{1, 0}));
    const Bytes image = fpgaImage(212392);
    ASSERT_EQ(p.write(0, {20, 0xF7, 0x0C, 0}), 4u);
    for (size_t at = 0; at < image.size(); at += 64) {
        const Bytes piece(image.begin() + long(at), image.begin() + long(std::min(at + 64, image.size())));
        ASSERT_EQ(p.write(0, piece), piece.size());
    }
    EXPECT_EQ(p.read(1, 2), (Bytes{1, 0x02}));
    EXPECT_EQ(p.command({12, 0, 0, 0}), (Bytes{1, 0x21}));
    const Bytes scan = cat(cat(cat(kConnect, kTapReset), words({0x9003, 0x0002, 0xBC3F})), Bytes(8, 0));
    ASSERT_EQ(p.write(2, cat(scan, words({0x9007, 0x0001, 0xFFFF}))), scan.size() + 6);
    EXPECT_EQ(p.read(3, 8), (Bytes{0x4D, 0x3C, 0x2B, 0x1A, 0x81, 0x70, 0x6F, 0x5E}));
    EXPECT_EQ(p.read(3, 2), Bytes()); // nothing pending: got 0
    EXPECT_EQ(p.write(1, {3, 0, 0, 0}), 0u); // the reply pipe takes no writes
    const std::vector<std::string> rec = sim.record();
    EXPECT_NE(std::find(rec.begin(), rec.end(), "in 3 ep=129 n=2 0121"), rec.end());
    EXPECT_EQ(sim.stop(), 4); // the two refused requests, and no interleaving: the pipes are one process
    EXPECT_EQ(sim.errors().find("INTERLEAVE"), std::string::npos) << sim.errors();
}

TEST(JtagSimCard, MissingPipeIsNotServed)
{
    JtagSim sim({QStringLiteral("--card"), QStringLiteral("pipes"), QStringLiteral("--card-missing-pipe"),
                 QStringLiteral("2")});
    const std::string base = sim.socketPath(kPipeClass).substr(0, sim.socketPath(kPipeClass).size() - 5);
    for (int pipe = 0; pipe < 4; ++pipe)
        EXPECT_EQ(DriverClient().open(base + "/PIPE0" + char('0' + pipe) + ".sock"), pipe != 2) << "PIPE0" << pipe;
    EXPECT_TRUE(DriverClient().open(sim.socketPath(kLoader))); // the first generation stays
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, BothGenerationsOnTheBus)
{
    JtagSim sim({QStringLiteral("--running"), QStringLiteral("--card"), QStringLiteral("ioctl")});
    EXPECT_NE(sim.banner().find("first-generation controller, loader interface, running; card, IOCTL interface, FPGA "
                                "not loaded"),
              std::string::npos)
        << sim.banner();
    DriverClient first, card;
    ASSERT_TRUE(first.open(sim.socketPath(kLoader)));
    ASSERT_TRUE(card.open(sim.socketPath(kCard)));
    EXPECT_EQ(first.command({19, 0, 0, 0}), (Bytes{1, 0x82}));
    EXPECT_EQ(card.command({19, 0, 0, 0}), (Bytes{1, 0}));
    EXPECT_EQ(card.command({12, 0, 0, 0}), (Bytes{1, 0x21}));
    EXPECT_EQ(sim.status("commands"), "19:1");
    EXPECT_EQ(sim.status("card_commands"), "12:1,19:1");
    first.close();
    card.close();
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
}

TEST(JtagSimCard, FaultsAndHostErrors)
{
    struct Case
    {
        const char *name;
        QStringList options;
        std::function<void(DriverClient &)> play;
        int exitCode;
        const char *message; // in standard error, or empty
    } cases[] = {
        {"status fault on the firmware version",
         {"--card-fault", "status:12"},
         [](DriverClient &c) {
             EXPECT_EQ(c.command({12, 0, 0, 0}), (Bytes{0, 0}));
             EXPECT_EQ(c.command({12, 0, 0, 0}), (Bytes{1, 0x21}));
         },
         0, ""},
        {"failed write of command 19",
         {"--card-fault", "command:19"},
         [](DriverClient &c) {
             EXPECT_FALSE(c.out(1, {19, 0, 0, 0}));
             EXPECT_EQ(c.command({19, 0, 0, 0}), (Bytes{1, 0x02}));
         },
         0, ""},
        {"failing FPGA load",
         {"--card-fault", "fpga-load"},
         [](DriverClient &c) { EXPECT_EQ(loadFpga(c, fpgaImage(212392)), (Bytes{1, 0})); }, 0, ""},
        {"unknown stream opcode",
         {},
         [](DriverClient &c) { EXPECT_TRUE(c.stream(words({0x3000, 0x0000}))); },
         4, "opcode 3, which the card does not know"},
        {"a firmware download on the card",
         {},
         [](DriverClient &c) { EXPECT_FALSE(c.control(0xE600, {1})); },
         4, "the card takes no firmware download"},
        {"a register past 24",
         {},
         [](DriverClient &c) { EXPECT_TRUE(c.stream(words({0x1019, 0x0000}))); },
         4, "writes register 25"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        JtagSim sim(QStringList{QStringLiteral("--card-only")} + k.options +
                    (k.options.contains("fpga-load") ? QStringList() : QStringList{"--card-running"}));
        DriverClient c;
        ASSERT_TRUE(c.open(sim.socketPath(kCard)));
        k.play(c);
        c.close();
        EXPECT_EQ(sim.stop(), k.exitCode) << sim.errors();
        EXPECT_NE(sim.errors().find(k.message), std::string::npos) << sim.errors();
    }
}

TEST(JtagSimCard, CommandLine)
{
    QTemporaryDir dir(socketFolderTemplate());
    struct Case
    {
        QStringList args;
        const char *error;
    } cases[] = {
        {{"--card-running"}, "need --card ioctl|pipes"},
        {{"--card", "usb"}, "bad value for --card: usb"},
        {{"--card-only", "--card-adc", "8:1"}, "bad value for --card-adc"},
        {{"--card-only", "--card-pin-map", "1:01234566"}, "bad value for --card-pin-map"},
        {{"--card-only", "--card-missing-pipe", "1"}, "needs --card pipes"},
        {{"--card-only", "--card-fault", "in-use"}, "bad value for --card-fault"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(VARO_BINARY_DIR "/tools/jtag-sim/jtag-sim"), QStringList{"--dir", dir.path()} + k.args);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains(k.error));
    }
}
