/*
 * Builds the Action List text, one line per step, by testing the operation and product texts for
 * fixed fragments in a set order. A Lines collector gathers the steps and supplies the shared
 * ones: the cable connection with its port, the JTAG console steps, and the info-structure and
 * protection lines, which appear only when those options are on. actionListText picks the branch
 * and also reports through label which caption the protection check box should show.
 */
#include "actionlist.h"

#include <QStringList>

namespace {

bool has(const QString &text, const char *fragment)
{
    return text.contains(QLatin1String(fragment));
}

// Keeps only a reference to the context, so it must not outlive the ActionListContext it was built
// from.
class Lines
{
public:
    explicit Lines(const ActionListContext &c) : m_c(c) {}

    Lines &operator<<(const QString &line) { m_lines << line; return *this; }
    Lines &operator<<(const char *line) { m_lines << QString::fromLatin1(line); return *this; }

    void cable1() { *this << QStringLiteral("Connect to ZelCable via RS232 serial port (%1)").arg(m_c.comPort); }
    void cable2() { *this << QStringLiteral("Connect to ZelCable via RS232 serial port (%1)").arg(m_c.newComPort); }
    void fs2() { *this << "Create FS2 Tcl command script" << "Connect to device via FS2 JTAG"; }
    // The indent lets the same step appear as a sub-step under the offline item's STORE DATA and
    // READ STORED DATA headings.
    void info(const char *indent = "")
    {
        if (m_c.infoStructure)
            *this << QString::fromLatin1(indent) + QStringLiteral("Create Varo Info structure");
    }
    void protect(const char *indent = "")
    {
        if (m_c.protect)
            *this << QString::fromLatin1(indent) + QStringLiteral("Enable Memory Protection");
    }
    // The connection of a program item: FS2 first, then the cable generation.
    void connection()
    {
        const QString &op = m_c.operation;
        if (has(op, "FS2"))
            fs2();
        else if (has(op, "V2 ZelCable"))
            cable2();
        else
            cable1();
    }
    // Every line, the last one included, ends in a newline; with no lines the result is an empty
    // string.
    QString text() const
    {
        QString out;
        for (const QString &l : m_lines)
            out += l + QLatin1Char('\n');
        return out;
    }

private:
    const ActionListContext &m_c;
    QStringList m_lines;
};

} // namespace

QString actionListText(const ActionListContext &c, ProtectLabel *label)
{
    // Set first so that every early return leaves the caller's label at Keep; only the Program OTP
    // and Program flash branches further down change it.
    if (label)
        *label = ProtectLabel::Keep;
    const QString &t = c.operation;
    const QString &p = c.product;
    Lines l(c);
    const char *hexLine = "Load & Parse 8051 .hex file";
    const char *binLine = "Load & Parse Varo .bin file";
    const char *parLine = "Load & Parse Parameters file";

    // Matching "hecksum" catches both "Checksum" and "checksum". Cable checksum items always sum
    // 8-bit values. The other checksum items go through the JTAG console: chksumType 0 gives
    // 16-bit sums, any other value gives 8-bit sums.
    if (has(t, "hecksum")) {
        const bool otp = has(t, "OTP");
        if (has(t, "V2 ZelCable") || has(t, "ZelCable")) {
            has(t, "V2 ZelCable") ? l.cable2() : l.cable1();
            l << (otp ? "Read OTP memory and save to file or calculate checksum (sum of 8-bit values)"
                      : "Read flash memory and save to file or calculate checksum (sum of 8-bit values)");
        } else {
            l.fs2();
            const QString line = otp ? QStringLiteral("Read OTP memory and calculate checksum (sum of %1-bit values)")
                                     : QStringLiteral("Read flash memory and calculate checksum (sum of %1-bit values)");
            l << line.arg(c.chksumType != 0 ? 8 : 16);
        }
        return l.text();
    }
    // Offline items always list the first cable port, comPort, and describe both halves: storing
    // the image in the cable and reading it back to a file.
    if (has(t, "offline")) {
        l.cable1();
        l << "STORE DATA" << "   Load & Parse 8051 .hex file" << "   Load & Parse Varo .bin file";
        l.info("   ");
        l << "   Build memory image";
        l.protect("   ");
        l << "   Program and verify ZelCable EEPROM" << "READ STORED DATA"
          << "   Read data from ZelCable EEPROM" << "   Export EEPROM image file";
        return l.text();
    }

    // First lines: what is read.
    if (has(p, "ZUNMH477")) {
        // For this product family, only the parameter items read the parameters file; every other
        // item reads the .bin alone, with no .hex.
        l << ((has(t, "ZelCable: Program Parameters OTP") || has(t, "Generate Parameters")) ? parLine : binLine);
    } else if (has(p, "ZUNMB9") && has(t, "Program OTP")) {
        l << binLine;
    } else if (has(p, "ZUNMB9") && has(t, "without Motor1 & Motor2")) {
        l << hexLine;
    } else {
        l << hexLine << binLine;
    }

    // Each V2 text is tested before its plain form because the plain text is also a substring of
    // it. For example, "ZelCable: Program SRAM" also matches "V2 ZelCable: Program SRAM", which
    // would otherwise get the first-generation port.
    if (has(t, "V2 ZelCable: Program Firmware & Parameters OTP")) {
        l << parLine << "Build OTP ROM Image";
        l.cable2();
        l << "Program and verify OTP memory";
    } else if (has(t, "ZelCable: Program Firmware & Parameters OTP")) {
        l << parLine << "Build OTP ROM Image";
        l.cable1();
        l << "Program and verify OTP memory";
    } else if (has(t, "V2 ZelCable: Program Parameters OTP")) {
        l << "Build OTP ROM Image";
        l.cable2();
        l << "Program and verify OTP memory";
    } else if (has(t, "ZelCable: Program Parameters OTP")) {
        l << "Build OTP ROM Image";
        l.cable1();
        l << "Program and verify OTP memory";
    } else if (has(t, "V2 ZelCable: Program SRAM")) {
        l << "Build SRAM Image";
        l.cable2();
        l << "Program and verify SRAM memory";
    } else if (has(t, "ZelCable: Program SRAM")) {
        l << "Build SRAM Image";
        l.cable1();
        l << "Program and verify SRAM memory";
    } else if (has(t, "OTP ROM .bin")) {
        // This product family builds its OTP image from the parameters file and gets no
        // info-structure or protection lines.
        if (has(p, "ZUNMH4")) {
            l << parLine << "Build OTP ROM Image";
        } else {
            l.info();
            l << "Build OTP ROM Image";
            l.protect();
        }
        l << "Export OTP image file";
    } else if (has(t, "flash .bin")) {
        l.info();
        l << "Build Flash Memory Image";
        l.protect();
        l << "Export flash image file";
    } else if (has(t, "flash + OTP .bin")) {
        l.info();
        l << "Build flash + OTP Memory Image";
        l.protect();
        l << "Export flash + OTPimage file";
    } else if (has(t, "Program EEPROM")) {
        l.info();
        l << "Build EEPROM Memory Image";
        l.cable1();
        l << "Program and verify F300 EEPROM";
    } else if (has(t, "EEPROM .bin")) {
        l.info();
        l << "Build EEPROM image" << "Export EEPROM image file";
    } else if (has(t, "C File Array")) {
        l.info();
        l << "Build EEPROM image" << "Build C File Array around EEPROM image " << "Export C File Array ";
    } else if (has(t, "TCL")) {
        l.info();
        l << "Build EEPROM image" << "Build TCL script around EEPROM image " << "Export TCL script file";
    } else if (has(p, "ZUNMB9") && has(t, "Program OTP")) {
        l << "Build OTP ROM Image";
        l.cable1();
        l << "Program and/or verify OTP memory";
    } else if (has(t, "Program OTP") || has(t, "Program Parameters OTP") || has(t, "Program Firmware OTP")) {
        l.info();
        l << "Build OTP ROM Image";
        l.protect();
        l.connection();
        l << "Program and/or verify OTP memory";
        if (label)
            *label = ProtectLabel::Otp;
    } else if (has(t, "Program flash")) {
        l.info();
        l << "Build Flash Memory Image";
        l.protect();
        l.connection();
        l << "Program and/or verify flash memory";
        if (label)
            *label = ProtectLabel::Flash;
    }
    // An operation that matches none of the branches yields only the lines for the inputs that are
    // read.
    return l.text();
}
