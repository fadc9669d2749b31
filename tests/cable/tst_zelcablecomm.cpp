/*
 * Exercises the ZelCable communication path end to end against a simulated cable. Each test starts
 * a CableSim and passes its port path, an image buffer, an action code such as "pv" or "us", a
 * product and an operation name to runComm. It then checks the CommRun's result flag, its last
 * message box and, where it matters, the commands the simulator received and the memory it kept. A
 * CableSim given a directory keeps its chip there, so later simulators over the same QTemporaryDir
 * see what earlier runs stored. Verify, read-back and mismatch cases are built on a prior program
 * step this way.
 */
#include "commrun.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Generic failure text expected for every refused transfer and for each low-level fault that has
// no more specific message.
const QString kCommError = QStringLiteral("Operation failed.\nZelCable communication error.");

// Expected box text after a successful program and verify; the checksum goes through hex4 after a
// literal 0x prefix.
QString programmed(quint16 sum)
{
    return QStringLiteral("Program and verify completed successfully.\nChecksum (sum of 8-bit values): 0x%1")
        .arg(hex4(sum));
}
// Same shape as programmed, but for the verify-only action "x", which reports no programming.
QString verified(quint16 sum)
{
    return QStringLiteral("Verify completed successfully.\nChecksum (sum of 8-bit values): 0x%1").arg(hex4(sum));
}

// One row per product and program operation; an empty uploadOp ends the lifecycle after the verify
// step.
struct LifecycleCase
{
    const char *product;
    const char *programOp;
    const char *uploadOp; // empty: the product has no upload through this cable
    int imageSize;
    int dataNumber;       // bytes the cable programs and sums
    int memSize;          // what the window sizes the image to for read-backs
};

// Program, then verify, then read back and checksum, each with a fresh simulator
// process on the same stored chip.
TEST(ZelCableComm, ProgramVerifyReadBackPerFamily)
{
    // ZUNMB933 appears once per operation. Its Motor1 row programs only 0x3FE0 of a 0x4000-byte
    // image and has no read-back. The EEPROM row uses 0x2345, a length that is not a power of two.
    const LifecycleCase cases[] = {
        {"ZUNMB206", "ZelCable: Program flash", "ZelCable: Upload/Checksum flash", 0x10000, 0x10000, 0x10000},
        {"ZUNMH206", "ZelCable: Program OTP", "ZelCable: Upload/Checksum OTP", 0x8000, 0x8000, 0x8000},
        {"ZUNMH602", "ZelCable: Program OTP", "ZelCable: Upload/Checksum OTP", 0x10000, 0x10000, 0x10000},
        {"ZUNMB933", "ZelCable: Program flash", "ZelCable: Upload/Checksum flash", 0x10000, 0x10000, 0x10000},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", "", 0x4000, 0x3FE0, 0},
        {"ZUNMH477", "ZelCable: Program Firmware OTP", "", 0x3000, 0x3000, 0},
        {"ZUNMB602", "ZelCable: Program EEPROM .bin", "", 0x2345, 0x2345, 0},
    };
    // Incremented per row, so each row programs a different pattern.
    int seed = 1;
    for (const LifecycleCase &c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.programOp);
        // A new directory per row gives each row its own stored chip, which the four steps below
        // share.
        QTemporaryDir dir;
        const QString product = QLatin1String(c.product);
        const QByteArray image = patternImage(c.imageSize, quint32(seed++));
        // Only the first dataNumber bytes count here, so for the Motor1 row the expected sum
        // covers 0x3FE0 bytes, not all 0x4000.
        const quint16 sum = sum8(image, c.dataNumber);
        {
            // Scoped so this simulator is gone before the next one is created over the same
            // directory.
            CableSim sim({}, dir.path());
            QByteArray mem = image;
            CommRun run;
            runComm(run, sim.path(), mem, QStringLiteral("pv"), product, QLatin1String(c.programOp));
            EXPECT_TRUE(run.result);
            EXPECT_EQ(run.lastKind(), QStringLiteral("information"));
            EXPECT_EQ(run.lastText(), programmed(sum));
            // The box title carries the cable's version string, which the default simulator gives
            // as V2.5.
            EXPECT_EQ(run.prompter.messages.last().title, QStringLiteral("ZelCable V2.5"));
        }
        {
            CableSim sim({}, dir.path());
            QByteArray mem = image;
            CommRun run;
            // Action "x" sends the same image again and expects a verify-only success with the
            // same sum; this relies on the chip that the pv step left in dir.
            runComm(run, sim.path(), mem, QStringLiteral("x"), product, QLatin1String(c.programOp));
            EXPECT_TRUE(run.result);
            EXPECT_EQ(run.lastText(), verified(sum));
        }
        if (*c.uploadOp == 0)
            continue;
        {
            CableSim sim({}, dir.path());
            // Starts from a zeroed buffer of the window size, so the equality below passes only if
            // every byte came back from the chip.
            QByteArray mem(c.memSize, 0);
            CommRun run;
            runComm(run, sim.path(), mem, QStringLiteral("us"), product, QLatin1String(c.uploadOp));
            EXPECT_TRUE(run.result);
            // A successful read-back is expected to show no message box at all.
            EXPECT_TRUE(run.prompter.messages.isEmpty());
            EXPECT_TRUE(mem == image) << "read-back differs";
        }
        {
            CableSim sim({}, dir.path());
            QByteArray mem(c.memSize, 0);
            CommRun run;
            // "ck" reports the device checksum in a box rather than comparing mem. The expected
            // value sums the whole image, which equals sum because every row with an upload has
            // imageSize equal to dataNumber.
            runComm(run, sim.path(), mem, QStringLiteral("ck"), product, QLatin1String(c.uploadOp));
            EXPECT_TRUE(run.result);
            EXPECT_EQ(run.lastText(), QStringLiteral("Device Checksum (sum of 8-bit values): 0x%1").arg(hex4(sum8(image))));
        }
    }
}

TEST(ZelCableComm, ProgramSramOfTheSmallPart)
{
    CableSim sim;
    const QByteArray image = patternImage(0x3000, 42);
    QByteArray mem = image;
    CommRun run;
    // Program SRAM of ZUNMH477 is expected to land in the simulator's "ram" memory; only its first
    // 0x3000 bytes are compared, and "sr" must appear among the commands.
    runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH477"),
            QStringLiteral("ZelCable: Program SRAM"));
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.lastText(), programmed(sum8(image)));
    EXPECT_EQ(sim.memory("ram").left(0x3000), image);
    EXPECT_TRUE(sim.commands().contains(QStringLiteral("sr")));
}

// imageSize is how much is stored; memSize is the zeroed buffer the read-back starts from.
struct OfflineCase
{
    const char *product;
    const char *operation;
    int imageSize;
    int memSize;
};

TEST(ZelCableComm, StoreForOfflineUseThenReadBack)
{
    // The ZUNMB602 row stores 0x1234 bytes but reads back into a 0x10000 buffer, so the read-back
    // must report the stored length rather than the buffer size.
    const OfflineCase cases[] = {
        {"ZUNMB206", "ZelCable: Set up for offline use", 0x10000, 0x10000},
        {"ZUNMH206", "ZelCable: Set up for offline use", 0x8000, 0x8000},
        {"ZUNMB602", "ZelCable: EEPROM .bin for offline use", 0x1234, 0x10000},
        {"ZUNMB628", "ZelCable: EEPROM .bin for offline use", 0x10000, 0x10000},
    };
    int seed = 100;
    for (const OfflineCase &c : cases) {
        SCOPED_TRACE(c.product);
        QTemporaryDir dir;
        const QByteArray image = patternImage(c.imageSize, quint32(seed++));
        {
            CableSim sim({}, dir.path());
            QByteArray mem = image;
            CommRun run;
            runComm(run, sim.path(), mem, QStringLiteral("se"), QLatin1String(c.product), QLatin1String(c.operation));
            EXPECT_TRUE(run.result);
            EXPECT_EQ(run.lastText(),
                      QStringLiteral("ZelCable EEPROM programmed successfully.\nChecksum (sum of 8-bit values): 0x%1")
                          .arg(hex4(sum8(image))));
        }
        // The read-back uses the same operation name with action "re", on a fresh simulator over
        // the same directory.
        CableSim sim({}, dir.path());
        QByteArray mem(c.memSize, 0);
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("re"), QLatin1String(c.product), QLatin1String(c.operation));
        EXPECT_TRUE(run.result);
        EXPECT_TRUE(run.prompter.messages.isEmpty());
        // After "re", dataNumber is expected to hold the stored count, for example 0x1234 for the
        // ZUNMB602 row, not memSize.
        EXPECT_EQ(run.dataNumber, quint32(c.imageSize));
        // Only the stored prefix is compared; bytes past it in the larger buffer are not checked.
        EXPECT_TRUE(mem.left(c.imageSize) == image) << "read-back differs";
    }
}

// expected is the exact hex text the box must show.
struct ChecksumCase
{
    const char *product;
    int memSize;
    const char *expected;
};

// A blank chip reads 0xFF everywhere; the sum keeps its low 16 bits.
TEST(ZelCableComm, ChecksumOfBlankChips)
{
    // Worked sums: 0x8000 bytes of 0xFF add to 0x7F8000, whose low 16 bits are 0x8000. 0x10000
    // bytes add to 0xFF0000, whose low 16 bits are 0x0000.
    const ChecksumCase cases[] = {{"ZUNMH206", 0x8000, "0x8000"}, {"ZUNMB206", 0x10000, "0x0000"}};
    for (const ChecksumCase &c : cases) {
        SCOPED_TRACE(c.product);
        // No directory is given, so each row starts from the blank chip the sums above assume.
        CableSim sim;
        QByteArray mem(c.memSize, 0);
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("ck"), QLatin1String(c.product),
                QStringLiteral("ZelCable: Upload/Checksum flash"));
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.lastText(), QStringLiteral("Device Checksum (sum of 8-bit values): %1").arg(QLatin1String(c.expected)));
    }
}

// A read-back the image cannot hold makes the image grow; nothing is written past it.
TEST(ZelCableComm, ReadBackLargerThanTheImageGrowsIt)
{
    QTemporaryDir dir;
    const QByteArray image = patternImage(0x8000, 5);
    {
        CableSim sim({}, dir.path());
        QByteArray mem = image;
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH206"),
                QStringLiteral("ZelCable: Program OTP"));
        // ASSERT stops here if programming failed, because the read-back below would have nothing
        // stored to compare with.
        ASSERT_TRUE(run.result);
    }
    CableSim sim({}, dir.path());
    // Only 0x100 bytes against the 0x8000 stored. The test expects mem to end at exactly 0x8000
    // bytes, equal to the image.
    QByteArray mem(0x100, 0);
    CommRun run;
    runComm(run, sim.path(), mem, QStringLiteral("us"), QStringLiteral("ZUNMH206"),
            QStringLiteral("ZelCable: Upload/Checksum OTP"));
    EXPECT_TRUE(run.result);
    EXPECT_TRUE(mem == image);
}

// Sending more than the image holds is refused before the cable hears anything.
TEST(ZelCableComm, ImageSmallerThanTheTransferIsRefused)
{
    struct Case
    {
        const char *product;
        const char *operation;
        const char *button;
        int imageSize;
    };
    // Most sizes sit exactly one byte under what the operation sends: 0x7FFF against 0x8000,
    // 0xFFFF against 0x10000, 0x3FDF against Motor1's 0x3FE0, and 0x3F7F against 0x3F80.
    const Case cases[] = {
        {"ZUNMH206", "ZelCable: Program OTP", "pv", 0x100},
        {"ZUNMH206", "ZelCable: Program OTP", "pv", 0x7FFF},
        {"ZUNMB206", "ZelCable: Set up for offline use", "se", 0xFFFF},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", "x", 0x3000},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", "x", 0x3FDF},
        {"ZUNMH477", "ZelCable: Program Parameters OTP", "x", 0x100},
        {"ZUNMH477", "ZelCable: Program Firmware & Parameters OTP", "pv", 0x3000},
        {"ZUNMH477", "ZelCable: Program Firmware & Parameters OTP", "pv", 0x3F7F},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.operation);
        CableSim sim;
        // Filled with 0x11, so any write into the buffer would show in the comparison with before.
        QByteArray mem(c.imageSize, 0x11);
        const QByteArray before = mem;
        CommRun run;
        runComm(run, sim.path(), mem, QLatin1String(c.button), QLatin1String(c.product), QLatin1String(c.operation));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.lastText(), kCommError);
        // Exactly one box, so the refusal is reported once and nothing else follows it.
        EXPECT_EQ(run.prompter.messages.size(), 1);
        // An empty command list shows the size check happens before even "vs" is sent.
        EXPECT_TRUE(sim.commands().isEmpty());
        EXPECT_EQ(mem, before);
    }
}

// simOptions are the switches handed to the simulator; kind is the expected box type, which in
// these rows is "critical" or "information".
struct FaultCase
{
    const char *name;
    QStringList simOptions;
    const char *product;
    const char *operation;
    const char *button;
    int imageSize;
    const char *kind;
    QString text;
};

TEST(ZelCableComm, EachFaultGivesItsMessageAndFails)
{
    const char *flash = "ZelCable: Program flash";
    const char *eeprom = "ZelCable: Program EEPROM .bin";
    const char *fwOtp = "ZelCable: Program Firmware OTP";
    // Options pair a switch with a command name or "command:code". Code 3 gives different texts
    // after bn than after le or st. Code 4 gives different texts to id and to st.
    const FaultCase cases[] = {
        {"silent cable", {QStringLiteral("--silent")}, "ZUNMB206", flash, "pv", 0x10000, "critical", kCommError},
        {"silent on bn", {QStringLiteral("--silent-on"), QStringLiteral("bn")}, "ZUNMB206", flash, "pv", 0x10000,
         "critical", kCommError},
        {"wrong echo", {QStringLiteral("--bad-echo"), QStringLiteral("sd")}, "ZUNMB206", flash, "pv", 0x10000,
         "critical", kCommError},
        {"wrong sum of the data sent", {QStringLiteral("--bad-sum"), QStringLiteral("su")}, "ZUNMB206", flash, "pv",
         0x10000, "critical", kCommError},
        {"wrong sum of the data read back", {QStringLiteral("--bad-sum"), QStringLiteral("vr")}, "ZUNMB206",
         "ZelCable: Upload/Checksum flash", "us", 0x10000, "critical", kCommError},
        {"unknown code", {QStringLiteral("--trailer-code"), QStringLiteral("su:9")}, "ZUNMB206", flash, "pv",
         0x10000, "critical", kCommError},
        {"code 3 after bn", {QStringLiteral("--trailer-code"), QStringLiteral("bn:3")}, "ZUNMB206", flash, "pv",
         0x10000, "critical", QStringLiteral("Programming failed.\nData verification error.")},
        {"code 3 after le", {QStringLiteral("--trailer-code"), QStringLiteral("le:3")}, "ZUNMB602", eeprom, "pv",
         0x800, "critical", QStringLiteral("F300 EEPROM Verification failed.")},
        {"code 3 after st", {QStringLiteral("--trailer-code"), QStringLiteral("st:3")}, "ZUNMB602", eeprom, "x",
         0x800, "critical", QStringLiteral("F300 EEPROM Verification failed.")},
        {"code 4 to id", {QStringLiteral("--ack-code"), QStringLiteral("id:4")}, "ZUNMB206", flash, "pv", 0x10000,
         "critical", QStringLiteral("Product type check failed.\nVerify that target platform is connected and powered on.")},
        {"code 4 to st", {QStringLiteral("--ack-code"), QStringLiteral("st:4")}, "ZUNMB206", flash, "pv", 0x10000,
         "critical", QStringLiteral("Bad product type.\nChip ID does not match selected product.")},
        {"unknown chip ID", {QStringLiteral("--chip-id"), QStringLiteral("0x05")}, "ZUNMB206", flash, "pv", 0x10000,
         "critical", QStringLiteral("Bad product type.\nChip ID 0x 5 does not match selected product.")},
        {"chip of another family", {QStringLiteral("--chip-id"), QStringLiteral("0x03")}, "ZUNMH206",
         "ZelCable: Program OTP", "pv", 0x8000, "critical",
         QStringLiteral("Bad product type.\nChip ID 0x03 (ZUNMH6xx) does not match selected product.")},
        {"cable too old for ZUNMB236", {QStringLiteral("--cable-version"), QStringLiteral("V2.3")}, "ZUNMB236", flash,
         "pv", 0x10000, "information", QStringLiteral("Current ZelCable doesn't support this type IC.")},
        {"cable without vs and ZUNMB236", {QStringLiteral("--no-vs")}, "ZUNMB236", flash, "pv", 0x10000,
         "information", QStringLiteral("Current ZelCable doesn't support this type IC.")},
        {"version 2.4 and ZUNMH477", {QStringLiteral("--cable-version"), QStringLiteral("V2.4")}, "ZUNMH477", fwOtp,
         "pv", 0x3000, "information", QStringLiteral("Current ZelCable doesn't support this ZUNMH477 IC.")},
        {"programmed OTP", {QStringLiteral("--otp-programmed")}, "ZUNMH477", fwOtp, "pv", 0x3000, "critical",
         QStringLiteral("Sorry, OTP had been programmed.")},
        {"parameter area full", {QStringLiteral("--param-blocks"), QStringLiteral("31")}, "ZUNMH477",
         "ZelCable: Program Parameters OTP", "pv", 0x100, "critical",
         QStringLiteral("Sorry, Motor parametars Space is Full.")},
        {"parameter area too small", {QStringLiteral("--param-blocks"), QStringLiteral("30")}, "ZUNMH477",
         "ZelCable: Program Parameters OTP", "pv", 0x100, "critical",
         QStringLiteral("Sorry, Motor Parametars Space is Not Enough.")},
        {"parameter area one block short", {QStringLiteral("--param-blocks"), QStringLiteral("29")}, "ZUNMH477",
         "ZelCable: Program Parameters OTP", "pv", 0x180, "critical",
         QStringLiteral("Sorry, Motor Parametars Space is Not Enough.")},
        {"stored type of another family", {QStringLiteral("--stored-type"), QStringLiteral("B602")}, "ZUNMB206",
         "ZelCable: Set up for offline use", "re", 0x10000, "critical",
         QStringLiteral("Bad product type.\nStored product type \"B602\" does not match selected product.")},
    };
    int seed = 7;
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        // One simulator per row with no directory, so each row starts on a fresh chip shaped only
        // by its options.
        CableSim sim(c.simOptions);
        QByteArray mem = patternImage(c.imageSize, quint32(seed++));
        CommRun run;
        runComm(run, sim.path(), mem, QLatin1String(c.button), QLatin1String(c.product), QLatin1String(c.operation));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.lastKind(), QLatin1String(c.kind));
        EXPECT_EQ(run.lastText(), c.text);
        // Even where the fault comes late in the sequence, only the failure box appears, not a
        // success followed by an error.
        EXPECT_EQ(run.prompter.messages.size(), 1);
        EXPECT_FALSE(run.saidSuccess());
        // A refusal comes before any data reaches the cable.
        if (run.lastKind() == QLatin1String("information")) {
            // Rows that end in an "information" box are refused right after "vs", before any type
            // or data is sent.
            EXPECT_EQ(sim.commands(), QStringList{QStringLiteral("vs")});
        }
        // Rows whose text starts with "Sorry" are refused by a check that comes before "sd", so no
        // image bytes went out.
        if (c.text.startsWith(QLatin1String("Sorry"))) {
            EXPECT_FALSE(sim.commands().contains(QStringLiteral("sd")));
        }
        // Data the cable did not receive intact is never programmed.
        if (c.simOptions.contains(QStringLiteral("su"))) {
            EXPECT_FALSE(sim.commands().contains(QStringLiteral("bn")));
        }
    }
}

TEST(ZelCableComm, MismatchesFoundByTheChip)
{
    QTemporaryDir dir;
    // The first block below programs this pattern; the next two use a second pattern against that
    // stored chip.
    const QByteArray first = patternImage(0x8000, 1);
    QByteArray other = patternImage(0x8000, 2);
    {
        CableSim sim({}, dir.path());
        QByteArray mem = first;
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH206"),
                QStringLiteral("ZelCable: Program OTP"));
        ASSERT_TRUE(run.result);
    }
    {
        // Another image compared with the chip: the sum it expected is named.
        CableSim sim({}, dir.path());
        // Verifying a different image fails, and the box names sum8(other), the sum of the image
        // sent rather than of the chip.
        QByteArray mem = other;
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("x"), QStringLiteral("ZUNMH206"),
                QStringLiteral("ZelCable: Program OTP"));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.lastText(),
                  QStringLiteral("Verification failed.\nExpected checksum (sum of 8-bit values) 0x%1.")
                      .arg(hex4(sum8(other))));
    }
    {
        // OTP cells already programmed cannot take another image.
        CableSim sim({}, dir.path());
        // Programming the other image over the already programmed OTP is expected to fail with the
        // data-verification text.
        QByteArray mem = other;
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH206"),
                QStringLiteral("ZelCable: Program OTP"));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.lastText(), QStringLiteral("Programming failed.\nData verification error."));
    }
}

TEST(ZelCableComm, CableVersionsThatChangeTheSequence)
{
    const QByteArray image = patternImage(0x3000, 9);
    {
        // A cable without "vs" counts as version 0 and may program the small part.
        CableSim sim({QStringLiteral("--no-vs")});
        QByteArray mem = image;
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH477"),
                QStringLiteral("ZelCable: Program Firmware OTP"));
        EXPECT_TRUE(run.result);
        // Title expected when the cable gives no version reply.
        EXPECT_EQ(run.prompter.messages.last().title, QStringLiteral("ZelCable v0.1"));
        EXPECT_EQ(run.lastText(), programmed(sum8(image)));
    }
    {
        // Versions 1.2 to 2.4 get no mode word.
        CableSim sim({QStringLiteral("--cable-version"), QStringLiteral("V1.2")});
        QByteArray mem = image;
        CommRun run;
        runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH477"),
                QStringLiteral("ZelCable: Program Firmware OTP"));
        EXPECT_TRUE(run.result);
        // With V1.2 the run still succeeds, but "sr" is never sent, unlike the default sequence
        // checked in UnattendedRunPrintsItsLabels.
        EXPECT_FALSE(sim.commands().contains(QStringLiteral("sr")));
    }
}

// The chip's OTP as the simulator keeps it with `present` parameter blocks already in use.
QByteArray chipWithParameterBlocks(const QString &dir, int present)
{
    // A throwaway simulator seeds dir with present blocks and returns its OTP. It is destroyed on
    // return, leaving the stored chip for the next simulator over dir.
    CableSim prepare({QStringLiteral("--param-blocks"), QString::number(present)}, dir);
    return prepare.memory("otp");
}

struct ParameterCase
{
    int present;     // blocks already on the chip
    int newAt;       // where the two new blocks go
    // message is the usage line appended after the fixed success text.
    const char *message;
};

// Programs an image carrying two parameter blocks into the chip kept in dir, then compares
// the box's text and the chip's whole OTP.
void programTwoBlocks(const QString &dir, const QByteArray &image, const char *operation, const char *usage,
                      const QByteArray &expectedOtp)
{
    CableSim sim({}, dir);
    QByteArray mem = image;
    CommRun run;
    runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMH477"), QLatin1String(operation));
    EXPECT_TRUE(run.result);
    // Both callers program exactly two blocks, so the count line is fixed at 0x02.
    EXPECT_EQ(run.lastText(), QStringLiteral("Program and verify completed successfully.\n0x02 Blocks had been "
                                             "programed this time.\n") + QLatin1String(usage));
    // The whole OTP is compared, so a stray write anywhere in it fails the test.
    EXPECT_TRUE(sim.memory("otp") == expectedOtp) << "chip contents differ";
}

TEST(ZelCableComm, ParameterBlocksGoBelowTheUsedOnes)
{
    // Blocks fill downward from 0x3F80, 128 bytes each; 31 fit.
    const ParameterCase cases[] = {
        {0, 0x3E80, "0x02 Blocks are totally used. 0x1D Blocks left!"},
        {2, 0x3D80, "0x04 Blocks are totally used. 0x1B Blocks left!"},
        {29, 0x3000, "0x1F Blocks are totally used. 0x00 Blocks left!"},
    };
    // Worked positions use 0x80-byte blocks. With none used, two new blocks start at 0x3F80 -
    // 2*0x80 = 0x3E80. With 2 used, 0x3F80 - 4*0x80 = 0x3D80. With 29 used, 0x3F80 - 31*0x80 =
    // 0x3000, leaving 0x1F used and 0 left.
    for (const ParameterCase &c : cases) {
        SCOPED_TRACE(c.present);
        QTemporaryDir dir;
        QByteArray expected = chipWithParameterBlocks(dir.path(), c.present);
        // 0x100 bytes is two 0x80-byte blocks.
        const QByteArray blocks = patternImage(0x100, 11);
        expected.replace(c.newAt, 0x100, blocks);
        programTwoBlocks(dir.path(), blocks, "ZelCable: Program Parameters OTP", c.message, expected);
    }
}

TEST(ZelCableComm, FirmwareAndParametersTogether)
{
    // The image carries two blocks just under 0x3F80; on the chip they go below the used ones.
    const ParameterCase cases[] = {
        {0, 0x3E80, "0x02 Blocks are totally used. 0x1D Blocks left!"},
        {2, 0x3D80, "0x04 Blocks are totally used. 0x1B Blocks left!"},
    };
    for (const ParameterCase &c : cases) {
        SCOPED_TRACE(c.present);
        QTemporaryDir dir;
        QByteArray expected = chipWithParameterBlocks(dir.path(), c.present);
        // Image layout: firmware in bytes 0 to 0x2FFE, the block count at 0x2FFF, 0xFF filler from
        // 0x3000 to 0x3E7F, and two blocks in 0x3E80 to 0x3F7F.
        QByteArray image = patternImage(0x3F80, 12);
        for (int a = 0x3000; a < 0x3E80; ++a)
            image[a] = char(0xFF);
        // Block count the image carries, matching the two blocks at 0x3E80.
        image[0x2FFF] = char(2);
        expected.replace(0, 0x2FFF, image.left(0x2FFF));  // the block count itself is not burnt
        // The blocks move from their image offset 0x3E80 to newAt, so with 2 blocks present they
        // land at 0x3D80.
        expected.replace(c.newAt, 0x100, image.mid(0x3E80, 0x100));
        programTwoBlocks(dir.path(), image, "ZelCable: Program Firmware & Parameters OTP", c.message, expected);
    }
}

TEST(ZelCableComm, UnattendedRunPrintsItsLabels)
{
    CableSim sim;
    QByteArray mem = patternImage(0x10000, 3);
    CommRun run;
    runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
            QStringLiteral("ZelCable: Program flash"));
    EXPECT_TRUE(run.result);
    // The three progress labels, in order, for a default program-and-verify run.
    EXPECT_EQ(run.prompter.progressTexts,
              (QStringList{QStringLiteral("Connecting to ZelCable..."), QStringLiteral("Sending data to ZelCable..."),
                           QStringLiteral("Programming device...")}));
    // The full command order of that run, from version query to programming.
    EXPECT_EQ(sim.commands(), (QStringList{QStringLiteral("vs"), QStringLiteral("st"), QStringLiteral("id"),
                                           QStringLiteral("sr"), QStringLiteral("sd"), QStringLiteral("su"),
                                           QStringLiteral("bn")}));
}

TEST(ZelCableComm, MissingPortFailsWithoutProgress)
{
    QByteArray mem(16, 0);
    CommRun run;
    runComm(run, QStringLiteral("ttyNoSuchCable"), mem, QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
            QStringLiteral("ZelCable: Program flash"));
    EXPECT_FALSE(run.result);
    // The open fails for a port name that does not exist, and no progress label is expected before
    // that failure.
    EXPECT_EQ(run.lastText(), QStringLiteral("Open ttyNoSuchCable failed. No such port."));
    EXPECT_TRUE(run.prompter.progressTexts.isEmpty());
}

// The cable's own pauses and waits, unshortened.
TEST(ZelCableComm, RealTimingProgramAndVerify)
{
    CableSim sim;
    const QByteArray image = patternImage(0x1000, 77);
    QByteArray mem = image;
    CommRun run;
    // ZelCableTiming() is passed explicitly here; the other tests leave this argument out.
    runComm(run, sim.path(), mem, QStringLiteral("pv"), QStringLiteral("ZUNMB602"),
            QStringLiteral("ZelCable: Program EEPROM .bin"), ZelCableTiming());
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.lastText(), programmed(sum8(image)));
}

// Concatenates commands the given number of times. repeated("sa rn ", 32) gives 64 commands with a
// trailing space, so otpBlank joins straight onto the next command in the strings below.
QString repeated(const char *commands, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += QLatin1String(commands);
    return out;
}

struct SequenceCase
{
    const char *product;
    const char *operation;
    const char *button;
    int imageSize;
    // Single spaces only; trimmed() drops any trailing space before the comparison.
    QString expected; // the commands the cable receives, in order
};

// What each family and action code sends, as the simulator received it. Runs of one
// family share a chip, so a verify follows its program and a read-back follows a store.
TEST(ZelCableComm, CommandSequenceOfEveryFamilyAndAction)
{
    const QString otpBlank = repeated("sa rn ", 32);
    // Each inner vector is one family sharing one directory, so its rows depend on those before
    // them.
    const std::vector<std::vector<SequenceCase>> families = {
        {{"ZUNMB206", "ZelCable: Program flash", "pv", 0x10000, "vs st id sr sd su bn"},
         {"ZUNMB206", "ZelCable: Program flash", "x", 0x10000, "vs st id sr sd su vr"},
         {"ZUNMB206", "ZelCable: Upload/Checksum flash", "us", 0x10000, "vs st id sr lc vr rd"},
         {"ZUNMB206", "ZelCable: Upload/Checksum flash", "ck", 0x10000, "vs st id sr rd"},
         {"ZUNMB206", "ZelCable: Set up for offline use", "se", 0x10000, "vs st sd su sv"},
         {"ZUNMB206", "ZelCable: Set up for offline use", "re", 0x10000, "vs lm md sr ld gt"}},
        {{"ZUNMH206", "ZelCable: Program OTP", "pv", 0x8000, "vs st id sr sd su bn"},
         {"ZUNMH206", "ZelCable: Program OTP", "x", 0x8000, "vs st id sr sd su vr"},
         {"ZUNMH206", "ZelCable: Upload/Checksum OTP", "us", 0x8000, "vs st id sr lc vr rd"},
         {"ZUNMH206", "ZelCable: Upload/Checksum OTP", "ck", 0x8000, "vs st id sr rd"}},
        {{"ZUNMB602", "ZelCable: Program EEPROM .bin", "pv", 0x1000, "vs st sn sd sv se le"},
         {"ZUNMB602", "ZelCable: Program EEPROM .bin", "x", 0x1000, "vs st sn sd sv le"},
         {"ZUNMB602", "ZelCable: EEPROM .bin for offline use", "se", 0x1000, "vs st sn sd su sv"},
         {"ZUNMB602", "ZelCable: EEPROM .bin for offline use", "re", 0x10000, "vs lm md sr nm ld gt"}},
        {{"ZUNMH477", "ZelCable: Program SRAM", "pv", 0x3000, "vs st id sr sd su bn"}},
        {{"ZUNMH477", "ZelCable: Program Firmware OTP", "pv", 0x3000,
          "vs st id sn " + otpBlank + "st id sr sd su bn"},
         {"ZUNMH477", "ZelCable: Program Firmware OTP", "x", 0x3000, "vs st id sr sd su vr"},
         {"ZUNMH477", "ZelCable: Upload OTP", "us", 0x4000, "vs st id sr sa sn lc vr rd"}},
        {{"ZUNMH477", "ZelCable: Program Parameters OTP", "pv", 0x100, "vs st id sr sn sa rn sa sn sd su bn"}},
        {{"ZUNMH477", "ZelCable: Program Firmware & Parameters OTP", "pv", 0x4000,
          "vs st id sr sn " + otpBlank + "sa rn sa sn sd su bn"}},
        {{"ZUNMB933", "ZelCable: Program OTP with Motor1", "pv", 0x4000,
          "vs st id sr sn " + otpBlank + "sa sn sd su bn"},
         {"ZUNMB933", "ZelCable: Program OTP with Motor1", "x", 0x4000, "vs st id sr sa sn sd su vr"}},
    };
    int seed = 100;
    for (const auto &family : families) {
        QTemporaryDir dir;
        // Sized by the family's first row; later rows take a prefix of it or a larger buffer.
        const QByteArray image = patternImage(family.front().imageSize, quint32(seed++));
        for (const SequenceCase &c : family) {
            SCOPED_TRACE(std::string(c.product) + " " + c.operation + " " + c.button);
            CableSim sim({}, dir.path());
            QByteArray mem = image.left(c.imageSize);
            // resize only grows the buffer when a row asks for more than the family image, as the
            // ZUNMB602 "re" row does with 0x10000 after a 0x1000 image.
            mem.resize(c.imageSize);
            if (QLatin1String(c.operation).contains(QLatin1String("Firmware & Parameters")))
                mem[0x2FFF] = 1; // the parameter blocks the image carries
            CommRun run;
            runComm(run, sim.path(), mem, QLatin1String(c.button), QLatin1String(c.product),
                    QLatin1String(c.operation));
            // Compared as std::string so that gtest prints both sequences on a mismatch.
            EXPECT_EQ(sim.commands().join(QLatin1Char(' ')).toStdString(), c.expected.trimmed().toStdString());
        }
    }
}

} // namespace
