/*
 * Checks actionListText, which turns the product, operation, two ports, the info and protect
 * choices and the checksum type into a step list, and also sets a protect label through a pointer.
 * The constants hold the rows that recur, and each case spells out the whole expected text.
 */
#include "actionlist.h"

#include <gtest/gtest.h>

namespace {

// Each row ends in a newline, so rows join by plain concatenation.
const QString H = "Load & Parse 8051 .hex file\n";
const QString B = "Load & Parse Varo .bin file\n";
const QString R = "Load & Parse Parameters file\n";
const QString I = "Create Varo Info structure\n";
const QString P = "Enable Memory Protection\n";
// C1 names comPort and C2 names newComPort. The cases use C2 for the "V2" operations and C1 for
// the others.
const QString C1 = "Connect to ZelCable via RS232 serial port (ttyUSB0)\n";
const QString C2 = "Connect to ZelCable via RS232 serial port (ttyUSB1)\n";
// An FS2 operation adds two rows in place of the cable connection.
const QString FS = "Create FS2 Tcl command script\nConnect to device via FS2 JTAG\n";

// One row of the table. info and protect feed the context, and label is the value expected through
// the pointer.
struct Case {
    const char *product;
    const char *operation;
    bool info, protect;
    quint32 chksumType;
    QString expected;
    ProtectLabel label;
};

} // namespace

TEST(ActionList, EveryRowOfTheList)
{
    // The offline operations nest their steps under STORE DATA and READ STORED DATA headings,
    // indented by three spaces.
    const QString offlineStore = "STORE DATA\n   Load & Parse 8051 .hex file\n   Load & Parse Varo .bin file\n";
    const QString offlineTail = "   Program and verify ZelCable EEPROM\nREAD STORED DATA\n"
                                "   Read data from ZelCable EEPROM\n   Export EEPROM image file\n";
    // The flags show up only in some operations. "Generate flash .bin Image" gets the info row
    // without the protect row, but the upload and OTP-with-Motor1 cases set info and get no info
    // row. With chksumType 0, the OTP checksum row says 8-bit over the cable and 16-bit over FS2.
    const Case cases[] = {
        {"ZUNMB206", "V2 ZelCable: Upload/Checksum flash", true, true, 1,
         C2 + "Read flash memory and save to file or calculate checksum (sum of 8-bit values)\n", ProtectLabel::Keep},
        {"ZUNMH602", "ZelCable: Upload/Checksum OTP", true, false, 0,
         C1 + "Read OTP memory and save to file or calculate checksum (sum of 8-bit values)\n", ProtectLabel::Keep},
        {"ZUNMH206", "FS2 JTAG: Calculate OTP checksum", true, false, 0,
         FS + "Read OTP memory and calculate checksum (sum of 16-bit values)\n", ProtectLabel::Keep},
        {"ZUNMB206", "FS2 JTAG: Calculate flash checksum", false, false, 7,
         FS + "Read flash memory and calculate checksum (sum of 8-bit values)\n", ProtectLabel::Keep},
        {"ZUNMB206", "ZelCable: Set up for offline use", true, true, 1,
         C1 + offlineStore + "   Create Varo Info structure\n   Build memory image\n   Enable Memory Protection\n" + offlineTail,
         ProtectLabel::Keep},
        {"ZUNMB602", "ZelCable: EEPROM .bin for offline use", false, false, 1,
         C1 + offlineStore + "   Build memory image\n" + offlineTail, ProtectLabel::Keep},
        {"ZUNMH477", "V2 ZelCable: Program Firmware & Parameters OTP", false, false, 1,
         B + R + "Build OTP ROM Image\n" + C2 + "Program and verify OTP memory\n", ProtectLabel::Keep},
        {"ZUNMH477", "ZelCable: Program Firmware & Parameters OTP", true, true, 1,
         B + R + "Build OTP ROM Image\n" + C1 + "Program and verify OTP memory\n", ProtectLabel::Keep},
        {"ZUNMH477", "V2 ZelCable: Program Parameters OTP", false, false, 1,
         R + "Build OTP ROM Image\n" + C2 + "Program and verify OTP memory\n", ProtectLabel::Keep},
        {"ZUNMH477", "ZelCable: Program Parameters OTP", false, false, 1,
         R + "Build OTP ROM Image\n" + C1 + "Program and verify OTP memory\n", ProtectLabel::Keep},
        {"ZUNMH477", "V2 ZelCable: Program SRAM", false, false, 1,
         B + "Build SRAM Image\n" + C2 + "Program and verify SRAM memory\n", ProtectLabel::Keep},
        {"ZUNMH477", "ZelCable: Program SRAM", true, true, 1,
         B + "Build SRAM Image\n" + C1 + "Program and verify SRAM memory\n", ProtectLabel::Keep},
        {"ZUNMH477", "Generate OTP ROM .bin Image", true, true, 1,
         B + R + "Build OTP ROM Image\nExport OTP image file\n", ProtectLabel::Keep},
        {"ZUNMH602", "Generate OTP ROM .bin Image", true, true, 1,
         H + B + I + "Build OTP ROM Image\n" + P + "Export OTP image file\n", ProtectLabel::Keep},
        {"ZUNMB206", "Generate flash .bin Image", true, false, 1,
         H + B + I + "Build Flash Memory Image\nExport flash image file\n", ProtectLabel::Keep},
        {"ZUNMB933", "Generate flash .bin with Motor1 Image", false, true, 1,
         H + B + "Build Flash Memory Image\n" + P + "Export flash image file\n", ProtectLabel::Keep},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", true, true, 1,
         H + B + I + "Build flash + OTP Memory Image\n" + P + "Export flash + OTPimage file\n", ProtectLabel::Keep},
        {"ZUNMB602", "ZelCable: Program EEPROM .bin", true, false, 1,
         H + B + I + "Build EEPROM Memory Image\n" + C1 + "Program and verify F300 EEPROM\n", ProtectLabel::Keep},
        {"ZUNMB602", "Generate EEPROM .bin Image", true, true, 1,
         H + B + I + "Build EEPROM image\nExport EEPROM image file\n", ProtectLabel::Keep},
        {"ZUNMB628", "Generate EEPROM C File Array Image", true, false, 1,
         H + B + I + "Build EEPROM image\nBuild C File Array around EEPROM image \nExport C File Array \n",
         ProtectLabel::Keep},
        {"ZUNMB652", "Generate FS2 TCL Script with Embedded EEPROM Image", false, false, 1,
         H + B + "Build EEPROM image\nBuild TCL script around EEPROM image \nExport TCL script file\n",
         ProtectLabel::Keep},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", true, true, 1,
         B + "Build OTP ROM Image\n" + C1 + "Program and/or verify OTP memory\n", ProtectLabel::Keep},
        {"ZUNMB933", "ZelCable: Program OTP without Motor1", true, false, 1,
         B + "Build OTP ROM Image\n" + C1 + "Program and/or verify OTP memory\n", ProtectLabel::Keep},
        {"ZUNMH602", "V2 ZelCable: Program OTP", true, true, 1,
         H + B + I + "Build OTP ROM Image\n" + P + C2 + "Program and/or verify OTP memory\n", ProtectLabel::Otp},
        {"ZUNMH602", "ZelCable: Program OTP", false, false, 1,
         H + B + "Build OTP ROM Image\n" + C1 + "Program and/or verify OTP memory\n", ProtectLabel::Otp},
        {"ZUNMH477", "V2 ZelCable: Program Firmware OTP", false, false, 1,
         B + "Build OTP ROM Image\n" + C2 + "Program and/or verify OTP memory\n", ProtectLabel::Otp},
        {"ZUNMH252", "FS2 JTAG: Program OTP", true, false, 1,
         H + B + I + "Build OTP ROM Image\n" + FS + "Program and/or verify OTP memory\n", ProtectLabel::Otp},
        {"ZUNMB206", "V2 ZelCable: Program flash", true, true, 1,
         H + B + I + "Build Flash Memory Image\n" + P + C2 + "Program and/or verify flash memory\n", ProtectLabel::Flash},
        {"ZUNMB933", "ZelCable: Program flash without Motor1 & Motor2", true, false, 1,
         H + I + "Build Flash Memory Image\n" + C1 + "Program and/or verify flash memory\n", ProtectLabel::Flash},
        {"ZUNMB236", "FS2 JTAG: Program flash", false, true, 1,
         H + B + "Build Flash Memory Image\n" + P + FS + "Program and/or verify flash memory\n", ProtectLabel::Flash},
    };
    // A fresh context is built for each case, with the ports fixed at ttyUSB0 and ttyUSB1 to match
    // C1 and C2.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.product) + " / " + c.operation);
        ActionListContext context;
        context.product = c.product;
        context.operation = c.operation;
        context.comPort = "ttyUSB0";
        context.newComPort = "ttyUSB1";
        context.infoStructure = c.info;
        context.protect = c.protect;
        context.chksumType = c.chksumType;
        ProtectLabel label = ProtectLabel::Keep;
        // The expected text is matched character for character, trailing spaces included. It is
        // compared as std::string so gtest can print both texts on a mismatch.
        EXPECT_EQ(actionListText(context, &label).toStdString(), c.expected.toStdString());
        // Only the program OTP and program flash cases expect a label other than Keep.
        EXPECT_EQ(label, c.label);
    }
}
