/*
 * Checks the Parameters file reader at three levels: parseParameterValue on single value lines,
 * parseParameters on whole texts built from MOTOR1 blocks, and generateMParaVaro on files written
 * to a temporary folder. expectedBlock rebuilds the output on its own, so the tests fix the byte
 * layout of each 128-byte block, the error codes 4, 12 and 13, and the message paired with each.
 */
#include "parametersfile.h"
#include "imagetestsupport.h"

using namespace imagetest;
using namespace VaroImage;

namespace {

// Builds one block: the MOTOR1_PARAMS opening, a comment line, the MOTOR1_REGS line, then one
// value line per entry, with no closing brace.
QByteArray block(const QList<QByteArray> &values)
{
    QByteArray out = "MOTOR1_PARAMS = {\n// motor name\nMOTOR1_REGS\n";
    for (const QByteArray &v : values)
        out += v + "\n";
    return out;
}

// Decimal strings from first upward; numbers(3, 10) gives 10, 11, 12.
QList<QByteArray> numbers(int count, int first)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out.append(QByteArray::number(first + i));
    return out;
}

// The 128-byte block for the given values: the missing places 0xFFFF, then the word
// that makes all 64 words add up to 0.
QByteArray expectedBlock(const QList<int> &values)
{
    QByteArray out;
    quint32 sum = 0;
    for (int i = 0; i < 63; ++i) {
        const int v = i < values.size() ? values[i] : 0xFFFF;
        // Low byte first, so 0x01F2 is stored as F2 01.
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
        sum += quint32(v);
    }
    // Negating the 32-bit sum and keeping the low 16 bits makes all 64 words total 0 modulo 65536;
    // for {1}, 1 plus 62 times 0xFFFF is 65475 modulo 65536, so the check word is 61.
    const quint16 check = quint16(-qint32(sum));
    out.append(char(check & 0xFF));
    out.append(char(check >> 8));
    return out;
}

} // namespace

TEST(ParameterValue, NumberRulesOfAValueLine)
{
    struct Case
    {
        const char *line;
        int value;  // -1: no number
    };
    // As these cases expect, hex keeps its first four digits (0x12345 gives 0x1234), decimal reads
    // at most five digits (123456 gives 12345) and wraps to 16 bits (70000 minus 65536 is 4464),
    // and a line with no digits, or 0x with none after it, has no value.
    const std::vector<Case> cases = {
        {"0x1F2", 0x01F2}, {"0x12345", 0x1234}, {"0b101", 5}, {"   300", 300}, {"70000", 4464},
        {"max 0x10", 0}, {"  reg = 0XaB, // hex", 0xAB}, {"0B11 bits", 3}, {"12 ; 0b1", 1},
        {"speed 1500 rpm", 1500}, {"123456", 12345}, {"   ", -1}, {"comment only", -1}, {"0x", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<quint16> v = parseParameterValue(c.line);
        if (c.value < 0) {
            EXPECT_FALSE(v.has_value());
        } else {
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, c.value);
        }
    }
}

TEST(ParametersFile, BlocksAndErrors)
{
    QByteArray thirtyOne, thirtyTwo;
    for (int i = 0; i < 31; ++i)
        thirtyOne += block({"1"});
    thirtyTwo = thirtyOne + block({"1"});
    QByteArray thirtyOneExpected;
    for (int i = 0; i < 31; ++i)
        thirtyOneExpected += expectedBlock({1});

    struct Case
    {
        const char *name;
        QByteArray text;
        int result;
        QByteArray expected;  // when result is 0
    };
    // An empty value line is passed over, while a line of only spaces or only a comment fails the
    // file with 13; a block holding 63 values ends reading, so the block after it is dropped; 31
    // blocks are accepted and 32 give 4.
    const std::vector<Case> cases = {
        {"three values", block({"0x1F2", "", "0b101", "   300"}), 0, expectedBlock({0x1F2, 5, 300})},
        {"CRLF line ends", block({"7", "8"}).replace("\n", "\r\n"), 0, expectedBlock({7, 8})},
        {"two blocks", block({"1", "2"}) + block({"3"}), 0, expectedBlock({1, 2}) + expectedBlock({3})},
        {"62 values then a second block", block(numbers(62, 10)) + block({"5"}), 0,
         [] {
             QList<int> v;
             for (int i = 0; i < 62; ++i)
                 v.append(10 + i);
             return expectedBlock(v) + expectedBlock({5});
         }()},
        {"63 values end reading", block(numbers(63, 10)) + block({"5"}), 0,
         [] {
             QList<int> v;
             for (int i = 0; i < 63; ++i)
                 v.append(10 + i);
             return expectedBlock(v);
         }()},
        {"31 blocks fit", thirtyOne, 0, thirtyOneExpected},
        {"32 blocks are too many", thirtyTwo, 4, {}},
        {"no block", "MOTOR1_REGS\n1\n2\n", 13, {}},
        {"empty file", "", 13, {}},
        {"no registers line", "MOTOR1_PARAMS\n1\n2\n", 13, {}},
        {"second block without registers", block({"1"}) + "MOTOR1_PARAMS\n1\n", 13, {}},
        {"blank value line in the last block", block({"1", "  "}), 13, {}},
        {"comment value line in the first block", block({"1", "// no digits"}) + block({"2"}), 13, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty, so a success must leave exactly the expected bytes in para rather than
        // add to what was there.
        QByteArray para("stale");
        EXPECT_EQ(parseParameters(c.text, para), c.result);
        if (c.result == 0) {
            EXPECT_EQ(para, c.expected);
        }
    }
}

TEST(GenerateMParaVaro, MessagesOfEachFailure)
{
    QByteArray tooMany;
    for (int i = 0; i < 32; ++i)
        tooMany += block({"1"});
    struct Case
    {
        const char *name;
        QByteArray text;  // empty: missing
        int errorCode;
        BuildMessage message;
    };
    const std::vector<Case> cases = {
        {"missing", {}, 12,
         {"File missing", "The selected Parameter file could not be found, please check to make sure you have selected "
                          "a valid path."}},
        {"bad format", "nothing here\n", 13,
         {"File format", "The selected Parameters file has a bad format; please check to make sure you have selected a "
                         "valid file."}},
        {"too large", tooMany, 4, {"Parameters Data Size", "The Parameters data is too large."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ImageState state;
        BuildChoices choices;
        BuildMessages messages;
        // The missing case points at a name in the empty temporary folder that is never written.
        choices.hexPath = c.text.isEmpty() ? dir.filePath("none.txt") : writeFile(dir, "params.txt", c.text);
        generateMParaVaro(choices, state, messages);
        EXPECT_EQ(state.errorCode, c.errorCode);
        // Each failure yields exactly one message, compared title and text together.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.at(0), c.message);
    }
}
