/*
 * Lays the input pieces out in state.outMem for each product and operation, writes block checksums
 * and the image checksum, and for the EEPROM, Tcl and C-array operations replaces the result with
 * a paged boot image. generateOutputMem parses the typed info address (0 if it doesn't parse),
 * then either builds a fixed layout itself or hands over to generalLayout. The placing helpers
 * grow outMem with 0x00 whenever a write goes past its end. The branches are tested in order, and
 * several operation texts contain others, so that order decides the layout.
 */
#include "outputlayout.h"

#include "checksum.h"
#include "engineimage.h"

#include <cstring>

namespace VaroImage {

namespace {

bool has(const QString &text, const char *fragment) { return text.contains(QLatin1String(fragment)); }

void growTo(QByteArray &out, qsizetype size)
{
    if (out.size() < size)
        out.resize(size, '\0');
}

void padTo(QByteArray &out, qsizetype size, quint8 fill)
{
    if (out.size() < size)
        out.resize(size, char(fill));
}

// Stores v at x.., stopping before limit (if given), lengthening out with 0x00 as needed.
void place(QByteArray &out, qsizetype x, const QByteArray &v, qsizetype limit = -1)
{
    qsizetype n = v.size();
    // Clips the copy at limit. With x 0, limit 0x1740 and a 0x2000-byte v, 0x1740 bytes are
    // copied; with x at or past limit, nothing is copied.
    if (limit >= 0)
        n = qBound<qsizetype>(0, limit - x, n);
    if (n <= 0)
        return;
    growTo(out, x + n);
    memcpy(out.data() + x, v.constData(), size_t(n));
}

// Stores v with its first byte at top and the following ones downward, not below low.
void placeReversed(QByteArray &out, qint64 top, qint64 low, const QByteArray &v)
{
    // Bytes that would fall below low or below index 0 are dropped. Three bytes with top 0x3F7E go
    // to 0x3F7E, 0x3F7D and 0x3F7C.
    for (qsizetype k = 0; k < v.size() && top - k >= low && top - k >= 0; ++k) {
        growTo(out, qsizetype(top - k + 1));
        out[qsizetype(top - k)] = v.at(k);
    }
}

void storeWord(QByteArray &out, qsizetype at, quint16 v)
{
    growTo(out, at + 2);
    // Little-endian: low byte first.
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
}

quint16 storeBlockSum(QByteArray &out, qsizetype from, qsizetype to, qsizetype at)
{
    const quint16 sum = blockSum(out, from, to);
    storeWord(out, at, sum);
    return sum;
}

// The engine step checks the typed address; an image rebuilt from earlier inputs may not
// have been through it, and must never grow past the product's memory for it. The
// structure ends below the protection bytes at the top of memory.
bool infoFits(const ImageState &s, quint32 infoAddress, quint32 protectionBytes)
{
    // Summed in 64 bits. With memSize 0x10000, a 0x60-byte structure and 2 protection bytes, the
    // highest address that fits is 0xFF9E.
    return quint64(infoAddress) + quint64(s.infoMem.size()) + protectionBytes <= s.memSize;
}

void placeParameterBlocks(QByteArray &out, const QByteArray &paraMem)
{
    // Only whole 128-byte blocks are placed, stacked downward from 0x3F80: block 0 at 0x3F00,
    // block 1 at 0x3E80.
    const qsizetype blocks = paraMem.size() / 128;
    for (qsizetype b = 0; b < blocks; ++b)
        place(out, 0x3F80 - 128 * (b + 1), paraMem.mid(128 * b, 128));
}

// The general layouts: one memory of the product, programs placed by family.
void generalLayout(const QString &button, const BuildChoices &c, ImageState &s, quint32 infoAddress)
{
    const QString &p = c.product;
    const QString &t = c.operation;
    const quint8 fill = fillByte(s);
    // Protect writes 0x00 protection bytes; otherwise they stay 0xFF.
    const char protection = c.protect ? '\0' : char(0xFF);
    QByteArray &out = s.outMem;
    out.clear();

    if (has(p, "ZUNMH477")) {
        out = s.varoMem;
        padTo(out, s.memSize, 0xFF);
        return;
    }

    const bool b9 = has(p, "ZUNMB9");
    const bool b2 = has(p, "ZUNMB2");
    const bool h2 = has(p, "ZUNMH2");
    const bool withoutMotors = has(t, "without Motor1 & Motor2");
    // Motor2 is the base for OTP-without-Motor1; every other layout starts from the 8051 program.
    out = (b9 && has(t, "Program OTP without Motor1")) ? s.fanMem : s.mem8051;

    // Motor1's top byte sits 1026 below memSize for flash images and the "se" button on
    // ZUNMB9/ZUNMB2, otherwise 2 below. With memSize 0x10000 that is 0xFBFE or 0xFFFE.
    const qint64 top = (has(t, "flash") || (button == QLatin1String("se") && (b9 || b2))) ? qint64(s.memSize) - 1026
                                                                                         : qint64(s.memSize) - 2;
    qsizetype padding;
    if (b9 || b2 || h2) {
        // Leaves room for the protection bytes appended at the end: one on ZUNMH2, two on ZUNMB9
        // and ZUNMB2.
        padding = qMax<qint64>(0, qint64(s.memSize) - (h2 ? 1 : 2));
        // The protection bytes sit at the top of memory even under a program that reaches it.
        if (out.size() > padding)
            out.truncate(padding);
        padTo(out, padding, fill);
        if (b9 && has(t, "Program OTP")) {
            place(out, 0, s.fanMem, 0x1740);
        } else if (b9 && !withoutMotors && c.motor2) {
            place(out, 0xAA00, s.fanMem, 0xCC00);
        }
        if (!withoutMotors && !(b9 && has(t, "Program OTP")))
            placeReversed(out, top, s.codeLimit, s.varoMem);
    } else {
        padding = qMax<qint64>(0, qint64(s.memSize) - 1);
        if (out.size() > padding)
            out.truncate(padding);
        // Below 0xE000 and 0xE200-0xF7FF the fill byte; the engine's reserved bands stay 0x00.
        const qsizetype start = out.size();
        out.resize(padding, '\0');
        auto fillRange = [&](qsizetype from, qsizetype to) {
            from = qMax(from, start);
            to = qMin(to, padding);
            if (from < to)
                memset(out.data() + from, fill, size_t(to - from));
        };
        fillRange(0, 0xE000);
        fillRange(0xE200, 0xF800);
        place(out, s.varoLoadAddr, s.varoMem);
    }

    // These layouts add neither protection bytes nor the info structure.
    if (has(p, "ZUNMH4") || (b9 && (has(t, "Program OTP") || has(t, "Generate flash + OTP")))) {
        // nothing more
    } else if (withoutMotors) {
        out.append(protection);
        out.append(protection);
    } else {
        // infoFits keeps the structure inside the padded area, so the protection bytes appended
        // next still end exactly at memSize.
        if (c.infoStructure && infoFits(s, infoAddress, (b2 || b9) ? 2 : 1))
            place(out, infoAddress, s.infoMem);
        out.append(protection);
        if (b2 || b9)
            out.append(protection);
    }
}

} // namespace

QByteArray eepromBootImage(const QByteArray &mem8051, const QByteArray &varoMem, quint16 varoLoadAddr,
                           bool withInfo, quint32 infoAddress, const QByteArray &infoMem)
{
    QByteArray out;
    out.reserve(4 + 257 * (mem8051.size() / 256 + varoMem.size() / 256 + 3) + 2);
    // Bytes 0 and 1 are later replaced by the length word.
    out.append("\x00\x00\x04\x00", 4);
    // Each page is a page-number byte followed by 256 data bytes, zero-padded. A 0x300-byte 8051
    // program gives pages 0, 1 and 2.
    auto appendPages = [&out](const QByteArray &v, int firstPage) {
        int page = firstPage;
        for (qsizetype at = 0; at < v.size(); at += 256, ++page) {
            out.append(char(page & 0xFF));
            const QByteArray chunk = v.mid(at, 256);
            out.append(chunk);
            out.append(QByteArray(256 - chunk.size(), '\0'));
        }
    };
    appendPages(mem8051, 0);
    appendPages(varoMem, (qint16(varoLoadAddr) / 256) & 0xFF);
    if (withInfo) {
        out.append(char((infoAddress / 256) & 0xFF));
        // The info page holds zeros before infoAddress, then the structure, then zeros. Bytes past
        // the page end are dropped. For 0x3F90 that is page byte 0x3F, 16 zeros, and at most 240
        // structure bytes.
        const quint32 pageStart = infoAddress & ~quint32(0xFF);
        qsizetype next = 0;
        for (quint32 j = 0; j < 256; ++j) {
            if (pageStart + j < infoAddress || next >= infoMem.size())
                out.append('\0');
            else
                out.append(infoMem.at(next++));
        }
    }
    // The length includes the checksum word appended below.
    const quint32 length = quint32(out.size()) + 2;
    out[0] = char(length & 0xFF);
    out[1] = char((length >> 8) & 0xFF);
    // The boot loader's sum leaves out the last two data bytes.
    const quint16 sum = blockSum(out, 0, qsizetype(length) - 5);
    // The check word is 0x10000 minus the sum, keeping the low 16 bits.
    const quint16 check = quint16((0x10000 - sum) & 0xFFFF);
    out.append(char(check & 0xFF));
    out.append(char(check >> 8));
    return out;
}

void generateOutputMem(const QString &button, const BuildChoices &c, ImageState &s)
{
    const QString &p = c.product;
    const QString &t = c.operation;
    const quint8 fill = fillByte(s);
    const char protection = c.protect ? '\0' : char(0xFF);
    quint32 infoAddress = 0;
    if (!parseInfoAddress(c.infoAddressText, infoAddress))
        infoAddress = 0;
    QByteArray &out = s.outMem;
    // Only the layouts that compute a checksum set it; the others leave it 0.
    s.imageChecksum = 0;

    if (has(p, "ZUNMH4") && has(t, "Program Firmware & Parameters OTP")) {
        out = s.varoMem;
        padTo(out, 0x3F80, 0xFF);
        placeParameterBlocks(out, s.paraMem);
        growTo(out, 0x3000);
        // The number of parameter blocks goes into the byte at 0x2FFF.
        out[0x2FFF] = char((s.paraMem.size() / 128) & 0xFF);
    } else if (has(p, "ZUNMH4") && has(t, "Generate OTP")) {
        out = s.varoMem;
        padTo(out, 0x3F80, 0xFF);
        placeParameterBlocks(out, s.paraMem);
        // The start of the lowest parameter block: three blocks give 0x3F80 - 0x180 = 0x3E00.
        const quint32 lowest = 0x3F80 - 128 * quint32(s.paraMem.size() / 128);
        storeWord(out, 0x2FF0, 0);
        storeWord(out, 0x2FF2, quint16(s.varoMem.size() + 2));
        storeWord(out, 0x2FF4, quint16(lowest));
        storeWord(out, 0x2FF6, quint16(s.paraMem.size()));
    } else if (has(p, "ZUNMB9") && has(t, "Program OTP with Motor1")) {
        out = s.fanMem;
        padTo(out, 0x3FE0, fill);
        // Motor1 is clipped before 0x3F7E so the block sum for 0x1740-0x3F7D can be stored there.
        place(out, 0x1740, s.varoMem, 0x3F7E);
        storeBlockSum(out, 0x1740, 0x3F7D, 0x3F7E);
        place(out, 0x3F80, s.infoMem);
        s.imageChecksum = storeBlockSum(out, 0x3F80, 0x3FDD, 0x3FDE);
    } else if (has(p, "ZUNMB9") && has(t, "Generate flash + OTP .bin Image Motor1 in OTP")) {
        out = s.mem8051;
        // The flash image occupies 0x0000-0xFFFF, and the OTP part follows shifted up by 0x10000.
        padTo(out, 0x13FE0, fill);
        place(out, 0x11740, s.varoMem, 0x13F7E);
        place(out, 0x13F80, s.infoMem);
        out[0xFFFE] = protection;
        out[0xFFFF] = protection;
        place(out, 0x10000, s.fanMem, 0x11740);
        storeBlockSum(out, 0x11740, 0x13F7D, 0x13F7E);
        place(out, 0x13F80, s.infoMem);
        s.imageChecksum = storeBlockSum(out, 0x13F80, 0x13FDD, 0x13FDE);
    } else if (has(p, "ZUNMB9") && has(t, "Generate flash + OTP .bin Image Motor1 in FLASH")) {
        out = s.mem8051;
        padTo(out, 0x13FE0, fill);
        placeReversed(out, qint64(s.memSize) - 1026, s.codeLimit, s.varoMem);
        if (c.infoStructure && infoFits(s, infoAddress, 2))
            place(out, infoAddress, s.infoMem);
        out[0xFFFE] = protection;
        out[0xFFFF] = protection;
        place(out, 0x10000, s.fanMem, 0x12200);
    } else if (has(t, "Program Parameters OTP") || has(t, "Generate Parameters OTP")) {
        out = s.paraMem;
    } else if (has(t, "Program OTP") || has(t, "Program Firmware OTP") || has(t, "Program flash")
               || has(t, "Generate OTP") || has(t, "Generate flash") || has(t, "Program SRAM")
               || button == QLatin1String("se")) {
        generalLayout(button, c, s, infoAddress);
        s.imageChecksum = imageChecksum(out, s.chksumType);
    }

    // The EEPROM formats are built from the raw pieces, not from the layout; imageChecksum keeps
    // the value set above.
    if (has(t, "EEPROM .bin") || has(t, "TCL") || has(t, "C File Array"))
        out = eepromBootImage(s.mem8051, s.varoMem, s.varoLoadAddr, c.infoStructure, infoAddress, s.infoMem);
}

} // namespace VaroImage
