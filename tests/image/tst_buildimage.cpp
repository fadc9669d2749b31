/*
 * Runs buildImage end to end for each product family and operation. Each test makes a Build, fills
 * in its input files and any extra choices or state, and calls run last. The resulting outMem is
 * then compared byte for byte with an image assembled here with put and putReversed. Checksums,
 * messages and error codes are checked against values worked out independently of the product
 * code.
 */
#include "imagebuilder.h"
#include "imagetestsupport.h"

using namespace imagetest;
using namespace VaroImage;

namespace {

// Only the second and third lines reach the info structure, which is why info() passes them as
// line1 and line2.
const QByteArray description = "Pemtrox engine\nFan controller v2\nRev B\n";
const quint16 word4 = 0x0102, word5 = 0x0304;

// Holds everything one buildImage call reads and writes; the files written into the temporary
// directory last as long as the Build.
struct Build
{
    QTemporaryDir dir;
    ImageState state;
    BuildChoices choices;
    BuildMessages messages;

    // The info address starts as setGeometry's default for the product, and infoStructure and
    // motor2 start on, so tests only set what differs.
    Build(const QString &product, const QString &operation)
    {
        choices.product = product;
        choices.operation = operation;
        choices.infoAddressText = setGeometry(product, state);
        choices.infoStructure = true;
        choices.motor2 = true;
    }
    void hex(const QByteArray &program, quint32 at = 0)
    {
        choices.hexPath = writeFile(dir, "program.hex", hexFile(at, program));
    }
    // Uses word4, word5, description and the standard table, so the structure made from this file
    // equals info(load, length).
    void motor1(const QByteArray &program, quint16 load)
    {
        choices.binPath = writeFile(dir, "motor1.bin", engineBin(load, word4, word5, description, standardTable(), program));
    }
    // Load 0x0040 differs from the Motor1 loads used here, which lets a test see which engine file
    // was read last.
    void motor2(const QByteArray &program)
    {
        choices.fanBinPath = writeFile(dir, "motor2.bin", engineBin(0x0040, 9, 9, "a\nb\nc", standardTable(), program));
    }
    bool run(const QString &button = "x") { return buildImage(button, choices, state, messages); }
};

// The 76 bytes are 8 of tag, 1 + 33 and 1 + 9 for the two lines, 8 for the words, and the 16 table
// bytes swapped in pairs.
QByteArray info(quint16 load, int length)
{
    return expectedInfo(load, word4, word5, "Fan controller v2", "Rev B", standardTable(), length);
}

void put(QByteArray &d, int at, const QByteArray &v) { d.replace(at, v.size(), v); }

// Writes v backwards, v[0] at top and v[1] at top - 1; 2000 bytes with top 0xFBFE cover 0xF42F to
// 0xFBFE.
void putReversed(QByteArray &d, int top, const QByteArray &v)
{
    for (int i = 0; i < v.size(); ++i)
        d[top - i] = v[i];
}

} // namespace

// The expected image is 0x10000 bytes of 0xFF with the program at 0, Motor1 reversed below 0xFBFE
// and the structure at the default 0x4FA0. With protect set, the last two bytes are zero.
TEST(BuildImage, ZunmB2FlashImage)
{
    Build b("ZUNMB206", "Generate flash .bin Image");
    const QByteArray program = pattern(0x3000, 1), engine = pattern(2000, 2);
    b.hex(program);
    b.motor1(engine, 0x0000);
    b.choices.protect = true;
    ASSERT_TRUE(b.run());
    EXPECT_TRUE(b.messages.isEmpty());
    QByteArray expected(0x10000, char(0xFF));
    put(expected, 0, program);
    putReversed(expected, 0xFBFE, engine);
    put(expected, 0x4FA0, info(0, 2000));
    expected[0xFFFE] = expected[0xFFFF] = '\0';
    EXPECT_EQ(b.state.outMem, expected);
    EXPECT_EQ(b.state.imageChecksum, byteSum(expected));
}

// With fillType 1 the expected fill is zero. Motor1 goes forward at its own load 0xE400 instead of
// reversed at the top, and only the last byte is 0xFF.
TEST(BuildImage, ZunmH6OtpImage)
{
    Build b("ZUNMH628", "Generate OTP ROM .bin Image");
    const QByteArray program = pattern(0x8000, 3), engine = pattern(0x1000, 4);
    b.hex(program);
    b.motor1(engine, 0xE400);
    b.state.fillType = 1;
    ASSERT_TRUE(b.run());
    QByteArray expected(0x10000, '\0');
    put(expected, 0, program);
    put(expected, 0xE400, engine);
    put(expected, 0xBFA0, info(0xE400, 0x1000));
    expected[0xFFFF] = char(0xFF);
    EXPECT_EQ(b.state.outMem, expected);
}

// codeLimit is expected to be 0x8000 - 17 - 1000 = 0x7C07, the same arithmetic the engine tests
// use for ZUNMH238.
TEST(BuildImage, ZunmH2OtpImageAndItsReservedBytes)
{
    Build b("ZUNMH238", "ZelCable: Program OTP");
    const QByteArray engine = pattern(1000, 5);
    const QByteArray program = pattern(0x4000, 6);
    b.hex(program);
    b.motor1(engine, 0x0000);
    b.choices.infoAddressText = "0x7BB0";
    ASSERT_TRUE(b.run("pv"));
    QByteArray expected(0x8000, char(0xFF));
    put(expected, 0, program);
    putReversed(expected, 0x7FFE, engine);
    put(expected, 0x7BB0, info(0, 1000));
    EXPECT_EQ(b.state.outMem, expected);
    EXPECT_EQ(b.state.codeLimit, 0x7C07u);
}

// The 0x4FA0-byte program ends just below the structure. Motor2 goes forward at 0xAA00, the
// pgmMaxSize setGeometry sets for ZUNMB9, and with chksumType 0 the expected checksum is the word
// sum.
TEST(BuildImage, ZunmB9FlashWithMotor2)
{
    Build b("ZUNMB933", "Generate flash .bin with Motor1 Image");
    const QByteArray program = pattern(0x4FA0, 7), engine = pattern(4000, 8), fan = pattern(3000, 9);
    b.hex(program);
    b.motor1(engine, 0x0010);
    b.motor2(fan);
    b.state.chksumType = 0;
    ASSERT_TRUE(b.run());
    QByteArray expected(0x10000, char(0xFF));
    put(expected, 0, program);
    put(expected, 0xAA00, fan);
    putReversed(expected, 0xFBFE, engine);
    put(expected, 0x4FA0, info(0x0010, 4000));
    EXPECT_EQ(b.state.outMem, expected);
    EXPECT_EQ(b.state.imageChecksum, wordSum(expected));
    EXPECT_EQ(b.state.varoLoadAddr, 0x0040);  // Motor2 was read last
}

// Both OTP layouts succeed although the HEX file does not exist. Motor1 fills exactly to 0x1740 +
// 10302 = 0x3F7E, where its byte sum is stored low byte first. The sum at 0x3FDE covers the 94
// bytes from 0x3F80, including the 0xFF fill after the 76-byte structure, and it is also the
// reported checksum.
TEST(BuildImage, ZunmB9OtpModesNeedNo8051File)
{
    const QByteArray engine = pattern(10302, 10), fan = pattern(5952, 11);
    {
        Build b("ZUNMB933", "ZelCable: Program OTP with Motor1");
        b.choices.hexPath = b.dir.filePath("never-made.hex");
        b.choices.infoStructure = false;
        b.motor1(engine, 0x0000);
        b.motor2(fan);
        ASSERT_TRUE(b.run("pv"));
        EXPECT_TRUE(b.messages.isEmpty());
        EXPECT_TRUE(b.state.infoBoxChecked);
        QByteArray expected(0x3FE0, char(0xFF));
        put(expected, 0, fan);
        put(expected, 0x1740, engine);
        const quint16 motorSum = byteSum(expected.mid(0x1740, 0x3F7E - 0x1740));
        expected[0x3F7E] = char(motorSum & 0xFF);
        expected[0x3F7F] = char(motorSum >> 8);
        put(expected, 0x3F80, info(0, 10302));
        int infoSum = 0;
        for (int i = 0x3F80; i <= 0x3FDD; ++i)
            infoSum += quint8(expected[i]);
        expected[0x3FDE] = char(infoSum & 0xFF);
        expected[0x3FDF] = char((infoSum >> 8) & 0xFF);
        EXPECT_EQ(b.state.outMem, expected);
        EXPECT_EQ(b.state.imageChecksum, quint32(infoSum & 0xFFFF));
    }
    {
        // Without Motor1 the image is 0xFFFE bytes and holds only Motor2, at 8704 bytes the
        // largest this layout takes.
        Build b("ZUNMB933", "ZelCable: Program OTP without Motor1");
        b.choices.hexPath = b.dir.filePath("never-made.hex");
        b.choices.binPath = b.dir.filePath("never-made.bin");
        const QByteArray bigFan = pattern(8704, 12);
        b.motor2(bigFan);
        ASSERT_TRUE(b.run("pv"));
        QByteArray expected(0xFFFE, char(0xFF));
        put(expected, 0, bigFan);
        EXPECT_EQ(b.state.outMem, expected);
    }
}

// 0x13FE0 bytes are the 0x10000-byte flash part followed by the 0x3FE0-byte OTP layout, so Motor2,
// Motor1 and the structure sit 0x10000 above their OTP offsets. The leftover infoAddr 0 overlaps a
// program at 0, yet no conflict may be reported.
TEST(BuildImage, FlashPlusOtpKeepsProgramsAtAddressZeroDespiteAnOldInfoAddress)
{
    Build b("ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP");
    b.state.infoAddr = 0;  // left by an earlier run
    b.state.infoSize = 76;
    const QByteArray program = pattern(0x200, 13), engine = pattern(500, 14), fan = pattern(600, 15);
    b.hex(program);
    b.motor1(engine, 0);
    b.motor2(fan);
    ASSERT_TRUE(b.run());
    EXPECT_TRUE(b.messages.isEmpty());
    ASSERT_EQ(b.state.outMem.size(), 0x13FE0);
    EXPECT_EQ(b.state.outMem.left(0x200), program);
    EXPECT_EQ(b.state.outMem.mid(0x10000, 600), fan);
    EXPECT_EQ(b.state.outMem.mid(0x11740, 500), engine);
    EXPECT_EQ(b.state.outMem.mid(0x13F80, 76), info(0, 500));
}

// The output is a 4-byte header whose first two bytes are the total length, low byte first. It is
// followed by 257-byte records, each a page byte and 256 zero-padded data bytes, and then a
// closing word. That gives 4 + 5 x 257 + 2 = 1291 bytes, and 0x5FA0 becomes page 0x5F with 0xA0
// zeros ahead of the structure.
TEST(BuildImage, ZunmB6EepromImage)
{
    Build b("ZUNMB602", "Generate EEPROM .bin Image");
    const QByteArray program = pattern(0x150, 16), engine = pattern(0x120, 17);
    b.hex(program);
    b.motor1(engine, 0xE200);
    b.choices.infoAddressText = "0x5FA0";
    ASSERT_TRUE(b.run());
    QByteArray expected = bytes({0, 0, 4, 0});
    expected += char(0) + program.left(256);
    expected += char(1) + program.mid(256) + QByteArray(512 - program.size(), '\0');
    expected += char(0xE2) + engine.left(256);
    expected += char(0xE3) + engine.mid(256) + QByteArray(512 - engine.size(), '\0');
    expected += char(0x5F) + QByteArray(0xA0, '\0') + info(0xE200, 0x120) + QByteArray(0x60 - 76, '\0');
    const int length = expected.size() + 2;
    expected[0] = char(length & 0xFF);
    expected[1] = char(length >> 8);
    int sum = 0;
    // The loop stops two bytes short, but those are zero padding of the info record, so the stored
    // word is the negated sum of every data byte.
    for (int i = 0; i < expected.size() - 2; ++i)
        sum += quint8(expected[i]);
    const quint16 check = quint16(-sum);
    expected += char(check & 0xFF);
    expected += char(check >> 8);
    EXPECT_EQ(b.state.outMem, expected);
}

// The text file passed as hexPath holds the parameters. The block at 0x3F00 is 64 little-endian
// words: 0x10, 0x20, 61 words of 0xFFFF, and a last word that makes all 64 sum to zero modulo
// 65536.
TEST(BuildImage, Zunmh477FirmwareAndParameters)
{
    Build b("ZUNMH477", "Generate OTP ROM .bin Image");
    const QByteArray firmware = pattern(0x2000, 18);
    b.motor1(firmware, 0);
    b.choices.hexPath = writeFile(b.dir, "params.txt", "MOTOR1_PARAMS\nMOTOR1_REGS\n0x10\n0x20\n");
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.state.memSize, 0x3F80u);
    QByteArray block;
    for (int i = 0; i < 63; ++i) {
        const int v = i == 0 ? 0x10 : i == 1 ? 0x20 : 0xFFFF;
        block += char(v & 0xFF);
        block += char(v >> 8);
    }
    const quint16 check = quint16(-(0x30 + 61 * 0xFFFF));
    block += char(check & 0xFF);
    block += char(check >> 8);
    QByteArray expected(0x3F80, char(0xFF));
    put(expected, 0, firmware);
    put(expected, 0x3F00, block);
    put(expected, 0x2FF0, bytes({0, 0, 0x02, 0x20, 0x00, 0x3F, 0x80, 0x00}));
    EXPECT_EQ(b.state.outMem, expected);
}

// Only the 128-byte parameter block is produced, and the bin file never needs to exist.
TEST(BuildImage, Zunmh477ParametersOnly)
{
    Build b("ZUNMH477", "ZelCable: Program Parameters OTP");
    b.choices.binPath = b.dir.filePath("unused.bin");
    b.choices.hexPath = writeFile(b.dir, "params.txt", "MOTOR1_PARAMS\nMOTOR1_REGS\n1\n");
    ASSERT_TRUE(b.run("pv"));
    EXPECT_EQ(b.state.memSize, 0xF80u);
    EXPECT_EQ(b.state.varoMaxSize, 0xF7Fu);
    EXPECT_EQ(b.state.outMem.size(), 128);
}

// The missing Motor1 file and a 9000-byte Motor2 over the 8704 limit each add a message, in that
// order. errorCode keeps 4 from the later step rather than 12, the 8051 step is skipped, and
// outMem keeps its earlier content.
TEST(BuildImage, EveryFailingStepShowsItsMessageAndNothingIsBuilt)
{
    Build b("ZUNMB933", "ZelCable: Program flash");
    b.choices.binPath = b.dir.filePath("missing.bin");
    b.motor2(pattern(9000, 19));
    b.hex(pattern(0x100, 20));
    b.state.outMem = bytes({7});
    EXPECT_FALSE(b.run("pv"));
    EXPECT_EQ(b.state.errorCode, 4);
    ASSERT_EQ(b.messages.size(), 2);
    EXPECT_EQ(b.messages.at(0).title, "File missing");
    EXPECT_EQ(b.messages.at(1), (BuildMessage{"Fan Varo Program Size", "The Fan Varo program is too large."}));
    EXPECT_TRUE(b.state.mem8051.isEmpty());  // the 8051 step did not run
    EXPECT_EQ(b.state.outMem, bytes({7}));
}

// The parameter step still runs after the firmware file is found missing, so errorCode is 13 from
// the later format error.
TEST(BuildImage, Zunmh477FirmwareFailureStillReadsTheParameters)
{
    Build b("ZUNMH477", "ZelCable: Program Firmware & Parameters OTP");
    b.choices.binPath = b.dir.filePath("missing.bin");
    b.choices.hexPath = writeFile(b.dir, "params.txt", "no blocks\n");
    EXPECT_FALSE(b.run("pv"));
    EXPECT_EQ(b.state.errorCode, 13);
    ASSERT_EQ(b.messages.size(), 2);
    EXPECT_EQ(b.messages.at(0).title, "File missing");
    EXPECT_EQ(b.messages.at(1).title, "File format");
}

// The first case must fail with error 6 because the program reaches past 0x4FA0. In the second
// case an earlier run left a placed structure at 0x4FA0, but this operation reads no engine file,
// so the same program is accepted whole.
TEST(BuildImage, ProgramIsKeptOffTheInfoStructureOnlyWhereThisRunPlacedIt)
{
    const QByteArray program = pattern(0x6000, 21);  // covers 0x4FA0
    {
        Build b("ZUNMB206", "Generate flash .bin Image");
        b.hex(program);
        b.motor1(pattern(100, 22), 0);
        EXPECT_FALSE(b.run());
        EXPECT_EQ(b.state.errorCode, 6);
        ASSERT_EQ(b.messages.size(), 1);
        EXPECT_EQ(b.messages.at(0), (BuildMessage{"Invalid Varo Info Address",
                                                  "The specified Varo Info address conflicts with the 8051 program.\n"}));
    }
    {
        // No engine step, no structure: an earlier run's address does not matter.
        Build b("ZUNMB933", "ZelCable: Program flash without Motor1 & Motor2");
        b.state.infoAddr = 0x4FA0;
        b.state.infoSize = 76;
        b.state.infoPlaced = true;
        b.hex(program);
        EXPECT_TRUE(b.run("pv"));
        EXPECT_TRUE(b.messages.isEmpty());
        EXPECT_EQ(b.state.outMem.left(0x6000), program);
    }
}
