/*
 * Builds each product family's image from the shared example files through buildImage and checks
 * the output size, then checks one ZUNMB206 flash image byte by byte against its inputs. Each
 * build starts from a fresh ImageState, BuildChoices and BuildMessages. setGeometry must run
 * before buildImage, because it fills the state for the product and returns the info address text.
 * Any message left after a build counts as a failure, even when buildImage returns true.
 */
#include "imagebuilder.h"
#include "imagetestsupport.h"

#include <QDir>

using namespace imagetest;
using namespace VaroImage;

namespace {

// Resolved to an absolute path once, so each case only appends a file name to it.
const QString examples = QDir(VARO_FIXTURES "/../../examples").absolutePath();

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A failed open is recorded as a non-fatal failure naming the path; the function still returns
    // whatever readAll gives.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The program block of an engine file, read straight from its header.
QByteArray engineProgram(const QByteArray &file)
{
    // Bytes 4 and 5 hold a little-endian offset to a block that begins with its own little-endian
    // length. For example, offset bytes 0x10 0x00 give at = 16, the length is read from bytes 16
    // and 17, and the data begins at 18.
    const int at = quint8(file[4]) | (quint8(file[5]) << 8);
    const int length = quint8(file[at]) | (quint8(file[at + 1]) << 8);
    return file.mid(at + 2, length);
}

} // namespace

TEST(Examples, EveryFamilyBuildsFromTheExampleFiles)
{
    struct Case
    {
        const char *product;
        const char *operation;
        const char *hex;
        int size;
    };
    // The EEPROM size is a 4-byte header, 12 pages of one page-number byte plus 256 data bytes,
    // and a 2-byte checksum, the same format that EepromImage checks.
    const std::vector<Case> cases = {
        {"ZUNMB206", "Generate flash .bin Image", "program.hex", 0x10000},
        {"ZUNMB933", "Generate flash .bin with Motor1 Image", "program.hex", 0x10000},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", "program.hex", 0x13FE0},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", "program.hex", 0x3FE0},
        {"ZUNMH602", "Generate OTP ROM .bin Image", "program.hex", 0x10000},
        {"ZUNMH206", "Generate OTP ROM .bin Image", "program.hex", 0x8000},
        {"ZUNMB628", "Generate EEPROM .bin Image", "program.hex", 4 + 257 * 12 + 2},
        {"ZUNMH477", "Generate OTP ROM .bin Image", "parameters.txt", 0x3F80},
        {"ZUNMH477", "ZelCable: Program Parameters OTP", "parameters.txt", 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 / %2").arg(c.product, c.operation).toStdString());
        ImageState state;
        BuildChoices choices;
        BuildMessages messages;
        choices.product = c.product;
        choices.operation = c.operation;
        choices.infoAddressText = setGeometry(c.product, state);
        // Only the ZUNMH477 cases build without the info structure.
        choices.infoStructure = !QString(c.product).contains("ZUNMH477");
        choices.motor2 = true;
        choices.hexPath = examples + "/" + c.hex;
        choices.binPath = examples + "/motor1.bin";
        choices.fanBinPath = examples + "/motor2.bin";
        EXPECT_TRUE(buildImage("x", choices, state, messages));
        for (const BuildMessage &m : messages)
            ADD_FAILURE() << m.title.toStdString() << ": " << m.text.toStdString();
        EXPECT_EQ(state.outMem.size(), c.size);
    }
}

TEST(Examples, FlashImageHoldsTheExamplePrograms)
{
    ImageState state;
    BuildChoices choices;
    BuildMessages messages;
    choices.product = "ZUNMB206";
    choices.operation = "Generate flash .bin Image";
    choices.infoAddressText = setGeometry(choices.product, state);
    choices.infoStructure = true;
    choices.hexPath = examples + "/program.hex";
    choices.binPath = examples + "/motor1.bin";
    ASSERT_TRUE(buildImage("x", choices, state, messages));

    // Every data record of the HEX file is in the image at its address.
    int records = 0;
    for (const QByteArray &line : readAll(choices.hexPath).split('\n')) {
        const QByteArray raw = QByteArray::fromHex(line.trimmed().mid(1));
        // After the ':' is dropped and the line is decoded, raw[0] is the byte count, raw[1..2]
        // the big-endian address and raw[3] the record type. Only type-0 data records are
        // compared, and short or blank lines are skipped.
        if (raw.size() < 5 || raw[3] != 0)
            continue;
        const int address = (quint8(raw[1]) << 8) | quint8(raw[2]);
        EXPECT_EQ(state.outMem.mid(address, quint8(raw[0])), raw.mid(4, quint8(raw[0])));
        ++records;
    }
    // More than five compared records shows that the loop really walked the file rather than
    // passing on an empty read.
    EXPECT_GT(records, 5);
    const QByteArray engine = engineProgram(readAll(choices.binPath));
    ASSERT_EQ(engine.size(), 2048);
    // The engine program is stored in reverse, byte k at 0xFBFE - k, so its 2048 bytes fill
    // 0xF3FF..0xFBFE.
    for (int k = 0; k < engine.size(); ++k)
        ASSERT_EQ(state.outMem[0xFBFE - k], engine[k]) << k;
    // This comparison covers seven characters plus their terminating zero byte; the text that
    // follows starts one byte later, at offset 9.
    EXPECT_EQ(state.outMem.mid(0x4FA0, 8), QByteArray("pEMTROX", 8));
    EXPECT_EQ(state.outMem.mid(0x4FA0 + 9, 26), QByteArray("Fan motor FOC control v1.2"));
}
