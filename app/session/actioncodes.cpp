/*
 * Maps an operation's display text and a window button or batch switch to a short action code,
 * then answers questions about a code. Every decision is a case-sensitive substring test on the
 * operation text, so renaming a catalogue entry changes behaviour. For cable items, forBatchSwitch
 * and batchDefault reuse forButton so that a batch run does what the matching button does.
 * writesFile and changesChip both build on handsOverToBackEnd.
 */
#include "actioncodes.h"

namespace actioncodes {
namespace {

bool has(const QString &text, const char *fragment)
{
    return text.contains(QLatin1String(fragment));
}

// Codes a batch switch may name after its minus sign; "-" alone leaves an empty code and is
// rejected.
constexpr const char *kCodes[] = {"p", "pv", "x", "c", "ck", "u", "us", "s", "l", "se", "re"};

bool isCable(const QString &op)
{
    return has(op, "ZelCable");
}

// Export and checksum items run their one action whatever the switch says. Cable
// items are never among them, though some name an EEPROM .bin.
bool isExportOrChecksum(const QString &op)
{
    // "checksum" is lowercase, so "FS2 JTAG: Calculate OTP checksum" matches; the cable items
    // spell "Checksum" but are excluded first anyway.
    return !isCable(op)
        && (has(op, "OTP ROM .bin") || has(op, "EEPROM .bin") || has(op, "C File Array") || has(op, "TCL")
            || has(op, "checksum"));
}

} // namespace

QString forButton(Button button, const QString &op)
{
    const bool cable = isCable(op);
    switch (button) {
    case Button::Execute:
        // A cable item that is neither a checksum nor an offline item falls through to the SRAM
        // test: "ZelCable: Program SRAM" gives "pv" and "ZelCable: Program OTP" gives "x".
        if (cable) {
            if (has(op, "Checksum")) return QStringLiteral("ck");
            if (has(op, "offline")) return QStringLiteral("re");
        } else if (has(op, "Upload")) {
            return QStringLiteral("c");
        }
        return has(op, "SRAM") ? QStringLiteral("pv") : QStringLiteral("x");
    case Button::ProgramVerify:
        if (has(op, "Upload")) return cable ? QStringLiteral("us") : QStringLiteral("u");
        if (cable && has(op, "offline")) return QStringLiteral("se");
        return QStringLiteral("pv");
    case Button::Program:
        return has(op, "Upload") ? QStringLiteral("s") : QStringLiteral("p");
    }
    return QString();
}

bool isBatchSwitch(const QString &batchSwitch)
{
    if (batchSwitch == QLatin1String("-x") || batchSwitch == QLatin1String("-v"))
        return true;
    if (!batchSwitch.startsWith(QLatin1Char('-')))
        return false;
    const QString code = batchSwitch.mid(1);
    for (const char *c : kCodes) {
        if (code == QLatin1String(c))
            return true;
    }
    return false;
}

QString forBatchSwitch(const QString &op, const QString &batchSwitch)
{
    if (isExportOrChecksum(op))
        return QStringLiteral("x");
    if (isCable(op)) {
        if (batchSwitch == QLatin1String("-x"))
            return forButton(Button::ProgramVerify, op);
        if (batchSwitch == QLatin1String("-v"))
            return forButton(Button::Execute, op);
    }
    // Non-cable items: "FS2 JTAG: Program flash" with "-x" gives "p", and other items give "pv".
    if (batchSwitch == QLatin1String("-x"))
        return has(op, "FS2") ? QStringLiteral("p") : QStringLiteral("pv");
    if (batchSwitch == QLatin1String("-v"))
        return QStringLiteral("x");
    // Any other valid switch passes its code through, so "-us" gives "us".
    return batchSwitch.mid(1);
}

QString batchDefault(const QString &op)
{
    if (isExportOrChecksum(op))
        return QStringLiteral("x");
    if (isCable(op))
        return forButton(Button::ProgramVerify, op);
    return has(op, "FS2") ? QStringLiteral("p") : QStringLiteral("pv");
}

bool handsOverToBackEnd(const QString &code, const QString &op)
{
    // Example: "Generate OTP ROM .bin Image" with "x" contains no "Program", so its image goes to
    // a file.
    return has(op, "Program") || code == QLatin1String("c") || code == QLatin1String("se");
}

bool writesFile(const QString &code, const QString &op, bool batchRun)
{
    // Upload-and-save codes end in a file whatever the operation.
    if (code == QLatin1String("us") || code == QLatin1String("re"))
        return true;
    if (code == QLatin1String("u") && !has(op, "checksum"))
        return batchRun;
    // Checksums, uploads into memory and loads never reach the hand-over.
    if (has(op, "checksum") || code == QLatin1String("ck") || code == QLatin1String("u")
        || code == QLatin1String("l"))
        return false;
    return !handsOverToBackEnd(code, op);
}

bool changesChip(const QString &code, const QString &op)
{
    // Only programming codes that hand over can alter the chip; "c" hands over but is not among
    // them.
    if (has(op, "checksum") || !handsOverToBackEnd(code, op))
        return false;
    return code == QLatin1String("p") || code == QLatin1String("pv") || code == QLatin1String("se");
}

} // namespace actioncodes
