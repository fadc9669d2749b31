/*
 * Turns an operation's text into the short action code that a button or batch switch runs, by
 * looking for fixed fragments in that text. forButton chooses by button, while forBatchSwitch and
 * batchDefault first send export and checksum items to "x" before they look at the switch.
 */
#include "actioncodes.h"

namespace actioncodes {
namespace {

bool has(const QString &text, const char *fragment)
{
    return text.contains(QLatin1String(fragment));
}

// Export and checksum items run their one action whatever the switch says.
bool isExportOrChecksum(const QString &op)
{
    return has(op, "OTP ROM .bin") || has(op, "EEPROM .bin") || has(op, "C File Array")
        || has(op, "TCL") || has(op, "checksum");
}

} // namespace

// Example under Execute: a cable item whose text holds "offline" gives "re". A non-cable item
// holding "Upload" gives "c". Anything else gives "pv" if its text holds "SRAM", otherwise "x".
QString forButton(Button button, const QString &op)
{
    const bool cable = has(op, "ZelCable");
    switch (button) {
    case Button::Execute:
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

QString forBatchSwitch(const QString &op, const QString &batchSwitch)
{
    if (isExportOrChecksum(op))
        return QStringLiteral("x");
    if (batchSwitch == QLatin1String("-x"))
        return has(op, "FS2") ? QStringLiteral("p") : QStringLiteral("pv");
    if (batchSwitch == QLatin1String("-v"))
        return QStringLiteral("x");
    // Any other switch becomes its code with the leading dash dropped, so "-us" gives "us" and
    // "-se" gives "se".
    return batchSwitch.mid(1);
}

QString batchDefault(const QString &op)
{
    if (isExportOrChecksum(op))
        return QStringLiteral("x");
    return has(op, "FS2") ? QStringLiteral("p") : QStringLiteral("pv");
}

} // namespace actioncodes
