/*
 * Tests readHexFile, which parses Intel HEX text from a QIODevice into a byte image under
 * HexReadLimits, and generate8051Mem, which loads the chosen HEX file into state.mem8051 and turns
 * each failure into state.errorCode plus exactly one BuildMessage. Table-driven cases fix the
 * record syntax, how gaps and trailing bytes are filled or cut, the offset and info-structure
 * bounds, and the size limits that depend on product, operation and motor2. The error codes seen
 * are 13 for malformed or out-of-range records, 6 for info overlap, 2 for an empty or oversized
 * program and 12 for a missing file.
 */
#include "intelhexreader.h"
#include "imagetestsupport.h"

#include <QBuffer>

using namespace imagetest;
using namespace VaroImage;

namespace {

// One input text and the limits it is read under, paired with either the expected image or the
// expected error code and 1-based line.
struct ReadCase
{
    const char *name;
    QByteArray text;
    quint32 memSize;
    quint8 fill;
    bool ok;
    int errorCode;   // when !ok
    int badLine;     // 0: not a malformed record
    QByteArray expected;  // when ok
};

// A block of size bytes that are all the fill value, used as the gap part of expected images.
QByteArray filled(int size, quint8 fill) { return QByteArray(size, char(fill)); }

// Copies data into base at offset at, first growing base with zero bytes when it is too short. For
// example, four 0xFF bytes with 0A 0B 0C at 4 give FF FF FF FF 0A 0B 0C.
QByteArray withBytes(QByteArray base, int at, const QByteArray &data)
{
    if (base.size() < at + data.size())
        base.resize(at + data.size(), '\0');
    base.replace(at, data.size(), data);
    return base;
}

} // namespace

TEST(ReadHexFile, ReadsRecordsAndRejectsEveryMalformedLine)
{
    const QByteArray abc = bytes({0x0A, 0x0B, 0x0C});
    const QByteArray rec3 = hexRecord(0, 0x0004, abc);              // :03000400 0A0B0C ..
    const QByteArray eof = ":00000001FF";
    const QByteArray good = rec3 + "\n" + eof + "\n";
    QByteArray badSum = rec3;
    // Only the last checksum digit is toggled between '0' and '1', so the line stays valid hex and
    // only its sum is wrong.
    badSum[badSum.size() - 1] = badSum.endsWith('0') ? '1' : '0';

    // The expected images follow fixed rules. Gaps inside memSize keep the fill byte, skipped
    // bytes past memSize become zero, and trailing fill bytes are cut. For example, a record at
    // 0x20 with memSize 16 gives 16 fill bytes, 16 zeros and then the three data bytes. With fill
    // 0x00, the bytes 01 00 at address 2 shrink to 00 00 01. Line numbers in failures count blank
    // lines.
    const std::vector<ReadCase> cases = {
        {"one record, gap keeps fill", good, 16, 0xFF, true, 0, 0, withBytes(filled(4, 0xFF), 4, abc)},
        {"records after the end record still load", eof + "\n" + rec3 + "\n", 16, 0xFF, true, 0, 0,
         withBytes(filled(4, 0xFF), 4, abc)},
        {"zero extended linear and segment records are ignored",
         ":020000040000FA\n:020000020000FC\n" + rec3 + "\n", 16, 0xFF, true, 0, 0,
         withBytes(filled(4, 0xFF), 4, abc)},
        {"start-address records are checked and ignored", hexRecord(3, 0, bytes({0, 0, 0x12, 0x34})) + "\n" + hexRecord(5, 0, bytes({0, 0, 0x12, 0x34})) + "\n" + rec3,
         16, 0xFF, true, 0, 0, withBytes(filled(4, 0xFF), 4, abc)},
        {"blank lines and trailing blanks, tabs and CR", "\n  \n" + rec3 + " \t\r\n\r\n" + eof, 16, 0xFF, true, 0, 0,
         withBytes(filled(4, 0xFF), 4, abc)},
        {"lower-case digits", rec3.toLower() + "\n", 16, 0xFF, true, 0, 0,
         withBytes(filled(4, 0xFF), 4, abc)},
        {"beyond memSize skipped bytes are 0x00", hexRecord(0, 0x0020, abc) + "\n", 16, 0xFF, true, 0, 0,
         withBytes(filled(16, 0xFF) + QByteArray(16, '\0'), 32, abc)},
        {"trailing fill bytes are cut", hexRecord(0, 0, bytes({0x01, 0xFF, 0xFF})) + "\n", 16, 0xFF, true, 0, 0,
         bytes({0x01})},
        {"fill 0x00 cuts trailing zeros", hexRecord(0, 2, bytes({0x01, 0x00})) + "\n", 16, 0x00, true, 0, 0,
         bytes({0x00, 0x00, 0x01})},
        {"only fill bytes gives an empty image", hexRecord(0, 0, bytes({0xFF, 0xFF})) + "\n", 16, 0xFF, true, 0, 0,
         QByteArray()},
        {"later records overwrite earlier ones", hexRecord(0, 0, bytes({1, 2})) + "\n" + hexRecord(0, 1, bytes({9})),
         16, 0xFF, true, 0, 0, bytes({1, 9})},
        {"wrong checksum", "\n" + badSum + "\n", 16, 0xFF, false, 13, 2, {}},
        {"no record mark", rec3.mid(1) + "\n", 16, 0xFF, false, 13, 1, {}},
        {"leading blank", " " + rec3 + "\n", 16, 0xFF, false, 13, 1, {}},
        {"non-hex digit", good.left(9) + "G" + good.mid(10), 16, 0xFF, false, 13, 1, {}},
        {"line shorter than its byte count", rec3.left(rec3.size() - 2) + "\n", 16, 0xFF, false, 13, 1, {}},
        {"characters after the checksum", rec3 + "00\n", 16, 0xFF, false, 13, 1, {}},
        {"lone CR inside a line", rec3.left(5) + "\r" + rec3.mid(5) + "\n", 16, 0xFF, false, 13, 1, {}},
        {"non-zero extended linear address", good + ":020000040001F9\n", 16, 0xFF, false, 13, 3, {}},
        {"non-zero extended segment address", ":020000021000EC\n" + good, 16, 0xFF, false, 13, 1, {}},
        {"extended address with one byte", ":0100000400FB\n", 16, 0xFF, false, 13, 1, {}},
        {"line number counts blank lines", "\n\n\n" + eof + "\nxyz\n", 16, 0xFF, false, 13, 5, {}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = c.text;
        QBuffer buf(&text);
        buf.open(QIODevice::ReadOnly);
        HexReadLimits limits;
        limits.memSize = c.memSize;
        limits.fill = c.fill;
        // out starts non-empty, so a passing case shows that readHexFile replaces the buffer
        // rather than appending to it.
        QByteArray out("stale");
        int errorCode = 0;
        // Starting at -1 forces each failing case to set the line explicitly; the success branch
        // does not look at it.
        int badLine = -1;
        const bool ok = readHexFile(buf, out, 0, limits, errorCode, &badLine);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(errorCode, 0);
        } else {
            EXPECT_EQ(errorCode, c.errorCode);
            EXPECT_EQ(badLine, c.badLine);
        }
    }
}

TEST(ReadHexFile, OffsetAndInfoStructureBounds)
{
    struct Case
    {
        const char *name;
        quint16 address;
        int length;
        quint32 offset;
        bool checkInfo;
        bool ok;
        int errorCode;
    };
    // Info structure at 0x100, 76 bytes: 0x100..0x14B.
    const std::vector<Case> cases = {
        {"record ending exactly at the structure", 0x0F0, 16, 0, true, true, 0},
        {"last byte on the structure", 0x0F1, 16, 0, true, false, 6},
        {"first byte just after the structure", 0x14C, 4, 0, true, true, 0},
        {"last byte of the structure", 0x14B, 1, 0, true, false, 6},
        {"overlap ignored when the structure is not in 8051 memory", 0x0F1, 16, 0, false, true, 0},
        {"record below the offset", 0x00F, 2, 0x10, false, false, 13},
        {"record at the offset", 0x010, 2, 0x10, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is one data record of length bytes of 0x11 at address, read into 0x400 bytes.
        // For example, 0x0F0 plus 16 bytes ends at 0x0FF, just below the structure, while 0x0F1
        // reaches 0x100 and fails with 6.
        QByteArray text = hexRecord(0, c.address, QByteArray(c.length, char(0x11))) + "\n";
        QBuffer buf(&text);
        buf.open(QIODevice::ReadOnly);
        HexReadLimits limits;
        limits.memSize = 0x400;
        limits.checkInfo = c.checkInfo;
        limits.infoAddr = 0x100;
        limits.infoSize = 76;
        QByteArray out;
        int errorCode = 0;
        int badLine = -1;
        EXPECT_EQ(readHexFile(buf, out, c.offset, limits, errorCode, &badLine), c.ok);
        EXPECT_EQ(errorCode, c.errorCode);
        // Overlap and below-offset failures are not tied to a malformed line, so badLine is 0 even
        // for code 13.
        EXPECT_EQ(badLine, 0);
        if (c.ok) {
            // The output is indexed from the offset: a record at 0x010 with offset 0x10 lands at
            // out[0].
            EXPECT_EQ(quint8(out.at(c.address - c.offset)), 0x11);
        }
    }
}

// 0xFFFFFFF0 + 0x100 wraps to 0xF0 in 32 bits, which would make the record at 0..3 appear to fall
// inside the structure. The expected success shows that the bound is compared without that wrap.
TEST(ReadHexFile, InfoStructureNearTheTopOfTheAddressSpaceDoesNotWrap)
{
    QByteArray text = hexRecord(0, 0x0000, bytes({1, 2, 3, 4})) + "\n";
    QBuffer buf(&text);
    buf.open(QIODevice::ReadOnly);
    HexReadLimits limits;
    limits.memSize = 0x100;
    limits.checkInfo = true;
    limits.infoAddr = 0xFFFFFFF0u;
    limits.infoSize = 0x100;  // would wrap to 0xF0 in 32 bits
    QByteArray out;
    int errorCode = 0;
    EXPECT_TRUE(readHexFile(buf, out, 0, limits, errorCode));
    EXPECT_EQ(out, bytes({1, 2, 3, 4}));
}

namespace {

// A fixture that owns a temporary directory and the build inputs; the directory lives as long as
// the fixture, so the written file stays until the case ends. The constructor takes the info
// address text from setGeometry, and run writes the HEX text as program.hex before calling
// generate8051Mem, whose results come back only through state and messages.
struct Generate
{
    QTemporaryDir dir;
    ImageState state;
    BuildChoices choices;
    BuildMessages messages;

    explicit Generate(const QString &product, const QString &operation = "Generate flash .bin Image")
    {
        choices.product = product;
        choices.operation = operation;
        choices.infoAddressText = setGeometry(product, state);
    }
    void run(const QByteArray &hex)
    {
        choices.hexPath = writeFile(dir, "program.hex", hex);
        generate8051Mem(choices, state, messages);
    }
};

// A program of exactly size bytes: one non-fill byte at its last address.
QByteArray programOfSize(quint32 size)
{
    // A single zero byte at address size - 1 makes the loaded program exactly size bytes long. For
    // example, 0xCC00 puts the record at 0xCBFF, and 0x10000 puts it at 0xFFFF through the quint16
    // cast.
    return hexRecord(0, quint16(size - 1), bytes({0x00})) + "\n";
}

} // namespace

TEST(Generate8051Mem, ReportsEachFailureWithItsMessage)
{
    struct Case
    {
        const char *name;
        QByteArray hex;  // empty: file missing
        int errorCode;
        BuildMessage message;
    };
    const std::vector<Case> cases = {
        {"missing file", {}, 12,
         {"File missing", "The selected 8051 file could not be found, please check to make sure you have selected "
                          "a valid path."}},
        {"malformed record", "\n" + hexRecord(0, 0, bytes({1})) + "\n:0100000001FF\n", 13,
         {"Bad file format", "The 8051 file contains a malformed record at line 3."}},
        {"empty program", hexRecord(0, 0x10, bytes({0xFF})) + "\n", 2,
         {"Empty 8051 file", "The 8051 memory file is empty, check to make sure you have selected a valid file."}},
        {"info structure overlap", hexRecord(0, 0x4FA0, bytes({1})) + "\n", 6,
         {"Invalid Varo Info Address", "The specified Varo Info address conflicts with the 8051 program.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Generate g("ZUNMB206");
        g.choices.infoStructure = true;
        // These fields place a 76-byte info structure, which the overlap case needs; the other
        // cases fail before it matters.
        g.state.infoPlaced = true;
        g.state.infoAddr = 0x4FA0;
        g.state.infoSize = 76;
        if (c.hex.isEmpty()) {
            // An empty hex means nothing is written, so this path names a file that never exists
            // in the temporary directory.
            g.choices.hexPath = g.dir.filePath("absent.hex");
            generate8051Mem(g.choices, g.state, g.messages);
        } else {
            g.run(c.hex);
        }
        EXPECT_EQ(g.state.errorCode, c.errorCode);
        ASSERT_EQ(g.messages.size(), 1);
        EXPECT_EQ(g.messages.at(0), c.message);
    }
}

TEST(Generate8051Mem, RecordBelowTheOffsetIsOutOfRange)
{
    Generate g("ZUNMB206");
    // A record at 0x80 under an offset of 0x100 is rejected with code 13, but with a range message
    // instead of the malformed-line one.
    g.state.hexOffset = 0x100;
    g.run(hexRecord(0, 0x80, bytes({1})) + "\n");
    EXPECT_EQ(g.state.errorCode, 13);
    ASSERT_EQ(g.messages.size(), 1);
    EXPECT_EQ(g.messages.at(0), (BuildMessage{"Bad file format",
                                              "The 8051 file contains records out of the expected range for the program."}));
}

TEST(Generate8051Mem, SizeRulesByProductAndOperation)
{
    struct Case
    {
        const char *product;
        const char *operation;
        bool motor2;
        quint32 size;
        bool ok;
    };
    // Each pair is the largest accepted program and one byte more. ZUNMB933 without motors, and
    // Motor1 in OTP, allow 0xFFFF. Motor1 in FLASH and flash programming without motor2 allow
    // 0xCC00, but only 0xAA00 with motor2. ZUNMB206 allows 0xCC00, ZUNMH602 0xE000 and ZUNMB628
    // 0xC000.
    const std::vector<Case> cases = {
        {"ZUNMB933", "ZelCable: Program flash without Motor1 & Motor2", true, 0xFFFF, true},
        {"ZUNMB933", "ZelCable: Program flash without Motor1 & Motor2", true, 0x10000, false},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", true, 0xFFFF, true},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", true, 0x10000, false},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in FLASH", true, 0xCC00, true},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in FLASH", true, 0xCC01, false},
        {"ZUNMB933", "ZelCable: Program flash", false, 0xCC00, true},
        {"ZUNMB933", "ZelCable: Program flash", false, 0xCC01, false},
        {"ZUNMB933", "ZelCable: Program flash", true, 0xAA00, true},
        {"ZUNMB933", "ZelCable: Program flash", true, 0xAA01, false},
        {"ZUNMB206", "Generate flash .bin Image", false, 0xCC00, true},
        {"ZUNMB206", "Generate flash .bin Image", false, 0xCC01, false},
        {"ZUNMH602", "Generate OTP ROM .bin Image", false, 0xE000, true},
        {"ZUNMH602", "Generate OTP ROM .bin Image", false, 0xE001, false},
        {"ZUNMB628", "Generate EEPROM .bin Image", false, 0xC000, true},
        {"ZUNMB628", "Generate EEPROM .bin Image", false, 0xC001, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 / %2 / %3").arg(c.product, c.operation).arg(c.size, 0, 16).toStdString());
        Generate g(c.product, c.operation);
        g.choices.motor2 = c.motor2;
        g.run(programOfSize(c.size));
        // mem8051 keeps the full loaded size even when the size check rejects it.
        EXPECT_EQ(quint32(g.state.mem8051.size()), c.size);
        if (c.ok) {
            EXPECT_EQ(g.state.errorCode, 0);
            EXPECT_TRUE(g.messages.isEmpty());
        } else {
            EXPECT_EQ(g.state.errorCode, 2);
            ASSERT_EQ(g.messages.size(), 1);
            EXPECT_EQ(g.messages.at(0), (BuildMessage{"8051 Program Size", "The 8051 Program is too large."}));
        }
    }
}

TEST(Generate8051Mem, ZunmH2ProgramMustStayBelowTheEngineProgram)
{
    for (quint32 size : {0x7000u, 0x7001u}) {
        Generate g("ZUNMH206", "ZelCable: Program OTP");
        // codeLimit is set directly here: a 0x7000-byte program fits exactly, while 0x7001 fails
        // with a message naming OTP memory instead of the generic size message.
        g.state.codeLimit = 0x7000;
        g.run(programOfSize(size));
        if (size == 0x7000) {
            EXPECT_EQ(g.state.errorCode, 0);
            EXPECT_TRUE(g.messages.isEmpty());
        } else {
            EXPECT_EQ(g.state.errorCode, 2);
            ASSERT_EQ(g.messages.size(), 1);
            EXPECT_EQ(g.messages.at(0),
                      (BuildMessage{"Program Size",
                                    "The 8051 Program combined with Varo program does not fit within OTP memory."}));
        }
    }
}
