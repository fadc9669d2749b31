/*
 * Calls the engine-file steps directly: parsing a .bin, building the info structure, reading the
 * info address text, and the three generate functions for Motor1, Motor2 and the TINE firmware.
 * Each case makes an Engine, writes a file built by engineBin, and runs one step against its
 * choices, state and messages. It then checks the error code, the single message and the
 * ImageState fields the step sets, such as infoAddr, infoSize, codeLimit, varoMaxSize, fanMem and
 * varoMem.
 */
#include "engineimage.h"
#include "imagetestsupport.h"

using namespace imagetest;
using namespace VaroImage;

namespace {

// Messages are compared with BuildMessage equality, so titles and texts must match exactly,
// trailing newlines included.
const BuildMessage fileFormat{"File format", "The selected Varo file has a bad format; please check to make sure you "
                                             "have selected a valid path."};
const BuildMessage varoTooLarge{"Varo Program Size", "The Varo program is too large."};
const BuildMessage fanTooLarge{"Fan Varo Program Size", "The Fan Varo program is too large."};
const QString beyond8051 = "The specified Varo Info address extends beyond the end of 8051 memory range.\n";

// Unlike Build in the image tests, motor2 stays off and no whole image is built.
struct Engine
{
    QTemporaryDir dir;
    ImageState state;
    BuildChoices choices;
    BuildMessages messages;

    Engine(const QString &product, const QString &operation)
    {
        choices.product = product;
        choices.operation = operation;
        choices.infoAddressText = setGeometry(product, state);
        choices.infoStructure = true;
    }
    void motor1(const QByteArray &file) { choices.binPath = writeFile(dir, "motor1.bin", file); }
    void motor2(const QByteArray &file) { choices.fanBinPath = writeFile(dir, "motor2.bin", file); }
};

// Two bytes, low first: le(0x1234) gives 0x34, 0x12.
QByteArray le(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }

// With the 19-byte description the three offsets are 12, 32 and 49, and the program starts at 51
// after its length word. Its bytes are pattern(programLength, 1), so varoMem can be compared with
// that.
QByteArray simpleBin(int programLength, quint16 load = 0x0100)
{
    return engineBin(load, 0x1234, 0x5678, "name\nline one\nline2", standardTable(), pattern(programLength, 1));
}

} // namespace

// Each case corrupts one field of simpleBin(8), a 59-byte file whose program offset word holds 49.
// Text offset 58 points at the last byte, program byte 0x5A, which is read as a 90-byte
// description length. Table offset 56 gets a length byte of 100. Every case must end with code 13
// and the format message alone.
TEST(EngineFile, BadFilesAreRejectedWithoutReadingOutOfBounds)
{
    const QByteArray good = simpleBin(8);
    auto withWord = [&](int at, int value) {
        QByteArray b = good;
        b.replace(at, 2, le(value));
        return b;
    };
    const int programOffset = quint8(good[4]) | (quint8(good[5]) << 8);
    struct Case
    {
        const char *name;
        QByteArray file;
    };
    const std::vector<Case> cases = {
        {"shorter than the header", good.left(11)},
        {"text offset past the end", withWord(0, good.size())},
        {"negative text offset", withWord(0, 0xFFF0)},
        {"description longer than the file", withWord(0, good.size() - 1)},
        {"table offset past the end", withWord(2, good.size() + 100)},
        {"table longer than the file", [&] { QByteArray b = withWord(2, good.size() - 3); b[good.size() - 3] = 100; return b; }()},
        {"program offset past the end", withWord(4, 0x7FFF)},
        {"program length 0", withWord(programOffset, 0)},
        {"program length above 32767", withWord(programOffset, 0x8000)},
        {"program longer than the file", good.left(good.size() - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Engine e("ZUNMB206", "Generate flash .bin Image");
        e.motor1(c.file);
        generateVaroMem(e.choices, e.state, e.messages);
        EXPECT_EQ(e.state.errorCode, 13);
        ASSERT_EQ(e.messages.size(), 1);
        EXPECT_EQ(e.messages.at(0), fileFormat);
    }
}

TEST(EngineFile, MissingFileInEachEngineStep)
{
    const BuildMessage missing{"File missing", "The selected Varo file could not be found, please check to make sure "
                                               "you have selected a valid path."};
    // The three steps share one signature, so each is called in turn; with both paths missing,
    // every one reports code 12 and one message.
    for (auto step : {generateVaroMem, generateFanVaro, generateTINEVaro}) {
        Engine e("ZUNMB933", "ZelCable: Program flash");
        e.choices.binPath = e.dir.filePath("none.bin");
        e.choices.fanBinPath = e.dir.filePath("none2.bin");
        step(e.choices, e.state, e.messages);
        EXPECT_EQ(e.state.errorCode, 12);
        ASSERT_EQ(e.messages.size(), 1);
        EXPECT_EQ(e.messages.at(0), missing);
    }
}

// The first description line is dropped. line1's length byte holds its full length while only 33
// characters are copied, and the 19-byte table gives 60 + 19 = 79 bytes. At offset 52 the load
// 0xE200 and length 300 = 0x012C are high byte first, word 4 low byte first and word 5 high byte
// first.
TEST(InfoStructure, FieldByFieldWithItsMixedByteOrders)
{
    const QByteArray line1 = "A description line far longer than thirty-three chars";
    QByteArray line2 = "Rev \xC3\xA9 1.2.3.4";  // a byte >= 0x80 becomes 0x00, cut after 9
    QByteArray table = standardTable() + bytes({0xA0, 0xA1, 0xA2});
    const QByteArray program = pattern(300, 7);
    const QByteArray file = engineBin(0xE200, 0xBEEF, 0xCAFE, "header line\r\n" + line1 + "\n" + line2, table, program);

    EngineFile engine;
    ASSERT_TRUE(parseEngineFile(file, engine));
    EXPECT_EQ(engine.loadAddress, 0xE200);
    EXPECT_EQ(engine.program, program);
    const QByteArray info = buildInfoStructure(engine);
    EXPECT_EQ(info.size(), 60 + table.size());
    EXPECT_EQ(info, expectedInfo(0xE200, 0xBEEF, 0xCAFE, line1, line2, table, 300));
    // The spots where the byte orders differ, spelled out.
    EXPECT_EQ(info.mid(52, 8), bytes({0xE2, 0x00, 0x01, 0x2C, 0xEF, 0xBE, 0xCA, 0xFE}));
    EXPECT_EQ(quint8(info[8]), line1.size());
    EXPECT_EQ(info.mid(9, 33), line1.left(33));  // 33 characters kept, the rest dropped
}

TEST(InfoStructure, ShortDescriptionAndSmallTable)
{
    struct Case
    {
        const char *name;
        QByteArray description;
        QByteArray table;
        QByteArray line1, line2, pairs, tail;
    };
    // Lines split on LF only, so a CR stays in its line. Fewer than 16 table bytes are swapped in
    // pairs, 1 2 3 4 becoming 2 1 4 3, with an odd last byte going to tail, and the structure
    // stays 60 bytes plus the table.
    const std::vector<Case> cases = {
        {"one line only", "just one", standardTable(), "", "", {}, {}},
        {"CR kept in the line", "x\r\nab\r\ncd", standardTable(), "ab\r", "cd", {}, {}},
        {"odd table count below 16", "a\nb\nc", bytes({1, 2, 3, 4, 5}), "b", "c", bytes({2, 1, 4, 3}), bytes({5})},
        {"empty table", "a\nb\nc", {}, "b", "c", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineFile engine;
        ASSERT_TRUE(parseEngineFile(engineBin(0, 0, 0, c.description, c.table, bytes({1})), engine));
        EXPECT_EQ(engine.line1, c.line1);
        EXPECT_EQ(engine.line2, c.line2);
        if (c.table.size() >= 16) {
            EXPECT_EQ(engine.pairs.size(), 16);
            EXPECT_TRUE(engine.tail.isEmpty());
        } else {
            EXPECT_EQ(engine.pairs, c.pairs);
            EXPECT_EQ(engine.tail, c.tail);
        }
        const QByteArray info = buildInfoStructure(engine);
        EXPECT_EQ(info.size(), 60 + c.table.size());
        EXPECT_EQ(quint8(info[8]), c.line1.size());
        EXPECT_EQ(info.mid(9, c.line1.size()), c.line1);
    }
}

TEST(InfoAddress, ParsesHexadecimalTextOnly)
{
    struct Case
    {
        const char *text;
        bool ok;
        quint32 value;
    };
    // Accepted are an optional 0x or 0X prefix, either case, surrounding blanks and up to eight
    // hex digits. Nine digits overflow 32 bits, and empty text, a bare prefix, an inner blank, a
    // sign or a suffix are refused.
    const std::vector<Case> cases = {
        {"0x4FA0", true, 0x4FA0}, {"4fa0", true, 0x4FA0}, {"0X4fA0", true, 0x4FA0}, {" \t0x5FA0\t ", true, 0x5FA0},
        {"FFFFFFFF", true, 0xFFFFFFFF}, {"100000000", false, 0}, {"", false, 0}, {"0x", false, 0},
        {"0x4FG0", false, 0}, {"0x 4FA0", false, 0}, {"-1", false, 0}, {"4FA0h", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        quint32 v = 0;
        EXPECT_EQ(parseInfoAddress(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(GenerateVaroMem, PlacesAndChecksTheInfoStructurePerFamily)
{
    // The structure is 76 bytes with the standard table.
    struct Case
    {
        const char *product;
        const char *operation;
        QString address;
        int programLength;
        int errorCode;
        BuildMessage message;  // when errorCode != 0
        quint32 infoAddr, infoSize;
    };
    // The last accepted ends are 0xCBB4 + 76 = 0xCC00 and 0xA9B4 + 76 = 0xAA00, the pgmMaxSize of
    // each product. For ZUNMH206, 0x8000 - 1 - 1000 = 0x7C17 = 0x7BCB + 76, while 0x7FB5 + 76
    // passes 0x8000. OTP with Motor1 ignores the text, the EEPROM and ZUNMH622 cases record the
    // whole 256-byte page, and bad hex changes neither field.
    const std::vector<Case> cases = {
        {"ZUNMB206", "Generate flash .bin Image", "0xCBB4", 100, 0, {}, 0xCBB4, 76},
        {"ZUNMB206", "Generate flash .bin Image", "0xCBB5", 100, 6, {"Invalid Varo Info Address", beyond8051}, 0xCBB5, 76},
        {"ZUNMB933", "ZelCable: Program flash", "0xA9B4", 100, 0, {}, 0xA9B4, 76},
        {"ZUNMB933", "ZelCable: Program flash", "0xA9B5", 100, 6, {"Invalid Varo Info Address", beyond8051}, 0xA9B5, 76},
        {"ZUNMB933", "ZelCable: Program flash", "FFFFFFF0", 100, 6, {"Invalid Varo Info Address", beyond8051},
         0xFFFFFFF0, 76},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", "0x1234", 100, 0, {}, 0x77, 76},
        {"ZUNMH206", "ZelCable: Program OTP", "0x7BCB", 1000, 0, {}, 0x7BCB, 76},
        {"ZUNMH206", "ZelCable: Program OTP", "0x7BCC", 1000, 6,
         {"Invalid Varo Info Address", "The specified Varo Info address conflicts with the Varo program.\n"}, 0x7BCC, 76},
        {"ZUNMH206", "ZelCable: Program OTP", "0x7FB5", 1000, 6,
         {"Invalid Varo Info Address", "The specified Varo Info address extends beyond the end of memory.\n"}, 0x7FB5, 76},
        {"ZUNMB602", "Generate EEPROM .bin Image", "0x5FA0", 100, 0, {}, 0x5F00, 256},
        {"ZUNMH622", "ZelCable: Program OTP", "0xDFB4", 100, 0, {}, 0xDF00, 256},
        {"ZUNMH622", "ZelCable: Program OTP", "0xDFB5", 100, 6, {"Invalid Varo Info Address", beyond8051}, 0xDF00, 256},
        {"ZUNMB206", "Generate flash .bin Image", "0x4FZ0", 100, 1,
         {"Invalid Varo Info Address", "The value entered into the Varo Info box is not a valid hexidecimal number.\n"
                                       " Please enter in the format: 0x1234"}, 0x77, 0x77},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.product, c.operation, c.address).toStdString());
        Engine e(c.product, c.operation);
        // Starting from 0x77 shows which fields each outcome overwrites and which it leaves alone.
        e.state.infoAddr = 0x77;  // left from an earlier run
        e.state.infoSize = 0x77;
        e.choices.infoAddressText = c.address;
        e.motor1(simpleBin(c.programLength, 0xE200));
        generateVaroMem(e.choices, e.state, e.messages);
        EXPECT_EQ(e.state.errorCode, c.errorCode);
        if (c.errorCode) {
            ASSERT_EQ(e.messages.size(), 1);
            EXPECT_EQ(e.messages.at(0), c.message);
        } else {
            EXPECT_TRUE(e.messages.isEmpty());
        }
        EXPECT_EQ(e.state.infoAddr, c.infoAddr);
        EXPECT_EQ(e.state.infoSize, c.infoSize);
    }
}

TEST(GenerateVaroMem, OtpModesTakeAStructureOfAtMost96Bytes)
{
    // 76 + 20 = 96 bytes fit and 97 do not; infoSize records the size in both cases.
    for (int extra : {20, 21}) {
        Engine e("ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP");
        e.motor1(engineBin(0xE200, 0, 0, "a\nb\nc", standardTable() + QByteArray(extra, char(0x33)), pattern(10, 2)));
        generateVaroMem(e.choices, e.state, e.messages);
        EXPECT_EQ(e.state.infoSize, quint32(76 + extra));
        if (extra == 20) {
            EXPECT_EQ(e.state.errorCode, 0);
        } else {
            EXPECT_EQ(e.state.errorCode, 6);
            ASSERT_EQ(e.messages.size(), 1);
            EXPECT_EQ(e.messages.at(0), (BuildMessage{"Invalid Varo Info Address", beyond8051}));
        }
    }
}

TEST(GenerateVaroMem, CodeLimitAndSizeLimitsPerFamily)
{
    struct Case
    {
        const char *product;
        const char *operation;
        int length;
        quint32 codeLimit;  // 0: not checked
        bool ok;
    };
    // For ZUNMB206 codeLimit is 0xFC00 - 1 - length: 0xF817 for 1000, and 0xCC00 at 12287, so
    // 12288 is refused. ZUNMH206 gives 0x8000 - 1 - 1000 = 0x7C17, and ZUNMH238 subtracts 17
    // instead of 1. The ZUNMH602 limit 5632 is the varoMaxSize 0x1600 from setGeometry, with
    // codeLimit left at 0xE200.
    const std::vector<Case> cases = {
        {"ZUNMB206", "ZelCable: Program flash", 1000, 0xF817, true},
        {"ZUNMB206", "ZelCable: Program flash", 12287, 0xCC00, true},
        {"ZUNMB206", "ZelCable: Program flash", 12288, 0, false},
        {"ZUNMB933", "ZelCable: Program flash", 12287, 0xCC00, true},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", 10302, 0x10000 - 1 - 10302, true},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", 10303, 0, false},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", 10302, 0, true},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", 10303, 0, false},
        {"ZUNMH206", "ZelCable: Program OTP", 1000, 0x7C17, true},
        {"ZUNMH238", "ZelCable: Program OTP", 1000, 0x7C07, true},
        {"ZUNMH238", "ZelCable: Program OTP", 12288, 0x8000 - 17 - 12288, true},
        {"ZUNMH238", "ZelCable: Program OTP", 12289, 0, false},
        {"ZUNMH602", "ZelCable: Program OTP", 5632, 0xE200, true},
        {"ZUNMH602", "ZelCable: Program OTP", 5633, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(c.product, c.operation).arg(c.length).toStdString());
        Engine e(c.product, c.operation);
        e.choices.infoStructure = false;
        e.motor1(simpleBin(c.length, 0x0200));
        generateVaroMem(e.choices, e.state, e.messages);
        if (c.ok) {
            EXPECT_EQ(e.state.errorCode, 0);
            EXPECT_TRUE(e.messages.isEmpty());
            if (c.codeLimit) {
                EXPECT_EQ(e.state.codeLimit, c.codeLimit);
            }
        } else {
            EXPECT_EQ(e.state.errorCode, 4);
            ASSERT_EQ(e.messages.size(), 1);
            EXPECT_EQ(e.messages.at(0), varoTooLarge);
        }
    }
}

TEST(GenerateVaroMem, OtpModesSetTheirLimitAndTheInfoBox)
{
    // Even with infoStructure off, this OTP mode builds the 76-byte structure and sets the info
    // box, but does not mark it placed.
    Engine e("ZUNMB933", "ZelCable: Program OTP with Motor1");
    e.choices.infoStructure = false;
    e.motor1(simpleBin(100));
    generateVaroMem(e.choices, e.state, e.messages);
    EXPECT_EQ(e.state.errorCode, 0);
    EXPECT_EQ(e.state.varoMaxSize, 10336u);
    EXPECT_TRUE(e.state.infoBoxChecked);
    EXPECT_EQ(e.state.infoMem.size(), 76);
    EXPECT_FALSE(e.state.infoPlaced);
}

TEST(GenerateVaroMem, ProgramMustEndBelowTheProtectionByteAtItsLoadAddress)
{
    struct Case
    {
        quint16 load;
        int length;
        bool ok;
    };
    // 0xEA00 + 5631 sums to 0xFFFF, so the last byte lands at 0xFFFE. 0xEA00 + 5632 and 0xFFF0 +
    // 16 both reach 0x10000 and get the load-address message, although 5632 is within the size
    // limit.
    for (const Case &c : std::vector<Case>{{0xE200, 5632, true}, {0xEA00, 5631, true}, {0xEA00, 5632, false},
                                           {0xFFF0, 16, false}}) {
        SCOPED_TRACE(c.load);
        Engine e("ZUNMH602", "ZelCable: Program OTP");
        e.choices.infoStructure = false;
        e.motor1(simpleBin(c.length, c.load));
        generateVaroMem(e.choices, e.state, e.messages);
        if (c.ok) {
            EXPECT_EQ(e.state.errorCode, 0);
        } else {
            EXPECT_EQ(e.state.errorCode, 4);
            ASSERT_EQ(e.messages.size(), 1);
            EXPECT_EQ(e.messages.at(0), (BuildMessage{"Varo Program Size",
                                                      "The Varo program does not fit in memory at its load address."}));
        }
    }
}

TEST(GenerateFanVaro, LimitDependsOnTheLayout)
{
    struct Case
    {
        const char *operation;
        int length;
        bool ok;
    };
    // With Motor1 in OTP, Motor2 may take 5952 = 0x1740 bytes, the offset where Motor1 starts in
    // that image. The other layouts allow 8704 = 0x2200, the fanMaxSize setGeometry sets for
    // ZUNMB9. fanMem and varoLoadAddr are set whether or not the size fits.
    const std::vector<Case> cases = {
        {"ZelCable: Program OTP with Motor1", 5952, true},
        {"ZelCable: Program OTP with Motor1", 5953, false},
        {"Generate flash + OTP .bin Image Motor1 in OTP", 5953, false},
        {"ZelCable: Program OTP without Motor1", 8704, true},
        {"ZelCable: Program OTP without Motor1", 8705, false},
        {"Generate flash + OTP .bin Image Motor1 in FLASH", 8704, true},
        {"ZelCable: Program flash", 8705, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.operation).arg(c.length).toStdString());
        Engine e("ZUNMB933", c.operation);
        e.motor2(simpleBin(c.length, 0x0300));
        generateFanVaro(e.choices, e.state, e.messages);
        EXPECT_EQ(e.state.fanMem.size(), c.length);
        EXPECT_EQ(e.state.varoLoadAddr, 0x0300);
        if (c.ok) {
            EXPECT_EQ(e.state.errorCode, 0);
            EXPECT_TRUE(e.messages.isEmpty());
        } else {
            EXPECT_EQ(e.state.errorCode, 4);
            ASSERT_EQ(e.messages.size(), 1);
            EXPECT_EQ(e.messages.at(0), fanTooLarge);
        }
    }
}

TEST(GenerateTINEVaro, ReadsFirmwareUpToItsLimit)
{
    // The limit is the whole OTP, or below the parameter layout's directory or count byte
    // when parameters share the image.
    struct Case {
        const char *operation;
        int longest;
    };
    // 0x2FF0 is where the image build writes its 8 directory bytes. varoMem is filled even when
    // the firmware is one byte too long.
    const Case cases[] = {
        {"ZelCable: Program Firmware OTP", 0x3F7F},
        {"V2 ZelCable: Program SRAM", 0x3F7F},
        {"ZelCable: Program Firmware & Parameters OTP", 0x2FFF},
        {"Generate OTP ROM .bin Image", 0x2FF0},
    };
    for (const Case &c : cases) {
        for (int length : {c.longest, c.longest + 1}) {
            SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(length));
            Engine e("ZUNMH477", c.operation);
            e.state.varoMaxSize = 0x3F7F;
            e.motor1(simpleBin(length, 0x0000));
            generateTINEVaro(e.choices, e.state, e.messages);
            EXPECT_EQ(e.state.varoMem, pattern(length, 1));
            const bool fits = length == c.longest;
            EXPECT_EQ(e.state.errorCode, fits ? 0 : 4);
            ASSERT_EQ(e.messages.size(), fits ? 0 : 1);
            if (!fits) {
                EXPECT_EQ(e.messages[0], (BuildMessage{"Varo Program Size", "The Varo program is too large."}));
            }
        }
    }
}
