/*
 * Checks the product catalogue and the action-code rules against fixed tables: the product list
 * and its order, each product's memory geometry, the operation list of each family, the family
 * rule, and the codes that window buttons and batch switches give for an operation text. Operation
 * lists are compared as "text=code" lines, with separator rows carrying the code "n". The widest
 * test walks every non-separator item of every product through batchDefault and forBatchSwitch, so
 * a catalogue item with no row in its table fails. The order of productNames is the product index
 * that a project file's second line selects.
 */
#include "actioncodes.h"
#include "productcatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace catalogue;

// A name's index is the product number in a project file, so 10 selects ZUNMB206 and 11 ZUNMH206;
// reordering the list changes what existing project files select.
TEST(Catalogue, ProductsInListOrder)
{
    EXPECT_EQ(productNames(),
              QStringList({"ZUNMB602", "ZUNMH602", "ZUNMB652", "ZUNMH652", "ZUNMB606", "ZUNMH606", "ZUNMB622",
                           "ZUNMH622", "ZUNMB628", "ZUNMH628", "ZUNMB206", "ZUNMH206", "ZUNMB252", "ZUNMH252",
                           "ZUNMB236", "ZUNMH238", "ZUNMB233", "ZUNMB933", "ZUNMH477"}));
}

// Every product's geometry; -1 marks a member the product leaves as it was.
TEST(Catalogue, GeometryOfEveryProduct)
{
    // The six numbers are compared with the Geometry's optional members, and info with
    // infoAddressText, where nullptr means no info address at all.
    struct Row {
        const char *product;
        qint64 hexOffset, codeLimit, memSize, varoMax, fanMax, pgmMax;
        const char *info;
    };
    const Row rows[] = {
        {"ZUNMB602", 0, 0xE200, 0x10000, 0x1600, -1, 0xC000, "0x5FA0"},
        {"ZUNMH602", 0, 0xE200, 0x10000, 0x1600, -1, 0xE000, "0x5FA0"},
        {"ZUNMB652", 0, 0xE200, 0x10000, 0x1600, -1, 0xC000, "0x5FA0"},
        {"ZUNMH652", 0, 0xE200, 0x10000, 0x1600, -1, 0xE000, "0x5FA0"},
        {"ZUNMB606", 0, 0xE200, 0x10000, 0x1600, -1, 0xC000, "0x5FA0"},
        {"ZUNMH606", 0, 0xE200, 0x10000, 0x1600, -1, 0xE000, "0x5FA0"},
        {"ZUNMB622", 0, 0xE200, 0x10000, 0x1600, -1, 0xC000, "0xBFA0"},
        {"ZUNMH622", 0, 0xE200, 0x10000, 0x1600, -1, 0xE000, "0xBFA0"},
        {"ZUNMB628", 0, 0xE200, 0x10000, 0x1600, -1, 0xC000, "0xBFA0"},
        {"ZUNMH628", 0, 0xE200, 0x10000, 0x1600, -1, 0xE000, "0xBFA0"},
        {"ZUNMB206", 0, -1, 0x10000, 0x2FFF, -1, 0xCC00, "0x4FA0"},
        {"ZUNMH206", 0, -1, 0x8000, 0x3000, -1, -1, "0x4FA0"},
        {"ZUNMB252", 0, -1, 0x10000, 0x2FFF, -1, 0xCC00, "0x4FA0"},
        {"ZUNMH252", 0, -1, 0x8000, 0x3000, -1, -1, "0x4FA0"},
        {"ZUNMB236", 0, -1, 0x10000, 0x2FFF, -1, 0xCC00, "0x4FA0"},
        {"ZUNMH238", 0, -1, 0x8000, 0x3000, -1, -1, "0x4FA0"},
        {"ZUNMB233", 0, -1, 0x10000, 0x2FFF, -1, 0xCC00, "0x4FA0"},
        {"ZUNMB933", 0, -1, 0x10000, 0x2FFF, 0x2200, 0xAA00, "0x4FA0"},
        {"ZUNMH477", -1, -1, 0x3000, 0x2FFF, -1, -1, nullptr},
    };
    // A negative want demands an empty optional; otherwise the value must match exactly. ZUNMH206
    // must hold memSize 0x8000 while its codeLimit, given as -1, must be unset.
    auto same = [](const std::optional<quint32> &got, qint64 want) {
        return want < 0 ? !got.has_value() : (got.has_value() && *got == quint32(want));
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.product);
        const Geometry g = geometryFor(r.product);
        EXPECT_TRUE(same(g.hexOffset, r.hexOffset));
        EXPECT_TRUE(same(g.codeLimit, r.codeLimit));
        EXPECT_TRUE(same(g.memSize, r.memSize));
        EXPECT_TRUE(same(g.varoMaxSize, r.varoMax));
        EXPECT_TRUE(same(g.fanMaxSize, r.fanMax));
        EXPECT_TRUE(same(g.pgmMaxSize, r.pgmMax));
        if (r.info)
            EXPECT_EQ(g.infoAddressText.value_or("<none>"), r.info);
        else
            EXPECT_FALSE(g.infoAddressText.has_value());
    }
}

namespace {
// Renders a product's operations as "text=code" lines in list order, separators included, so a
// whole list compares as one string.
QString listOf(const QString &product)
{
    QString out;
    for (const OperationItem &i : operationsFor(product))
        out += QString("%1=%2\n").arg(i.text, i.code);
    return out;
}
// A separator row as listOf prints it; the code "n" marks a line that is not an operation.
const char *const kSep = "--------------------------------------=n\n";
} // namespace

TEST(Catalogue, OperationListOfEveryFamily)
{
    const QString h477 = QString("V2 ZelCable: Program SRAM=99\nV2 ZelCable: Program Firmware OTP=3\n"
                                 "V2 ZelCable: Program Parameters OTP=5\nV2 ZelCable: Program Firmware & Parameters OTP=7\n")
        + kSep
        + "ZelCable: Program SRAM=99\nZelCable: Program Firmware OTP=2\nZelCable: Program Parameters OTP=4\n"
          "ZelCable: Program Firmware & Parameters OTP=6\n"
        + kSep + "Generate OTP ROM .bin Image=TOTPIMAGE\n";
    const QString otp = QString("V2 ZelCable: Program OTP=100\nV2 ZelCable: Upload/Checksum OTP=ZELOCHK\n") + kSep
        + "ZelCable: Program OTP=100\nZelCable: Upload/Checksum OTP=ZELOCHK\nZelCable: Set up for offline use=ZELOFFLN\n"
        + kSep + "FS2 JTAG: Program OTP=1\nFS2 JTAG: Calculate OTP checksum=FS2OCHK\n" + kSep
        + "Generate OTP ROM .bin Image=OTPIMAGE\n";
    const QString flash = QString("V2 ZelCable: Program flash=ZELFLASH\nV2 ZelCable: Upload/Checksum flash=ZELFCHK\n")
        + kSep
        + "ZelCable: Program flash=ZELFLASH\nZelCable: Upload/Checksum flash=ZELFCHK\n"
          "ZelCable: Set up for offline use=ZELFFFLN\n"
        + kSep + "FS2 JTAG: Program flash=FS2FLASH\nFS2 JTAG: Calculate flash checksum=FS2FCHK\n" + kSep
        + "Generate flash .bin Image=FLASHIMAGE\n";
    // The socket-board line is a separator too: same code n, different text.
    const QString dual = QString("ZelCable: Program flash=ZELFLASH\nZelCable: Program flash without Motor1 & Motor2=ZELFLASH\n"
                                 "ZelCable: Upload/Checksum flash=ZELFCHK\n----------(Need Socket Board)---------=n\n"
                                 "ZelCable: Program OTP with Motor1=TINY\nZelCable: Program OTP without Motor1=TINY\n")
        + kSep + "FS2 JTAG: Program flash=FS2FLASH\nFS2 JTAG: Calculate flash checksum=FS2FCHK\n" + kSep
        + "Generate flash .bin with Motor1 Image=FLASHIMAGE\n"
          "Generate flash + OTP .bin Image Motor1 in OTP=FLASHIMAGE\n"
          "Generate flash + OTP .bin Image Motor1 in FLASH=FLASHIMAGE\n";
    const QString eeprom = QString("Generate EEPROM .bin Image=EEPROMIMAGE\n"
                                   "Generate FS2 TCL Script with Embedded EEPROM Image=EEPROMTCL\n"
                                   "Generate EEPROM C File Array Image=CFILEARRAY\n")
        + kSep + "ZelCable: Program EEPROM .bin=ZELEEPROM\nZelCable: EEPROM .bin for offline use=ZELEFFLN\n";

    // ZUNMH602 and ZUNMH206 share the OTP list, and ZUNMB602 and ZUNMB628 the EEPROM list.
    const std::pair<const char *, QString> cases[] = {
        {"ZUNMH477", h477}, {"ZUNMH602", otp}, {"ZUNMH206", otp}, {"ZUNMB206", flash},
        {"ZUNMB933", dual}, {"ZUNMB602", eeprom}, {"ZUNMB628", eeprom},
    };
    for (const auto &[product, expected] : cases) {
        SCOPED_TRACE(product);
        EXPECT_EQ(listOf(product), expected);
    }
}

TEST(Catalogue, FamilyRule)
{
    EXPECT_TRUE(sameFamily("ZUNMB602", "ZUNMB628"));
    EXPECT_TRUE(sameFamily("ZUNMH206", "ZUNMH238"));
    // Sharing a list does not make two products one family.
    EXPECT_FALSE(sameFamily("ZUNMH602", "ZUNMH206")); // same list, different family
    EXPECT_FALSE(sameFamily("ZUNMB233", "ZUNMB933"));
    // Names not in the catalogue, and the empty name, are never of any family.
    EXPECT_FALSE(sameFamily("ZUNMB602", "none"));
    EXPECT_FALSE(sameFamily("ZUNMB602", ""));
}

// The code each window button gives for an operation text. The invented "Some Upload item" gets c,
// u and s while real Upload/Checksum items get ck, us and s, so the result comes from the text
// itself, not a catalogue lookup; SRAM items give pv even for Execute.
TEST(ActionCodes, ButtonsGiveTheirCodes)
{
    using actioncodes::Button;
    struct Row {
        const char *op;
        const char *execute, *pgmver, *program;
    };
    const Row rows[] = {
        {"ZelCable: Upload/Checksum flash", "ck", "us", "s"},
        {"V2 ZelCable: Upload/Checksum OTP", "ck", "us", "s"},
        {"ZelCable: Set up for offline use", "re", "se", "p"},
        {"ZelCable: EEPROM .bin for offline use", "re", "se", "p"},
        {"ZelCable: Program SRAM", "pv", "pv", "p"},
        {"ZelCable: Program OTP", "x", "pv", "p"},
        {"FS2 JTAG: Program flash", "x", "pv", "p"},
        {"FS2 JTAG: Calculate OTP checksum", "x", "pv", "p"},
        {"Some Upload item", "c", "u", "s"},
        {"FS2 JTAG: Program SRAM", "pv", "pv", "p"},
        {"Generate EEPROM .bin Image", "x", "pv", "p"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.op);
        EXPECT_EQ(actioncodes::forButton(Button::Execute, r.op), r.execute);
        EXPECT_EQ(actioncodes::forButton(Button::ProgramVerify, r.op), r.pgmver);
        EXPECT_EQ(actioncodes::forButton(Button::Program, r.op), r.program);
    }
}

// Export items give x whatever the switch, even -u, -pv and -p; "FS2 JTAG: Program OTP" gives p
// with no switch or -x; "ZelCable: Program OTP" gives pv and turns -v into x.
TEST(ActionCodes, BatchSwitchesAndDefaults)
{
    struct Row {
        const char *op, *batchSwitch, *code;
    };
    const Row rows[] = {
        {"Generate EEPROM .bin Image", "-x", "x"},
        {"Generate EEPROM .bin Image", nullptr, "x"},
        {"Generate EEPROM C File Array Image", "-u", "x"},
        {"Generate FS2 TCL Script with Embedded EEPROM Image", "-pv", "x"},
        {"Generate OTP ROM .bin Image", "-p", "x"},
        {"FS2 JTAG: Calculate flash checksum", "-x", "x"},
        {"FS2 JTAG: Program OTP", nullptr, "p"},
        {"FS2 JTAG: Program OTP", "-x", "p"},
        {"ZelCable: Program OTP", nullptr, "pv"},
        {"ZelCable: Program OTP", "-x", "pv"},
        {"ZelCable: Program OTP", "-v", "x"},
        {"ZelCable: Upload/Checksum flash", "-us", "us"}, // "Checksum" is not "checksum"
        {"ZelCable: Program flash", "-l", "l"},
        {"ZelCable: Program flash", "-c", "c"},
        {"Generate flash .bin Image", nullptr, "pv"}, // not an export item for the batch road
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + (r.batchSwitch ? r.batchSwitch : "(none)"));
        // A null switch means a run with no switch, answered by batchDefault.
        const QString code = r.batchSwitch ? actioncodes::forBatchSwitch(r.op, r.batchSwitch)
                                           : actioncodes::batchDefault(r.op);
        EXPECT_EQ(code, r.code);
    }
}

TEST(ActionCodes, BatchCodeOfEveryItemOfEveryFamily)
{
    // Codes with no switch, -x, -v and -us. Cable items follow the window's buttons;
    // FS2 and export items keep their own rules.
    struct Row {
        // Expected codes for no switch, -x, -v and -us, in that order.
        const char *op, *none, *x, *v, *us;
    };
    const Row rows[] = {
        {"V2 ZelCable: Program SRAM", "pv", "pv", "pv", "us"},
        {"V2 ZelCable: Program Firmware OTP", "pv", "pv", "x", "us"},
        {"V2 ZelCable: Program Parameters OTP", "pv", "pv", "x", "us"},
        {"V2 ZelCable: Program Firmware & Parameters OTP", "pv", "pv", "x", "us"},
        {"ZelCable: Program SRAM", "pv", "pv", "pv", "us"},
        {"ZelCable: Program Firmware OTP", "pv", "pv", "x", "us"},
        {"ZelCable: Program Parameters OTP", "pv", "pv", "x", "us"},
        {"ZelCable: Program Firmware & Parameters OTP", "pv", "pv", "x", "us"},
        {"Generate OTP ROM .bin Image", "x", "x", "x", "x"},
        {"V2 ZelCable: Program OTP", "pv", "pv", "x", "us"},
        {"V2 ZelCable: Upload/Checksum OTP", "us", "us", "ck", "us"},
        {"ZelCable: Program OTP", "pv", "pv", "x", "us"},
        {"ZelCable: Upload/Checksum OTP", "us", "us", "ck", "us"},
        {"ZelCable: Set up for offline use", "se", "se", "re", "us"},
        {"FS2 JTAG: Program OTP", "p", "p", "x", "us"},
        {"FS2 JTAG: Calculate OTP checksum", "x", "x", "x", "x"},
        {"V2 ZelCable: Program flash", "pv", "pv", "x", "us"},
        {"V2 ZelCable: Upload/Checksum flash", "us", "us", "ck", "us"},
        {"ZelCable: Program flash", "pv", "pv", "x", "us"},
        {"ZelCable: Upload/Checksum flash", "us", "us", "ck", "us"},
        {"FS2 JTAG: Program flash", "p", "p", "x", "us"},
        {"FS2 JTAG: Calculate flash checksum", "x", "x", "x", "x"},
        {"Generate flash .bin Image", "pv", "pv", "x", "us"},
        {"ZelCable: Program flash without Motor1 & Motor2", "pv", "pv", "x", "us"},
        {"ZelCable: Program OTP with Motor1", "pv", "pv", "x", "us"},
        {"ZelCable: Program OTP without Motor1", "pv", "pv", "x", "us"},
        {"Generate flash .bin with Motor1 Image", "pv", "pv", "x", "us"},
        {"Generate flash + OTP .bin Image Motor1 in OTP", "pv", "pv", "x", "us"},
        {"Generate flash + OTP .bin Image Motor1 in FLASH", "pv", "pv", "x", "us"},
        {"Generate EEPROM .bin Image", "x", "x", "x", "x"},
        {"Generate FS2 TCL Script with Embedded EEPROM Image", "x", "x", "x", "x"},
        {"Generate EEPROM C File Array Image", "x", "x", "x", "x"},
        {"ZelCable: Program EEPROM .bin", "pv", "pv", "x", "us"},
        {"ZelCable: EEPROM .bin for offline use", "se", "se", "re", "us"},
    };
    // Counts the items checked, so an empty catalogue cannot pass unnoticed.
    int checked = 0;
    for (const QString &product : catalogue::productNames()) {
        for (const catalogue::OperationItem &item : catalogue::operationsFor(product)) {
            // Separator rows are skipped; they are not operations.
            if (QLatin1String(item.code) == QLatin1String("n"))
                continue;
            const QString op = QString::fromLatin1(item.text);
            SCOPED_TRACE((product + " / " + op).toStdString());
            const Row *row = std::find_if(std::begin(rows), std::end(rows),
                                          [&op](const Row &r) { return op == QLatin1String(r.op); });
            // ASSERT stops the test at the first catalogue item with no row; the trace names the
            // product and item.
            ASSERT_NE(row, std::end(rows)) << "item missing from the table";
            EXPECT_EQ(actioncodes::batchDefault(op), row->none);
            EXPECT_EQ(actioncodes::forBatchSwitch(op, "-x"), row->x);
            EXPECT_EQ(actioncodes::forBatchSwitch(op, "-v"), row->v);
            EXPECT_EQ(actioncodes::forBatchSwitch(op, "-us"), row->us);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(ActionCodes, OnlyCodeSwitchesAreValid)
{
    // Twelve switches are accepted; matching is exact and case-sensitive.
    for (const char *s : {"-x", "-v", "-p", "-pv", "-c", "-ck", "-u", "-us", "-s", "-l", "-se", "-re"})
        EXPECT_TRUE(actioncodes::isBatchSwitch(s)) << s;
    // Unknown codes, a bare dash, empty text, codes without a dash, "-X", joined codes and a
    // double dash are all refused.
    for (const char *s : {"-zz", "-", "", "x", "pv", "-X", "-pvx", "--us"})
        EXPECT_FALSE(actioncodes::isBatchSwitch(s)) << s;
}
