/*
 * Holds fixed tables of chip models, per-family operation lists and memory geometry, and answers
 * lookups on them by substring tests on the product text. operationsFor and sameFamily decide
 * which list a product shows and whether a product change keeps the current operation. geometryFor
 * folds every matching geometry row in table order, and applyGeometry copies the result into an
 * ImageState. translatedSelection maps the indices of older projects onto the current lists.
 */
#include "productcatalogue.h"

#include "imagestate.h"

#include <algorithm>
#include <iterator>


namespace catalogue {
namespace {

// The position in this list is the product index that settings and project files store, so
// reordering changes what saved files select.
const char *const kProducts[] = {
    "ZUNMB602", "ZUNMH602", "ZUNMB652", "ZUNMH652", "ZUNMB606", "ZUNMH606", "ZUNMB622",
    "ZUNMH622", "ZUNMB628", "ZUNMH628", "ZUNMB206", "ZUNMH206", "ZUNMB252", "ZUNMH252",
    "ZUNMB236", "ZUNMH238", "ZUNMB233", "ZUNMB933", "ZUNMH477",
};

// Separator rows carry code "n"; the session skips them by the "----" in their text, which the
// "(Need Socket Board)" row also has.
constexpr const char *kSeparator = "--------------------------------------";

const OperationItem kZunmh477Ops[] = {
    {"V2 ZelCable: Program SRAM", "99"},
    {"V2 ZelCable: Program Firmware OTP", "3"},
    {"V2 ZelCable: Program Parameters OTP", "5"},
    {"V2 ZelCable: Program Firmware & Parameters OTP", "7"},
    {kSeparator, "n"},
    {"ZelCable: Program SRAM", "99"},
    {"ZelCable: Program Firmware OTP", "2"},
    {"ZelCable: Program Parameters OTP", "4"},
    {"ZelCable: Program Firmware & Parameters OTP", "6"},
    {kSeparator, "n"},
    {"Generate OTP ROM .bin Image", "TOTPIMAGE"},
};

const OperationItem kOtpOps[] = {
    {"V2 ZelCable: Program OTP", "100"},
    {"V2 ZelCable: Upload/Checksum OTP", "ZELOCHK"},
    {kSeparator, "n"},
    {"ZelCable: Program OTP", "100"},
    {"ZelCable: Upload/Checksum OTP", "ZELOCHK"},
    {"ZelCable: Set up for offline use", "ZELOFFLN"},
    {kSeparator, "n"},
    {"FS2 JTAG: Program OTP", "1"},
    {"FS2 JTAG: Calculate OTP checksum", "FS2OCHK"},
    {kSeparator, "n"},
    {"Generate OTP ROM .bin Image", "OTPIMAGE"},
};

const OperationItem kFlashOps[] = {
    {"V2 ZelCable: Program flash", "ZELFLASH"},
    {"V2 ZelCable: Upload/Checksum flash", "ZELFCHK"},
    {kSeparator, "n"},
    {"ZelCable: Program flash", "ZELFLASH"},
    {"ZelCable: Upload/Checksum flash", "ZELFCHK"},
    {"ZelCable: Set up for offline use", "ZELFFFLN"},
    {kSeparator, "n"},
    {"FS2 JTAG: Program flash", "FS2FLASH"},
    {"FS2 JTAG: Calculate flash checksum", "FS2FCHK"},
    {kSeparator, "n"},
    {"Generate flash .bin Image", "FLASHIMAGE"},
};

const OperationItem kDualMotorOps[] = {
    {"ZelCable: Program flash", "ZELFLASH"},
    {"ZelCable: Program flash without Motor1 & Motor2", "ZELFLASH"},
    {"ZelCable: Upload/Checksum flash", "ZELFCHK"},
    {"----------(Need Socket Board)---------", "n"},
    {"ZelCable: Program OTP with Motor1", "TINY"},
    {"ZelCable: Program OTP without Motor1", "TINY"},
    {kSeparator, "n"},
    {"FS2 JTAG: Program flash", "FS2FLASH"},
    {"FS2 JTAG: Calculate flash checksum", "FS2FCHK"},
    {kSeparator, "n"},
    {"Generate flash .bin with Motor1 Image", "FLASHIMAGE"},
    {"Generate flash + OTP .bin Image Motor1 in OTP", "FLASHIMAGE"},
    {"Generate flash + OTP .bin Image Motor1 in FLASH", "FLASHIMAGE"},
};

const OperationItem kEepromOps[] = {
    {"Generate EEPROM .bin Image", "EEPROMIMAGE"},
    {"Generate FS2 TCL Script with Embedded EEPROM Image", "EEPROMTCL"},
    {"Generate EEPROM C File Array Image", "CFILEARRAY"},
    {kSeparator, "n"},
    {"ZelCable: Program EEPROM .bin", "ZELEEPROM"},
    {"ZelCable: EEPROM .bin for offline use", "ZELEFFLN"},
};

struct Family {
    const char *test; // nullptr: any other product
    const OperationItem *begin;
    const OperationItem *end;
};

// Tested in order and the first match wins, so "ZUNMH477" must precede the broader "ZUNMH".
// ZUNMB602 and the other ZUNMB6 products match none of the four fragments and reach the null row,
// the EEPROM list.
const Family kFamilies[] = {
    {{"ZUNMH477"}, std::begin(kZunmh477Ops), std::end(kZunmh477Ops)},
    {"ZUNMH", std::begin(kOtpOps), std::end(kOtpOps)},
    {{"ZUNMB2"}, std::begin(kFlashOps), std::end(kFlashOps)},
    {{"ZUNMB9"}, std::begin(kDualMotorOps), std::end(kDualMotorOps)},
    {nullptr, std::begin(kEepromOps), std::end(kEepromOps)},
};

// These are finer than the families above: ZUNMH602 and ZUNMH206 get the same OTP list but share
// no fragment here, so switching between them resets the operation.
const char *const kFamilyFragments[] = {"ZUNMB6", "ZUNMH6", "ZUNMB2", "ZUNMH2", "ZUNMB9", "ZUNMH477"};

// Every value in the geometry table is non-negative, so -1 cannot clash with a real size or
// offset.
constexpr qint64 kKeep = -1;

// Applied in order; a later row adds to or overrides an earlier one. A row applies to a
// product text that contains any of its fragments.
struct GeometryRow {
    const char *fragments[3]; // unused places are null
    qint64 hexOffset, codeLimit, memSize, varoMaxSize, fanMaxSize, pgmMaxSize;
    const char *info;
};

// Example for ZUNMH602: the "602" row sets offset 0, code limit 0xE200, memory 0x10000, varo
// maximum 0x1600 and info "0x5FA0"; the "ZUNMH6" row then adds program maximum 0xE000; the fan
// maximum stays empty.
const GeometryRow kGeometry[] = {
    {{"602", "606", "652"}, 0, 0xE200, 0x10000, 0x1600, kKeep, kKeep, "0x5FA0"},
    {{"628", "622"}, 0, 0xE200, 0x10000, 0x1600, kKeep, kKeep, "0xBFA0"},
    {{"ZUNMH6"}, kKeep, kKeep, kKeep, kKeep, kKeep, 0xE000, nullptr},
    {{"ZUNMB6"}, kKeep, kKeep, kKeep, kKeep, kKeep, 0xC000, nullptr},
    {{"ZUNMH2"}, 0, kKeep, 0x8000, 0x3000, kKeep, kKeep, "0x4FA0"},
    {{"ZUNMB2"}, 0, kKeep, 0x10000, 0x2FFF, kKeep, 0xCC00, "0x4FA0"},
    {{"ZUNMB9"}, 0, kKeep, 0x10000, 0x2FFF, 0x2200, 0xAA00, "0x4FA0"},
    {{"ZUNMH477"}, kKeep, kKeep, 0x3000, 0x2FFF, kKeep, kKeep, nullptr},
};

// kKeep leaves the optional as it was, either empty or set by an earlier row.
void apply(std::optional<quint32> &target, qint64 value)
{
    if (value != kKeep)
        target = quint32(value);
}

} // namespace

QStringList productNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const char *p : kProducts)
            list << QString::fromLatin1(p);
        return list;
    }();
    return names;
}

QList<OperationItem> operationsFor(const QString &product)
{
    // An empty product text, as the session has with no product chosen, contains no fragment and
    // also gets the EEPROM list. The null row matches every text, so with this table the empty
    // return is not reached.
    for (const Family &f : kFamilies) {
        if (f.test == nullptr || product.contains(QLatin1String(f.test)))
            return QList<OperationItem>(f.begin, f.end);
    }
    return {};
}

bool sameFamily(const QString &product, const QString &otherProduct)
{
    // An empty text contains no fragment, so it never counts as the same family as anything.
    for (const char *fragment : kFamilyFragments) {
        const QLatin1String f(fragment);
        if (product.contains(f) && otherProduct.contains(f))
            return true;
    }
    return false;
}

Selection translatedSelection(int oldProductIndex, int oldOperationIndex)
{
    Selection s;
    // Each old product splits in two, and an old operation index below 4 picks the odd entry.
    // Example: old product 1 with operation 2 gives product 3 and operation 0; old product 1 with
    // operation 5 gives product 2 and operation 0 (5 - 5).
    s.product = 2 * qint64(oldProductIndex) + (oldOperationIndex < 4 ? 1 : 0);
    // Even products from index 10 up always get operation 0. Odd ones map old operation 0 to 6 and
    // 2 to 0, and leave any other without an operation.
    if (s.product % 2 == 0)
        s.operation = s.product < 10 ? qint64(oldOperationIndex) - 5 : 0;
    else if (oldOperationIndex == 0)
        s.operation = 6;
    else if (oldOperationIndex == 2)
        s.operation = 0;
    return s;
}

Geometry geometryFor(const QString &product)
{
    Geometry g;
    for (const GeometryRow &row : kGeometry) {
        // A row matches when any non-null fragment occurs in the product text; null places are
        // skipped, so rows may name fewer than three fragments.
        if (std::none_of(std::begin(row.fragments), std::end(row.fragments),
                         [&product](const char *f) { return f && product.contains(QLatin1String(f)); }))
            continue;
        apply(g.hexOffset, row.hexOffset);
        apply(g.codeLimit, row.codeLimit);
        apply(g.memSize, row.memSize);
        apply(g.varoMaxSize, row.varoMaxSize);
        apply(g.fanMaxSize, row.fanMaxSize);
        apply(g.pgmMaxSize, row.pgmMaxSize);
        if (row.info)
            g.infoAddressText = QString::fromLatin1(row.info);
    }
    return g;
}

std::optional<QString> applyGeometry(const QString &product, ImageState &image)
{
    const Geometry g = geometryFor(product);
    // Only members the geometry sets are written. The others keep the image's values, for example
    // codeLimit for ZUNMB206, which no matching row sets.
    auto take = [](quint32 &member, const std::optional<quint32> &value) {
        if (value)
            member = *value;
    };
    take(image.hexOffset, g.hexOffset);
    take(image.codeLimit, g.codeLimit);
    take(image.memSize, g.memSize);
    take(image.varoMaxSize, g.varoMaxSize);
    take(image.fanMaxSize, g.fanMaxSize);
    take(image.pgmMaxSize, g.pgmMaxSize);
    // Empty when no matching row names an info address, as for ZUNMH477; the caller then keeps its
    // own text.
    return g.infoAddressText;
}

} // namespace catalogue
