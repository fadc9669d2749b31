/*
 * Tests the checksum helpers and generateOutputMem, which lays mem8051, varoMem, fanMem, infoMem
 * and paraMem into state.outMem for the chosen product and operation and sets state.imageChecksum.
 * The Layout fixture takes product geometry from setGeometry, and each test then sets the state
 * buffers directly instead of reading files. Expected images are built by hand with the local put
 * helpers and compared byte by byte.
 */
#include "checksum.h"
#include "imagetestsupport.h"
#include "outputlayout.h"

using namespace imagetest;
using namespace VaroImage;

namespace {

// Holds one layout's inputs; run passes the button string through and returns the image it
// produced.
struct Layout
{
    ImageState state;
    BuildChoices choices;

    Layout(const QString &product, const QString &operation)
    {
        choices.product = product;
        choices.operation = operation;
        choices.infoAddressText = setGeometry(product, state);
    }
    QByteArray run(const QString &button = "x")
    {
        generateOutputMem(button, choices, state);
        return state.outMem;
    }
};

// A plain byte sum over the inclusive range from..to, truncated to 16 bits; for example, 0xFF and
// 0x02 give 0x0101.
quint16 sum8(const QByteArray &d, int from, int to)
{
    int s = 0;
    for (int i = from; i <= to; ++i)
        s += quint8(d[i]);
    return quint16(s);
}

// Stores a 16-bit value little-endian: 0x1234 puts 0x34 at at and 0x12 at at + 1.
void putWord(QByteArray &d, int at, quint16 v)
{
    d[at] = char(v & 0xFF);
    d[at + 1] = char(v >> 8);
}

// Overwrites bytes in place; d must already cover at..at + v.size() - 1, because this helper does
// not grow it.
void put(QByteArray &d, int at, const QByteArray &v)
{
    for (int i = 0; i < v.size(); ++i)
        d[at + i] = v[i];
}

// First byte at top, the rest downward.
void putReversed(QByteArray &d, int top, const QByteArray &v)
{
    for (int i = 0; i < v.size(); ++i)
        d[top - i] = v[i];
}

// Sizes must match before any byte comparison; after that, only the first differing byte is
// reported, to keep the output short.
void expectSameImage(const QByteArray &actual, const QByteArray &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "first difference at 0x" << std::hex << i << ": 0x" << int(quint8(actual[i]))
                          << " instead of 0x" << int(quint8(expected[i]));
            return;
        }
}

} // namespace

TEST(Checksum, BothModesWrapAt16Bits)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        quint16 sum8, sum16;
    };
    // checksum8 sums bytes, and checksum16 sums little-endian words, with an odd last byte taken
    // as a low byte. For example, {1,2,3} gives 6 and 0x0201 + 0x0003 = 0x0204. For 64 KB of 0xFF,
    // 0x10000 * 0xFF is 0xFF0000, which wraps to 0, and 0x8000 * 0xFFFF is 0x7FFF8000, which wraps
    // to 0x8000. Mode 1 selects the byte sum.
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0},
        {"odd length: last byte is a low byte", bytes({1, 2, 3}), 6, 0x0204},
        {"high bytes count as 0..255", bytes({0x80, 0xFF}), 0x17F, 0xFF80},
        {"64 KB of 0xFF", QByteArray(0x10000, char(0xFF)), 0, 0x8000},
        {"one short of 64 KB of 0xFF", QByteArray(0xFFFF, char(0xFF)), 0xFF01, 0x8100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checksum8(c.data), c.sum8);
        EXPECT_EQ(checksum16(c.data), c.sum16);
        EXPECT_EQ(imageChecksum(c.data, 1), c.sum8);
        EXPECT_EQ(imageChecksum(c.data, 0), c.sum16);
    }
}

TEST(GeneralLayout, ZunmH6EngineRegionAndZeroBands)
{
    for (quint32 fillType : {0u, 1u}) {
        SCOPED_TRACE(fillType);
        Layout l("ZUNMH602", "ZelCable: Program OTP");
        l.state.fillType = fillType;
        l.state.mem8051 = pattern(0x123, 3);
        l.state.varoMem = pattern(5632, 4);
        l.state.varoLoadAddr = 0xE200;
        l.state.infoMem = pattern(76, 5);
        l.choices.infoStructure = true;
        l.choices.protect = true;

        // fillType 0 fills with 0xFF and 1 with zeros, but the bands 0xE000..0xE1FF and
        // 0xF800..0xFFFF are zero either way. The 5632-byte engine at 0xE200 ends exactly at
        // 0xF7FF.
        const char fill = fillType ? '\0' : char(0xFF);
        QByteArray expected(0x10000, fill);
        for (int a = 0xE000; a < 0xE200; ++a)
            expected[a] = '\0';
        for (int a = 0xF800; a < 0x10000; ++a)
            expected[a] = '\0';
        put(expected, 0, l.state.mem8051);
        put(expected, 0xE200, l.state.varoMem);
        put(expected, 0x5FA0, l.state.infoMem);
        // With protect set, the top byte is zero, and the checksum is the byte sum of the whole
        // image.
        expected[0xFFFF] = '\0';
        expectSameImage(l.run("pv"), expected);
        EXPECT_EQ(l.state.imageChecksum, byteSum(expected));
    }
}

TEST(GeneralLayout, ZunmB2FlashEngineBelowTheTopPage)
{
    struct Case
    {
        const char *operation;
        const char *button;
    };
    // The offline set-up places Motor1 as the flash operations do, although its text lacks "flash".
    for (const Case &c : std::vector<Case>{{"ZelCable: Program flash", "pv"}, {"ZelCable: Set up for offline use", "se"},
                                          {"Generate flash .bin Image", "x"}}) {
        SCOPED_TRACE(c.operation);
        Layout l("ZUNMB206", c.operation);
        l.state.mem8051 = pattern(0x4000, 6);
        l.state.varoMem = pattern(1000, 7);
        // For 1000 bytes stored downward from 0xFBFE, 0xF817 is the lowest engine address. No
        // protection bytes are written, because protect is left unset.
        l.state.codeLimit = 0xF817;
        l.state.infoMem = pattern(76, 8);
        l.choices.infoStructure = true;

        QByteArray expected(0x10000, char(0xFF));
        put(expected, 0, l.state.mem8051);
        putReversed(expected, 0xFBFE, l.state.varoMem);
        put(expected, 0x4FA0, l.state.infoMem);
        const QByteArray image = l.run(c.button);
        expectSameImage(image, expected);
        EXPECT_EQ(image[0xF817], l.state.varoMem[999]);
        EXPECT_EQ(image[0xFBFE], l.state.varoMem[0]);
    }
}

TEST(GeneralLayout, ZunmH2EngineBelowTheProtectionByte)
{
    struct Case
    {
        const char *product;
        quint32 codeLimit;
    };
    // The engine grows down from 0x7FFE, leaving 0x7FFF as fill. The two products are given
    // different codeLimits.
    for (const Case &c : std::vector<Case>{{"ZUNMH206", 0x7C17}, {"ZUNMH238", 0x7C07}}) {
        SCOPED_TRACE(c.product);
        Layout l(c.product, "FS2 JTAG: Program OTP");
        l.state.mem8051 = pattern(0x7C07, 9);
        l.state.varoMem = pattern(1000, 10);
        l.state.codeLimit = c.codeLimit;
        QByteArray expected(0x8000, char(0xFF));
        put(expected, 0, l.state.mem8051);
        putReversed(expected, 0x7FFE, l.state.varoMem);
        const QByteArray image = l.run("p");
        expectSameImage(image, expected);
        EXPECT_EQ(quint8(image[0x7FFF]), 0xFF);
    }
    // 16 bytes stay fill on ZUNMH238.
    Layout l("ZUNMH238", "ZelCable: Program OTP");
    l.state.mem8051 = pattern(0x100, 9);
    l.state.varoMem = pattern(1000, 10);
    l.state.codeLimit = 0x7C07;
    // The 1000-byte engine ends at 0x7C17, so the 16 bytes from codeLimit 0x7C07 up to it keep the
    // fill value.
    EXPECT_EQ(l.run("pv").mid(0x7C07, 16), QByteArray(16, char(0xFF)));
}

TEST(GeneralLayout, WithoutMotorsTwoProtectionBytesNoStructure)
{
    for (int size : {0x100, 0xFFFE, 0xFFFF}) {
        SCOPED_TRACE(size);
        Layout l("ZUNMB933", "ZelCable: Program flash without Motor1 & Motor2");
        l.state.mem8051 = pattern(size, 11);
        l.state.varoMem = pattern(100, 12);
        l.state.infoMem = pattern(76, 13);
        l.choices.infoStructure = true;
        l.choices.protect = true;
        // Without motors, mem8051 is cut to 0xFFFE bytes and the last two bytes become zero. The
        // engine and the info structure are left out even though infoStructure is set, so sizes
        // 0xFFFE and 0xFFFF give the same image.
        QByteArray expected(0x10000, char(0xFF));
        put(expected, 0, l.state.mem8051.left(0xFFFE));
        expected[0xFFFE] = '\0';
        expected[0xFFFF] = '\0';
        expectSameImage(l.run("pv"), expected);
    }
}

TEST(GeneralLayout, ZunmB9FlashWithAndWithoutMotor2)
{
    for (bool motor2 : {false, true}) {
        SCOPED_TRACE(motor2);
        Layout l("ZUNMB933", "Generate flash .bin with Motor1 Image");
        l.choices.motor2 = motor2;
        l.state.mem8051 = pattern(0xA000, 14);
        l.state.varoMem = pattern(3000, 15);
        l.state.fanMem = pattern(8704, 16);
        l.state.codeLimit = 0xFBFF - 3000;
        l.state.chksumType = 0;
        QByteArray expected(0x10000, char(0xFF));
        put(expected, 0, l.state.mem8051);
        // The 8704-byte (0x2200) motor2 block at 0xAA00 ends at 0xCBFF, and it appears only when
        // motor2 is set. chksumType 0 selects the word sum.
        if (motor2)
            put(expected, 0xAA00, l.state.fanMem);
        putReversed(expected, 0xFBFE, l.state.varoMem);
        expectSameImage(l.run(), expected);
        EXPECT_EQ(l.state.imageChecksum, wordSum(expected));
    }
}

TEST(GeneralLayout, ZunmB9OtpWithoutMotor1IsMotor2Alone)
{
    Layout l("ZUNMB933", "ZelCable: Program OTP without Motor1");
    l.state.mem8051 = pattern(0x300, 17);
    l.state.fanMem = pattern(8000, 18);
    l.state.varoMem = pattern(100, 19);
    l.choices.infoStructure = true;
    // Only fanMem is laid out, in a 0xFFFE-byte image; the program, engine and info buffers are
    // all ignored.
    QByteArray expected(0xFFFE, char(0xFF));
    put(expected, 0, l.state.fanMem);
    expectSameImage(l.run("pv"), expected);
}

TEST(GeneralLayout, Zunmh477FirmwareFilledTo3F80)
{
    Layout l("ZUNMH477", "V2 ZelCable: Program SRAM");
    // memSize sets the image length to 0x3F80; the firmware goes at 0 and the rest stays 0xFF.
    l.state.memSize = 0x3F80;
    l.state.fillType = 1;  // the firmware image is always 0xFF-filled
    l.state.varoMem = pattern(0x2000, 20);
    QByteArray expected(0x3F80, char(0xFF));
    put(expected, 0, l.state.varoMem);
    expectSameImage(l.run("pv"), expected);
    EXPECT_EQ(l.state.imageChecksum, byteSum(expected));
}

TEST(ParameterLayouts, FirmwareAndParametersOtp)
{
    Layout l("ZUNMH477", "ZelCable: Program Firmware & Parameters OTP");
    l.state.varoMem = pattern(0x1000, 21);
    // The parameters go in 128-byte blocks stacked downward from 0x3F00. Of the 400 bytes, only
    // three whole blocks (384 bytes) are placed and the last 16 are dropped. The byte at 0x2FFF is
    // set, and the checksum stays 0.
    l.state.paraMem = pattern(400, 22);
    QByteArray expected(0x3F80, char(0xFF));
    put(expected, 0, l.state.varoMem);
    put(expected, 0x3F00, l.state.paraMem.mid(0, 128));
    put(expected, 0x3E80, l.state.paraMem.mid(128, 128));
    put(expected, 0x3E00, l.state.paraMem.mid(256, 128));
    expected[0x2FFF] = 3;
    expectSameImage(l.run("pv"), expected);
    EXPECT_EQ(l.state.imageChecksum, 0u);
}

TEST(ParameterLayouts, GeneratedOtpWithItsDirectory)
{
    Layout l("ZUNMH477", "Generate OTP ROM .bin Image");
    l.state.varoMem = pattern(0x1234, 23);
    l.state.paraMem = pattern(256, 24);
    QByteArray expected(0x3F80, char(0xFF));
    put(expected, 0, l.state.varoMem);
    put(expected, 0x3F00, l.state.paraMem.mid(0, 128));
    put(expected, 0x3E80, l.state.paraMem.mid(128, 128));
    // With 256 parameter bytes, two blocks are placed, and an 8-byte record at 0x2FF0 is written
    // next to them.
    put(expected, 0x2FF0, bytes({0x00, 0x00, 0x36, 0x12, 0x80, 0x3E, 0x00, 0x01}));
    expectSameImage(l.run(), expected);
}

TEST(ParameterLayouts, ParametersOnly)
{
    Layout l("ZUNMH477", "V2 ZelCable: Program Parameters OTP");
    l.state.paraMem = pattern(384, 25);
    l.state.varoMem = pattern(100, 26);
    // The image is paraMem alone; varoMem is ignored.
    EXPECT_EQ(l.run("pv"), l.state.paraMem);
    EXPECT_EQ(l.state.imageChecksum, 0u);
}

TEST(TwoMotorLayouts, OtpWithMotor1)
{
    Layout l("ZUNMB933", "ZelCable: Program OTP with Motor1");
    l.state.fanMem = pattern(5952, 27);
    l.state.varoMem = pattern(10302, 28);
    l.state.infoMem = pattern(96, 29);
    l.state.mem8051 = pattern(100, 30);
    QByteArray expected(0x3FE0, char(0xFF));
    put(expected, 0, l.state.fanMem);
    put(expected, 0x1740, l.state.varoMem);
    // fanMem (5952 = 0x1740 bytes) ends right where varoMem starts, and the 10302 engine bytes run
    // to 0x3F7D. Their byte sum is stored little-endian at 0x3F7E.
    putWord(expected, 0x3F7E, sum8(expected, 0x1740, 0x3F7D));
    put(expected, 0x3F80, l.state.infoMem);
    const quint16 infoSum = sum8(expected, 0x3F80, 0x3FDD);
    // The info sum covers 0x3F80..0x3FDD and overwrites the last two of the 96 info bytes. It is
    // also the reported image checksum.
    putWord(expected, 0x3FDE, infoSum);
    expectSameImage(l.run("pv"), expected);
    EXPECT_EQ(l.state.imageChecksum, infoSum);
}

TEST(TwoMotorLayouts, FlashPlusOtpMotor1InOtp)
{
    Layout l("ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP");
    l.state.mem8051 = pattern(0xFFFF, 31);
    l.state.fanMem = pattern(3000, 32);
    l.state.varoMem = pattern(9000, 33);
    l.state.infoMem = pattern(76, 34);
    l.state.fillType = 1;
    QByteArray expected(0x13FE0, '\0');
    put(expected, 0, l.state.mem8051);
    // With zero fill, 0xFFFE and 0xFFFF still become 0xFF, replacing the last byte of the
    // 0xFFFF-byte program. The OTP part repeats the OTP-with-Motor1 layout shifted up by 0x10000.
    expected[0xFFFE] = char(0xFF);
    expected[0xFFFF] = char(0xFF);
    put(expected, 0x10000, l.state.fanMem);
    put(expected, 0x11740, l.state.varoMem);
    putWord(expected, 0x13F7E, sum8(expected, 0x11740, 0x13F7D));
    put(expected, 0x13F80, l.state.infoMem);
    const quint16 infoSum = sum8(expected, 0x13F80, 0x13FDD);
    putWord(expected, 0x13FDE, infoSum);
    expectSameImage(l.run(), expected);
    EXPECT_EQ(l.state.imageChecksum, infoSum);
}

TEST(TwoMotorLayouts, FlashPlusOtpMotor1InFlash)
{
    Layout l("ZUNMB933", "Generate flash + OTP .bin Image Motor1 in FLASH");
    l.state.mem8051 = pattern(0xCC00, 35);
    l.state.fanMem = pattern(8704, 36);
    l.state.varoMem = pattern(12287, 37);
    l.state.codeLimit = 0xCC00;
    l.state.infoMem = pattern(76, 38);
    l.choices.infoStructure = true;
    // Set after the constructor, so this address replaces the one from setGeometry and the info
    // structure lands at 0x1000.
    l.choices.infoAddressText = "0x1000";
    l.choices.protect = true;
    QByteArray expected(0x13FE0, char(0xFF));
    put(expected, 0, l.state.mem8051);
    putReversed(expected, 0xFBFE, l.state.varoMem);
    put(expected, 0x1000, l.state.infoMem);
    expected[0xFFFE] = '\0';
    expected[0xFFFF] = '\0';
    put(expected, 0x10000, l.state.fanMem);
    expectSameImage(l.run(), expected);
    // The protection zeros sit at 0xFFFE/0xFFFF, fanMem starts the OTP part at 0x10000, and the
    // checksum stays 0.
    EXPECT_EQ(l.state.imageChecksum, 0u);
}

TEST(OtherOperations, LeaveTheImageAlone)
{
    Layout l("ZUNMB206", "ZelCable: Upload/Checksum flash");
    l.state.outMem = bytes({1, 2, 3});
    l.state.imageChecksum = 77;
    l.state.mem8051 = pattern(10, 1);
    // For this operation, outMem comes back untouched, but the checksum is reset to 0.
    EXPECT_EQ(l.run("x"), bytes({1, 2, 3}));
    EXPECT_EQ(l.state.imageChecksum, 0u);
}

TEST(EepromImage, PagesLengthAndChecksum)
{
    // The boot loader's sum leaves out the last two data bytes: a full last page ending in
    // non-zero bytes shows which ones; zero padding would hide it.
    struct Case
    {
        const char *name;
        int programSize, engineSize;
    };
    for (const Case &c : std::vector<Case>{{"padded last page", 300, 100}, {"full last page", 300, 512}}) {
        SCOPED_TRACE(c.name);
        Layout l("ZUNMB602", "Generate EEPROM .bin Image");
        l.state.mem8051 = pattern(c.programSize, 40);
        l.state.varoMem = pattern(c.engineSize, 41);
        l.state.varoMem[c.engineSize - 2] = char(0x11);
        l.state.varoMem[c.engineSize - 1] = char(0x22);
        l.state.varoLoadAddr = 0xE200;
        l.choices.infoStructure = false;
        const QByteArray image = l.run();

        // The header's first two bytes are overwritten below with the little-endian total length.
        // Each page is one page-number byte plus 256 data bytes, with the program in pages 0 and 1
        // and the engine numbered from the high byte of varoLoadAddr (0xE200 gives 0xE2).
        QByteArray expected = bytes({0, 0, 4, 0});
        expected += char(0) + l.state.mem8051.left(256);
        expected += char(1) + l.state.mem8051.mid(256) + QByteArray(512 - c.programSize, '\0');
        expected += char(0xE2) + l.state.varoMem.left(256);
        if (c.engineSize > 256)
            expected += char(0xE3) + l.state.varoMem.mid(256);
        // This pads the last engine page with zeros. 100 bytes give 256 - 99 - 1 = 156 zeros, and
        // 512 bytes give 256 - 255 - 1 = 0. The padded case has length 4 + 3 * 257 + 2 = 777.
        expected += QByteArray(256 - (c.engineSize - 1) % 256 - 1, '\0');
        const int length = expected.size() + 2;
        expected[0] = char(length & 0xFF);
        expected[1] = char(length >> 8);
        // The checksum is the two's-complement negation of the byte sum over 0..length - 5, stored
        // little-endian.
        const quint16 check = quint16(-sum8(expected, 0, length - 5));
        expected += bytes({check & 0xFF, check >> 8});
        EXPECT_EQ(image, expected);
    }
}

TEST(EepromImage, InfoPageAndNegativePageNumbers)
{
    Layout l("ZUNMB628", "Generate EEPROM C File Array Image");
    l.state.mem8051 = pattern(256, 42);
    l.state.varoMem = pattern(300, 43);
    l.state.varoLoadAddr = 0xFE80;  // -384 as a signed word: page -1
    l.state.infoMem = pattern(120, 44);
    l.choices.infoStructure = true;
    l.choices.infoAddressText = "0xBFA0";
    const QByteArray image = l.run();
    // There are four pages: program page 0, engine pages 0xFF and 0x00, and the info page 0xBF.
    ASSERT_EQ(image.size(), 4 + 4 * 257 + 2);
    EXPECT_EQ(quint8(image[4 + 257]), 0xFF);
    EXPECT_EQ(quint8(image[4 + 2 * 257]), 0x00);
    const QByteArray infoPage = image.mid(4 + 3 * 257, 257);
    EXPECT_EQ(quint8(infoPage[0]), 0xBF);
    // The info address 0xBFA0 puts 0xA0 zero bytes ahead of the structure in page 0xBF.
    EXPECT_EQ(infoPage.mid(1, 0xA0), QByteArray(0xA0, '\0'));
    EXPECT_EQ(infoPage.mid(1 + 0xA0), l.state.infoMem.left(96));  // the rest does not fit the page
}

TEST(GeneralLayout, UncheckedInfoAddressNeverGrowsTheImage)
{
    // A rebuild from earlier inputs ("c"/"s" on a program item) with a changed address box.
    // The 76-byte structure must end below the protection bytes: two from 0xFFFE on the
    // ZUNMB206, one at 0x7FFF on the ZUNMH206.
    struct Case
    {
        const char *product;
        const char *operation;
        int memSize;
        const char *address;
        int placedAt;  // -1: left out
    };
    const char *flash = "ZelCable: Program flash";
    const char *otp = "ZelCable: Program OTP";
    // 0xFFB2 + 76 = 0xFFFE, so the structure ends at 0xFFFD and is placed, while 0xFFB3 would
    // reach 0xFFFE and is left out. Likewise, 0x7FB3 ends at 0x7FFE and 0x7FB4 would reach 0x7FFF.
    // An address far past memSize is also dropped, and the image keeps memSize bytes.
    for (const Case &c : std::vector<Case>{{"ZUNMB206", flash, 0x10000, "FFFFFF00", -1},
                                           {"ZUNMB206", flash, 0x10000, "0xFFC0", -1},
                                           {"ZUNMB206", flash, 0x10000, "0xFFB4", -1},
                                           {"ZUNMB206", flash, 0x10000, "0xFFB3", -1},
                                           {"ZUNMB206", flash, 0x10000, "0xFFB2", 0xFFB2},
                                           {"ZUNMH206", otp, 0x8000, "0x7FB4", -1},
                                           {"ZUNMH206", otp, 0x8000, "0x7FB3", 0x7FB3}}) {
        SCOPED_TRACE(std::string(c.product) + " " + c.address);
        Layout l(c.product, c.operation);
        l.state.mem8051 = pattern(0x100, 45);
        l.state.infoMem = pattern(76, 46);
        l.choices.infoStructure = true;
        l.choices.infoAddressText = c.address;
        QByteArray expected(c.memSize, char(0xFF));
        put(expected, 0, l.state.mem8051);
        if (c.placedAt >= 0)
            put(expected, c.placedAt, l.state.infoMem);
        expectSameImage(l.run("c"), expected);
    }
}
