// Second-generation cable operations against the simulator: the frames each sequence
// sends (command, address, data word, as the simulator logged them), the chip's
// contents afterwards, the messages, and every fault the cable can play.
#include "commrun.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Logged requests print one per line.
void PrintTo(const QStringList &lines, std::ostream *os)
{
    *os << "\n" << lines.join(QLatin1Char('\n')).toStdString();
}

// Strings print inside quotes, so a difference in leading or trailing blanks shows in a failed
// comparison.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The box text expected when the cable stops answering, both for an unanswered probe and for a
// command the simulator ignores.
const QString kCommError = QStringLiteral("Operation failed.\nZelCable communication error.");

// One or more logged requests: `count` of them, the address advancing by `step`;
// data -1 is a payload frame (logged as "-").
struct Req
{
    // The two-letter command exactly as the simulator logs it.
    const char *cmd;
    quint32 address = 0;
    // The logged data word; any negative value prints "-" for a payload frame.
    int data = 0;
    // With step 0 the same request repeats, so kProbe's count of 5 gives five identical lines.
    int count = 1;
    quint32 step = 0;
};

// Flattens the groups, in order, into the exact lines the simulator logs, so a sequence can be
// written as probe, prologue, body and epilogue. For example {"sd", 0, -1, 96, 0x80} gives 96
// payload lines at addresses 0, 0x80, ... up to 95 * 0x80 = 0x2F80.
QStringList expand(std::initializer_list<std::initializer_list<Req>> parts)
{
    QStringList out;
    for (const auto &part : parts) {
        for (const Req &r : part) {
            for (int i = 0; i < r.count; ++i) {
                const quint32 a = r.address + quint32(i) * r.step;
                out << QStringLiteral("%1 0x%2 %3")
                           .arg(QLatin1String(r.cmd), hex4(a),
                                r.data < 0 ? QStringLiteral("-") : QStringLiteral("0x") + hex4(quint32(r.data)));
            }
        }
    }
    return out;
}

// Four probes and the version query.
const std::initializer_list<Req> kProbe = {{"vs", 0, 0, 5}};
// The ZUNMH477's register prologue with the simulated chip's trim words 0x5A37 and
// 0x81C4, and its epilogue.
const std::initializer_list<Req> kPrologue = {{"id"},
                                              {"wr", 0x3018, 0, 2},
                                              {"ro", 0x3FFC},
                                              {"wr", 0x4EA8, 0x5A37},
                                              {"ro", 0x3FFE},
                                              {"wr", 0x4EAA, 0x00C4},
                                              {"wr", 0x4EAC, 0x0081}};
// The prologue without the trim-word reads and writes; the verify, read-back and failed-verify
// sequences expect only this.
const std::initializer_list<Req> kShortPrologue = {{"id"}, {"wr", 0x3018, 0, 2}};
// Closes the register session; the last write puts 1 into 0x3018, where each prologue wrote 0
// twice.
const std::initializer_list<Req> kEpilogue = {{"wr", 0x3000}, {"wr", 0x3002}, {"wr", 0x3004}, {"wr", 0x3006},
                                              {"wr", 0x3018, 1}};

// The sum passes through a 16-bit parameter and hex4, so only its low four hex digits appear in
// the expected text.
QString programmed(quint16 sum)
{
    return QStringLiteral("Program and verify completed successfully.\nChecksum (sum of 8-bit values): 0x%1").arg(hex4(sum));
}
QString verified(quint16 sum)
{
    return QStringLiteral("Verify completed successfully.\nChecksum (sum of 8-bit values): 0x%1").arg(hex4(sum));
}
QString deviceChecksum(quint16 sum)
{
    return QStringLiteral("Device Checksum (sum of 8-bit values): 0x%1").arg(hex4(sum));
}

// Always selects the second cable generation and the chip; faults are appended after the pause
// flag, so they reach the simulator last.
QStringList simOptions(const char *chip, bool enforcePauses, const QStringList &faults = {})
{
    QStringList o = {QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--chip"),
                     QLatin1String(chip)};
    if (enforcePauses)
        o << QStringLiteral("--enforce-pauses");
    return o + faults;
}

// The protocol's own pauses and waits. The simulator times a request by when it reads
// it, which on a busy machine can be tens of milliseconds late, so the 5 ms before each
// frame get a wider margin here: a missing pause after the erase and after every command
// that needs 85 ms or more is still refused. The exact pause of every command is checked
// on the worker.
NewZelCableTiming protocolTiming()
{
    // Only the pause before each frame is widened; every other field keeps its default value.
    NewZelCableTiming t;
    t.framePauseMs = 60;
    return t;
}

// One operation against a simulator on the chip kept in `dir`; at the protocol's own
// timing the simulator refuses any request sent before its pause.
struct Step
{
    // The button as the operation dialog names it: "pv", "x", "us", "ck" and the like.
    const char *button;
    const char *operation;
    // True runs at protocolTiming with the simulator enforcing pauses; false runs at fastTimingV2
    // with no enforcement.
    bool realTiming;
};

// Each call starts a fresh simulator on the same folder, so what one step wrote is there for the
// next step to verify or read. `mem` is passed in and changed by the run; `log` is replaced with
// this run's requests only.
CommRun runStep(const QString &dir, const char *product, const Step &s, QByteArray &mem, QStringList &log)
{
    CableSim sim(simOptions(product, s.realTiming), dir);
    CommRun run;
    runNewComm(run, sim.path(), mem, QLatin1String(s.button), QLatin1String(product), QLatin1String(s.operation),
               s.realTiming ? protocolTiming() : fastTimingV2());
    log = sim.commands();
    return run;
}

// The ASSERT returns from this helper only, so an empty message list stops here instead of
// reaching messages.last() below; the calling test goes on with its other checks.
void expectSuccess(const CommRun &run, const QString &text)
{
    EXPECT_TRUE(run.result);
    ASSERT_FALSE(run.prompter.messages.isEmpty());
    EXPECT_EQ(run.prompter.messages.size(), 1);
    EXPECT_EQ(run.lastKind(), QStringLiteral("information"));
    EXPECT_EQ(run.prompter.messages.last().title, QStringLiteral("V2 ZelCable V3.0"));
    EXPECT_EQ(run.lastText(), text);
}

// A flash image with data in its first and last sector only.
QByteArray sparseFlashImage()
{
    // 0xFF is the blank value: the program log expects a sector address and eight payload frames
    // only for the two filled 0x800-byte regions, at 0x0000 and 0xF800.
    QByteArray image(0x10000, char(0xFF));
    const QByteArray data = patternImage(0x800, 5);
    image.replace(0, 0x800, data);
    image.replace(0xF800, 0x800, data);
    return image;
}

// The four operations share one folder and run in order: "pv" writes the chip, and "x", "us" and
// "ck" then work on what "pv" left there. In the "pv" log the erase is followed by three status
// polls before the flash reports ready, each filled sector by two, and the read-back verify by 256
// frames.
TEST(NewZelCableComm, FlashLifecycle)
{
    QTemporaryDir dir;
    const QByteArray image = sparseFlashImage();
    const char *product = "ZUNMB206";
    QStringList log;
    {
        SCOPED_TRACE("pv");
        QByteArray mem = image;
        const CommRun run = runStep(dir.path(), product, {"pv", "V2 ZelCable: Program flash", true}, mem, log);
        expectSuccess(run, programmed(sum8(image)));
        EXPECT_EQ(log, expand({kProbe,
                               {{"fp"}, {"id"}, {"fe"}, {"fs", 0, 0, 3}, {"fr"}},
                               {{"fa", 0x0000}, {"fd", 0, -1, 8}, {"fw"}, {"fs", 0, 0, 2}},
                               {{"fa", 0xF800}, {"fd", 0, -1, 8}, {"fw"}, {"fs", 0, 0, 2}},
                               {{"fp"}, {"fg"}, {"fv", 0, -1, 256}}}));
    }
    {
        SCOPED_TRACE("x");
        QByteArray mem = image;
        const CommRun run = runStep(dir.path(), product, {"x", "V2 ZelCable: Program flash", true}, mem, log);
        expectSuccess(run, verified(sum8(image)));
        EXPECT_EQ(log, expand({kProbe, {{"fp"}, {"id"}, {"fp"}, {"fg"}, {"fv", 0, -1, 256}}}));
    }
    {
        SCOPED_TRACE("us");
        // A zero buffer makes sure a matching read-back can only have come from the chip.
        QByteArray mem(0x10000, 0);
        const CommRun run = runStep(dir.path(), product, {"us", "V2 ZelCable: Upload/Checksum flash", true}, mem, log);
        EXPECT_TRUE(run.result);
        // A read-back that succeeds shows no box at all.
        EXPECT_TRUE(run.prompter.messages.isEmpty());
        EXPECT_TRUE(mem == image) << "read-back differs";
        EXPECT_EQ(log, expand({kProbe, {{"fp"}, {"id"}, {"fp"}, {"fg"}, {"fi", 0, 0, 256}}}));
    }
    {
        SCOPED_TRACE("ck");
        QByteArray mem(0x10000, 0);
        // Run at fast timing, where only the number of requests is checked: 5 probe lines, 4 setup
        // lines and 256 reads give 265.
        const CommRun run = runStep(dir.path(), product, {"ck", "V2 ZelCable: Upload/Checksum flash", false}, mem, log);
        expectSuccess(run, deviceChecksum(sum8(image)));
        EXPECT_EQ(log.size(), 5 + 4 + 256);
    }
}

// `blocks` counts 256-byte blocks, so the image is blocks * 256 bytes: 128 blocks give 0x8000, one
// past 0x7FFF, and 256 blocks give 0x10000, one past 0xFFFF.
struct OtpCase
{
    const char *product;
    quint32 lastAddress;
    int blocks;
    bool realTiming;
};

TEST(NewZelCableComm, OtpLifecycle)
{
    // The first chip runs "pv" and "ck" at protocol timing and the second at fast timing, so both
    // timings go through the same sequences.
    for (const OtpCase &c : {OtpCase{"ZUNMH206", 0x7FFF, 128, true}, OtpCase{"ZUNMH602", 0xFFFF, 256, false}}) {
        SCOPED_TRACE(c.product);
        // The folder is made inside the loop, so each chip starts unprogrammed.
        QTemporaryDir dir;
        const QByteArray image = patternImage(c.blocks * 256, 11);
        QStringList log;
        {
            QByteArray mem = image;
            const CommRun run = runStep(dir.path(), c.product, {"pv", "V2 ZelCable: Program OTP", c.realTiming}, mem, log);
            expectSuccess(run, programmed(sum8(image)));
            // Programming sends one "ks" frame per block after the setup; verification then
            // repeats "kp" and sends one "kv" frame per block.
            EXPECT_EQ(log, expand({kProbe,
                                   {{"id"}, {"kp", c.lastAddress}, {"kr"}, {"kw"}, {"ks", 0, -1, c.blocks}},
                                   {{"kp", c.lastAddress}, {"kv", 0, -1, c.blocks}}}));
        }
        {
            QByteArray mem = image;
            const CommRun run = runStep(dir.path(), c.product, {"x", "V2 ZelCable: Program OTP", false}, mem, log);
            expectSuccess(run, verified(sum8(image)));
            EXPECT_EQ(log, expand({kProbe, {{"id"}, {"kp", c.lastAddress}, {"kv", 0, -1, c.blocks}}}));
        }
        {
            QByteArray mem(c.blocks * 256, 0);
            const CommRun run = runStep(dir.path(), c.product, {"us", "V2 ZelCable: Upload/Checksum OTP", false}, mem, log);
            EXPECT_TRUE(run.result);
            EXPECT_TRUE(run.prompter.messages.isEmpty());
            EXPECT_TRUE(mem == image) << "read-back differs";
        }
        {
            QByteArray mem(c.blocks * 256, 0);
            const CommRun run = runStep(dir.path(), c.product, {"ck", "V2 ZelCable: Upload/Checksum OTP", c.realTiming},
                                        mem, log);
            expectSuccess(run, deviceChecksum(sum8(image)));
            // The checksum comes from one "kr" request per block, each logged without a payload
            // frame.
            EXPECT_EQ(log, expand({kProbe, {{"id"}, {"kp", c.lastAddress}, {"kr", 0, 0, c.blocks}}}));
        }
    }
}

// 0x3000 bytes go out as 96 "sd" frames of 0x80 bytes each, between the full prologue and the
// epilogue.
TEST(NewZelCableComm, SmallPartSram)
{
    QTemporaryDir dir;
    const QByteArray image = patternImage(0x3000, 21);
    QByteArray mem = image;
    QStringList log;
    const CommRun run = runStep(dir.path(), "ZUNMH477", {"pv", "V2 ZelCable: Program SRAM", true}, mem, log);
    expectSuccess(run, programmed(sum8(image)));
    EXPECT_EQ(log, expand({kProbe, kPrologue, {{"sd", 0, -1, 96, 0x80}}, kEpilogue}));
    // Opening a simulator on the same folder again shows what the run stored; only the first
    // 0x3000 bytes of its RAM are compared.
    CableSim sim(simOptions("ZUNMH477", false), dir.path());
    EXPECT_EQ(sim.memory("ram").left(0x3000), image);
}

// Firmware into OTP, then verify and read back; then parameter blocks on top.
TEST(NewZelCableComm, SmallPartFirmwareThenParameters)
{
    // All four steps share one folder: the firmware is programmed, then verified and read back,
    // and the parameter blocks are then placed over the same OTP.
    QTemporaryDir dir;
    const char *product = "ZUNMH477";
    const QByteArray firmware = patternImage(0x3000, 22);
    QStringList log;
    {
        SCOPED_TRACE("firmware");
        QByteArray mem = firmware;
        const CommRun run = runStep(dir.path(), product, {"pv", "V2 ZelCable: Program Firmware OTP", true}, mem, log);
        expectSuccess(run, programmed(sum8(firmware)));
        // The firmware goes to SRAM first ("sd"), then 32 "ro" reads at 0x80 steps, then "po", one
        // "so" frame per 0x80 bytes, "eo" and a matching "sv" verify.
        EXPECT_EQ(log, expand({kProbe, kPrologue, {{"sd", 0, -1, 96, 0x80}}, {{"ro", 0, 0, 32, 0x80}},
                               {{"po", 0, 0x6A}, {"so", 0, -1, 96, 0x80}, {"eo"}, {"sv", 0, -1, 96, 0x80}},
                               kEpilogue}));
    }
    {
        SCOPED_TRACE("x");
        QByteArray mem = firmware;
        const CommRun run = runStep(dir.path(), product, {"x", "V2 ZelCable: Program Firmware OTP", true}, mem, log);
        expectSuccess(run, verified(sum8(firmware)));
        EXPECT_EQ(log, expand({kProbe, kShortPrologue, {{"sv", 0, -1, 96, 0x80}}, kEpilogue}));
    }
    {
        SCOPED_TRACE("us");
        QByteArray mem(0x3000, 0);
        // The whole OTP comes back as 64 "rn" reads of 0x100 bytes, 64 * 0x100 = 0x4000, even
        // though the firmware is only 0x3000 bytes.
        const CommRun run = runStep(dir.path(), product, {"us", "V2 ZelCable: Program Firmware OTP", true}, mem, log);
        EXPECT_TRUE(run.result);
        EXPECT_TRUE(run.prompter.messages.isEmpty());
        // The whole 16 KB OTP is read: the firmware, the blank area and the trim words.
        ASSERT_EQ(mem.size(), 0x4000);
        EXPECT_TRUE(mem.left(0x3000) == firmware) << "read-back differs";
        // 0x3000 + 0xFFC = 0x3FFC, where the trim words start; each word comes back low byte
        // first, so 0x5A37 reads as "375a".
        EXPECT_EQ(mem.mid(0x3000, 0xFFC), QByteArray(0xFFC, char(0xFF)));
        EXPECT_EQ(mem.right(4).toHex(), QByteArray("375ac481"));
        EXPECT_EQ(log, expand({kProbe, kShortPrologue, {{"rn", 0, 0, 64, 0x100}}, kEpilogue}));
    }
    {
        SCOPED_TRACE("parameters");
        const QByteArray params = patternImage(0x100, 23);
        QByteArray mem = params;
        const CommRun run = runStep(dir.path(), product, {"pv", "V2 ZelCable: Program Parameters OTP", true}, mem, log);
        // Position 1 is free: two blocks go to 0x3E80 and 0x3F00.
        expectSuccess(run, QStringLiteral("Program and verify completed successfully.\n0x02 Blocks had been programed "
                                          "this time.\n0x02 Blocks are totally used. 0x1D Blocks left!"));
        // A single "ro" at 0x3F00 is enough here; the 0x100-byte image is two 0x80-byte blocks,
        // sent as two "so" and two "sv" frames from 0x3E80. The message counts 31 positions in
        // all: 2 used and 0x1D left.
        EXPECT_EQ(log, expand({kProbe, kPrologue, {{"ro", 0x3F00}},
                               {{"po", 0x3E80, 0x6A}, {"so", 0x3E80, -1, 2, 0x80}, {"eo"}, {"sv", 0x3E80, -1, 2, 0x80}},
                               kEpilogue}));
        // The two blocks are checked in the chip's OTP itself, from 0x3E80.
        CableSim sim(simOptions(product, false), dir.path());
        EXPECT_EQ(sim.memory("otp").mid(0x3E80, 0x100), params);
    }
}

// Firmware and parameters together: the image's parameter blocks (count at 0x2FFF,
// blocks from 0x3000) are moved down to the first free position before programming.
TEST(NewZelCableComm, SmallPartFirmwareAndParameters)
{
    // The image is the whole 0x4000-byte OTP; byte 0x2FFF = 2 announces two parameter blocks, and
    // the simulator starts with two positions already used.
    QTemporaryDir dir;
    const char *product = "ZUNMH477";
    QByteArray image = patternImage(0x4000, 24);
    image[0x2FFF] = 2;
    QStringList log;
    {
        CableSim sim(simOptions(product, true, {QStringLiteral("--param-blocks"), QStringLiteral("2")}), dir.path());
        CommRun run;
        QByteArray mem = image;
        runNewComm(run, sim.path(), mem, QStringLiteral("pv"), QLatin1String(product),
                   QStringLiteral("V2 ZelCable: Program Firmware & Parameters OTP"), protocolTiming());
        // k = 3: 125 blocks from 0, the image's blocks moved down by two positions.
        expectSuccess(run, QStringLiteral("Program and verify completed successfully.\n0x02 Blocks had been programed "
                                          "this time.\n0x04 Blocks are totally used. 0x1B Blocks left!"));
        // Three "ro" reads step down from 0x3F00 in 0x80 steps; 125 blocks of 0x80 bytes, 125 *
        // 0x80 = 0x3E80, are then programmed from 0 and end just below the two positions in use.
        // The totals match 31 positions: 4 used and 0x1B left.
        EXPECT_EQ(sim.commands(),
                  expand({kProbe, kPrologue, {{"sd", 0, -1, 96, 0x80}}, {{"ro", 0, 0, 32, 0x80}},
                          {{"ro", 0x3F00}, {"ro", 0x3E80}, {"ro", 0x3E00}},
                          {{"po", 0, 0x6A}, {"so", 0, -1, 125, 0x80}, {"eo"}, {"sv", 0, -1, 125, 0x80}}, kEpilogue}));
        const QByteArray otp = sim.memory("otp");
        EXPECT_EQ(otp.left(0x2FFF), image.left(0x2FFF));
        // The count byte is not written: the chip keeps 0xFF there instead of the image's 2.
        EXPECT_EQ(quint8(otp[0x2FFF]), 0xFF);
        // Image bytes 0x3100.. land at 0x3000..: the blocks below the two in use.
        EXPECT_EQ(otp.mid(0x3000, 0xE80), image.mid(0x3100, 0xE80));
    }
}

// One fault the simulator plays and the single box it must produce.
struct FaultCase
{
    const char *name;
    const char *product;
    const char *button;
    const char *operation;
    QStringList faults;
    QString message;  // empty: the cable's refusal is not named in a box
    // The box kind: "critical" for the refusals and errors, "information" for failed comparisons.
    QString kind;
    // The buffer handed to the operation.
    QByteArray image;
};

QByteArray blankImage(int size)
{
    return QByteArray(size, char(0xFF));
}

// An OTP image whose only byte that is not blank sits at 0x200, the start of block 2 in 256-byte
// blocks, the address the "refused OTP block" case expects.
QByteArray withBlock2Programmed()
{
    QByteArray image = blankImage(0x8000);
    image[0x200] = 0x12;
    return image;
}

// Each case gets its own simulator with no folder given, so no chip contents carry from one case
// to the next. A failure must never produce the success text, and a case with an empty message
// must show no box at all. The verify addresses count words of two bytes: block 3, word 0x10 gives
// 3 * 0x100 + 0x10 * 2 = 0x0320; block 200, word 0 gives 0xC800; block 1, word 0x7F gives 0x0100 +
// 0xFE = 0x01FE.
TEST(NewZelCableComm, FaultsFailWithTheirMessage)
{
    auto opts = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *s : list)
            out << QLatin1String(s);
        return out;
    };
    // 0x180 bytes are three 0x80-byte blocks: 31 used positions leave none and 30 leave one, too
    // few either way.
    QByteArray params(0x180, char(0x5A)); // three parameter blocks
    QByteArray fwAndParams = patternImage(0x4000, 31);
    // The count byte asks for three blocks, more than the single position the case below leaves
    // free.
    fwAndParams[0x2FFF] = 3;
    const FaultCase cases[] = {
        {"fifth probe unanswered", "ZUNMB206", "x", "V2 ZelCable: Program flash", opts({"--silent-vs", "5"}), kCommError,
         "critical", blankImage(0x10000)},
        {"bad reply checksum", "ZUNMB206", "x", "V2 ZelCable: Program flash", opts({"--bad-checksum", "id"}),
         QStringLiteral("Operation failed.\nZelCable Command Process error."), "critical", blankImage(0x10000)},
        {"silent to one command", "ZUNMH206", "ck", "V2 ZelCable: Upload/Checksum OTP", opts({"--silent-on", "kp"}),
         kCommError, "critical", QByteArray()},
        {"refused chip ID", "ZUNMB206", "x", "V2 ZelCable: Program flash", opts({"--refuse", "id"}), QString(), QString(),
         blankImage(0x10000)},
        {"wrong chip", "ZUNMB206", "x", "V2 ZelCable: Program flash", opts({"--chip-id", "0x58"}),
         QStringLiteral("Bad product type.\nChip ID 0x58 does not match selected product."), "critical",
         blankImage(0x10000)},
        {"wrong chip, one digit", "ZUNMH602", "x", "V2 ZelCable: Program OTP", opts({"--chip-id", "0x5"}),
         QStringLiteral("Bad product type.\nChip ID 0x 5 does not match selected product."), "critical",
         blankImage(0x10000)},
        {"flash verify at block 3 word 0x10", "ZUNMB206", "x", "V2 ZelCable: Program flash",
         opts({"--verify-fail", "3:0x10"}), QStringLiteral("Verify completed failed at Address : 0x0320.\n"),
         "information", blankImage(0x10000)},
        {"OTP verify at block 200 word 0", "ZUNMH602", "x", "V2 ZelCable: Program OTP",
         opts({"--verify-fail", "200:0"}), QStringLiteral("Verify completed failed at Address : 0xC800.\n"),
         "information", blankImage(0x10000)},
        {"flash program and verify", "ZUNMB206", "pv", "V2 ZelCable: Program flash", opts({"--verify-fail", "1:0x7F"}),
         QStringLiteral("Program and verify completed failed at Address : 0x01FE.\n"), "information",
         patternImage(0x10000, 3)},
        {"refused OTP block", "ZUNMH206", "pv", "V2 ZelCable: Program OTP", opts({"--refuse", "ks:3"}),
         QStringLiteral("Verify completed failed at Address : 0x0200.\n"), "information", withBlock2Programmed()},
        {"programmed OTP", "ZUNMH602", "pv", "V2 ZelCable: Program OTP", opts({"--otp-programmed"}),
         QStringLiteral("Sorry, OTP had been programmed."), "critical", patternImage(0x10000, 4)},
        {"programmed ZUNMH477 OTP", "ZUNMH477", "pv", "V2 ZelCable: Program Firmware OTP", opts({"--otp-programmed"}),
         QStringLiteral("Sorry, OTP had been programmed."), "critical", patternImage(0x3000, 4)},
        {"full parameter area", "ZUNMH477", "pv", "V2 ZelCable: Program Parameters OTP", opts({"--param-blocks", "31"}),
         QStringLiteral("Sorry, Motor parametars Space is Full."), "critical", params},
        {"parameter area too small", "ZUNMH477", "pv", "V2 ZelCable: Program Parameters OTP",
         opts({"--param-blocks", "30"}), QStringLiteral("Sorry, Motor Parametars Space is Not Enough."), "critical",
         params},
        {"parameter area too small for the image's blocks", "ZUNMH477", "pv",
         "V2 ZelCable: Program Firmware & Parameters OTP", opts({"--param-blocks", "30"}),
         QStringLiteral("Sorry, Motor Parametars Space is Not Enough."), "critical", fwAndParams},
        {"firmware verify", "ZUNMH477", "x", "V2 ZelCable: Program Firmware OTP", opts({"--verify-fail", "5:0"}),
         QStringLiteral("Verify completed and failed.\n"), "information", blankImage(0x3000)},
        {"firmware program and verify", "ZUNMH477", "pv", "V2 ZelCable: Program Firmware OTP",
         opts({"--verify-fail", "5:0"}), QStringLiteral("Program and verify completed failed.\n"), "information",
         patternImage(0x3000, 6)},
    };
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        CableSim sim(simOptions(c.product, false, c.faults));
        QByteArray mem = c.image;
        CommRun run;
        runNewComm(run, sim.path(), mem, QLatin1String(c.button), QLatin1String(c.product), QLatin1String(c.operation));
        EXPECT_FALSE(run.result);
        EXPECT_FALSE(run.saidSuccess());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(run.prompter.messages.isEmpty());
            continue;
        }
        ASSERT_EQ(run.prompter.messages.size(), 1);
        EXPECT_EQ(run.lastKind(), c.kind);
        EXPECT_EQ(run.lastText(), c.message);
    }
}

// The ZUNMH477 is closed again after a failed comparison.
TEST(NewZelCableComm, FailedVerifyStillClosesTheSmallPart)
{
    // The comparison fails in block 5, so six "sv" frames go out, and the epilogue still follows
    // them.
    CableSim sim(simOptions("ZUNMH477", false, {QStringLiteral("--verify-fail"), QStringLiteral("5:0")}));
    QByteArray mem = blankImage(0x3000);
    CommRun run;
    runNewComm(run, sim.path(), mem, QStringLiteral("x"), QStringLiteral("ZUNMH477"),
               QStringLiteral("V2 ZelCable: Program Firmware OTP"));
    EXPECT_FALSE(run.result);
    EXPECT_EQ(sim.commands(), expand({kProbe, kShortPrologue, {{"sv", 0, -1, 6, 0x80}}, kEpilogue}));
}

TEST(NewZelCableComm, BlankFlashImageSendsNoSector)
{
    // A blank image sends no sector address, data or write request; the erase and the 256-frame
    // verify still run.
    CableSim sim(simOptions("ZUNMB206", false));
    QByteArray mem = blankImage(0x10000);
    CommRun run;
    runNewComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
               QStringLiteral("V2 ZelCable: Program flash"));
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.lastText(), programmed(0x0000)); // 0x10000 bytes of 0xFF: 0xFF0000
    EXPECT_EQ(sim.commands(), expand({kProbe, {{"fp"}, {"id"}, {"fe"}, {"fs", 0, 0, 3}, {"fr"}},
                                      {{"fp"}, {"fg"}, {"fv", 0, -1, 256}}}));
}

// A flash that never reports ready is given nine polls, then the operation fails
// without going on to program anything.
TEST(NewZelCableComm, FlashThatStaysBusy)
{
    // Nine "fs" polls end the erase wait, and no sector request follows.
    CableSim sim(simOptions("ZUNMB206", false, {QStringLiteral("--flash-busy")}));
    QByteArray mem = sparseFlashImage();
    CommRun run;
    runNewComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
               QStringLiteral("V2 ZelCable: Program flash"));
    EXPECT_FALSE(run.result);
    EXPECT_FALSE(run.saidSuccess());
    EXPECT_EQ(sim.commands(), expand({kProbe, {{"fp"}, {"id"}, {"fe"}, {"fs", 0, 0, 9}}}));
}

// Combinations without a sequence send nothing.
TEST(NewZelCableComm, UnavailableOperationsSendNothing)
{
    // Each pair of button, product and operation is turned down before the port is used, so
    // nothing is logged and the buffer comes back unchanged.
    struct Case
    {
        const char *product;
        const char *button;
        const char *operation;
    };
    const Case cases[] = {
        {"ZUNMH477", "x", "V2 ZelCable: Program Parameters OTP"},
        {"ZUNMH477", "x", "V2 ZelCable: Program SRAM"},
        {"ZUNMH477", "ck", "V2 ZelCable: Program Firmware OTP"},
        {"ZUNMB206", "x", "V2 ZelCable: Upload/Checksum flash"},
        {"ZUNMB602", "pv", "V2 ZelCable: Program flash"},
        {"ZUNMB206", "se", "V2 ZelCable: Program flash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.button + " " + c.operation);
        // The simulator's chip is the same for every case, since no request ever reaches it.
        CableSim sim(simOptions("ZUNMB206", false));
        QByteArray mem = patternImage(0x10000, 8);
        const QByteArray before = mem;
        CommRun run;
        runNewComm(run, sim.path(), mem, QLatin1String(c.button), QLatin1String(c.product), QLatin1String(c.operation));
        EXPECT_FALSE(run.result);
        ASSERT_EQ(run.prompter.messages.size(), 1);
        EXPECT_EQ(run.lastKind(), QStringLiteral("critical"));
        EXPECT_EQ(run.lastText(), QStringLiteral("Operation failed.\nThis operation is not available through V2 ZelCable."));
        EXPECT_TRUE(sim.commands().isEmpty());
        EXPECT_EQ(mem, before);
    }
}

// A cable that misses the first four probes is accepted on the fifth; each silent
// probe costs two waits of 2 s.
TEST(NewZelCableComm, FifthProbeAnsweredAtRealTiming)
{
    // The checksum comes from 0x3000 * 0xFF = 0x2FD000, whose low 16 bits are 0xD000.
    CableSim sim(simOptions("ZUNMH477", true, {QStringLiteral("--silent-vs"), QStringLiteral("4")}));
    QByteArray mem = blankImage(0x3000);
    CommRun run;
    runNewComm(run, sim.path(), mem, QStringLiteral("x"), QStringLiteral("ZUNMH477"),
               QStringLiteral("V2 ZelCable: Program Firmware OTP"), protocolTiming());
    expectSuccess(run, verified(0xD000)); // 0x3000 bytes of 0xFF
}

} // namespace
