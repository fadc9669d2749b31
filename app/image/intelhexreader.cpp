/*
 * Reads an Intel HEX text into a flat buffer that is first filled with the product's fill byte.
 * Each record's syntax and checksum are checked, and records below the program offset or
 * overlapping the info structure are rejected. generate8051Mem wraps this reader: it opens
 * choices.hexPath, turns the error code into a message, and applies the product's program-size
 * limit. The whole text is read at once and handled line by line. Only data records and base
 * records (types 02 and 04) with a zero base have any effect. Every other type, including
 * end-of-file, is checked and then passed over.
 */
#include "intelhexreader.h"

#include <QFile>
#include <QIODevice>

#include <cstring>

namespace VaroImage {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two hex digits at p, or -1.
int hexByte(const char *p)
{
    const int hi = hexValue(p[0]);
    const int lo = hexValue(p[1]);
    // Either digit being invalid makes the whole byte -1, which callers treat as a malformed
    // record.
    return (hi < 0 || lo < 0) ? -1 : (hi << 4) | lo;
}

// Shortens the buffer to its last non-fill byte, so a file with no data (or only fill-valued data)
// ends up empty. Program bytes at the end that equal the fill byte are dropped as well.
void cutTrailingFill(QByteArray &buffer, quint8 fill)
{
    qsizetype n = buffer.size();
    while (n > 0 && quint8(buffer.at(n - 1)) == fill)
        --n;
    buffer.truncate(n);
}

} // namespace

bool readHexFile(QIODevice &file, QByteArray &buffer, quint32 offset, const HexReadLimits &limits,
                 int &errorCode, int *badLine)
{
    if (badLine)
        *badLine = 0;
    buffer.clear();
    // Pre-filled up to memSize. Records that reach past this grow the buffer with 0x00, not with
    // the fill byte.
    buffer.fill(char(limits.fill), qsizetype(limits.memSize));

    const QByteArray text = file.readAll();
    const char *const begin = text.constData();
    const char *const end = begin + text.size();
    // Computed in 64 bits so that infoAddr + infoSize cannot wrap around.
    const quint64 infoEnd = quint64(limits.infoAddr) + limits.infoSize;
    // A count byte allows at most 255 data bytes, plus count, two address bytes, type and
    // checksum: 260 bytes.
    quint8 record[256 + 5];

    int lineNo = 0;
    for (const char *line = begin; line < end;) {
        const char *lf = static_cast<const char *>(memchr(line, '\n', size_t(end - line)));
        const char *lineEnd = lf ? lf : end;
        const char *next = lf ? lf + 1 : end;
        ++lineNo;

        // Trailing blanks and CR are stripped. A line left empty is skipped but still counted, so
        // reported line numbers match the file.
        while (lineEnd > line && (lineEnd[-1] == ' ' || lineEnd[-1] == '\t' || lineEnd[-1] == '\r'))
            --lineEnd;
        const qsizetype len = lineEnd - line;
        if (len == 0) {
            line = next;
            continue;
        }

        auto malformed = [&]() {
            errorCode = 13;
            if (badLine)
                *badLine = lineNo;
            return false;
        };

        // The shortest record is ':' plus 10 hex digits. A count of 0x10 needs exactly 11 + 32 =
        // 43 characters.
        if (line[0] != ':' || len < 11)
            return malformed();
        const int count = hexByte(line + 1);
        if (count < 0 || len != 11 + 2 * qsizetype(count))
            return malformed();
        const int fields = count + 5;  // count, address (2), type, data, checksum
        quint8 sum = 0;
        for (int i = 0; i < fields; ++i) {
            const int b = hexByte(line + 1 + 2 * i);
            if (b < 0)
                return malformed();
            record[i] = quint8(b);
            sum = quint8(sum + b);
        }
        // All bytes including the checksum must add to 0 modulo 256, e.g. :00000001FF gives
        // 0x00+0x00+0x00+0x01+0xFF = 0x100.
        if (sum != 0)
            return malformed();

        const quint32 address = (quint32(record[1]) << 8) | record[2];
        const quint8 type = record[3];
        const quint8 *data = record + 4;

        if (type == 0x02 || type == 0x04) {
            // Only a zero base is harmless: anything else would move the data elsewhere.
            if (count != 2 || data[0] != 0 || data[1] != 0)
                return malformed();
        } else if (type == 0x00 && count > 0) {
            // badLine is left at 0 here, which is how the caller tells this case apart from a
            // malformed line.
            if (address < offset) {
                errorCode = 13;
                return false;
            }
            // The half-open ranges overlap test: with info at 0x3F80 size 0x60, a 16-byte record
            // at 0x3F70 ends at 0x3F80 and passes.
            if (limits.checkInfo && quint64(address) + quint64(count) > limits.infoAddr
                && quint64(address) < infoEnd) {
                errorCode = 6;
                return false;
            }
            // The buffer index is the record address minus the program offset.
            const qsizetype p = qsizetype(address - offset);
            if (buffer.size() < p + count)
                buffer.resize(p + count, '\0');
            memcpy(buffer.data() + p, data, size_t(count));
        }
        line = next;
    }

    cutTrailingFill(buffer, limits.fill);
    return true;
}

void generate8051Mem(const BuildChoices &choices, ImageState &state, BuildMessages &messages)
{
    QFile file(choices.hexPath);
    if (choices.hexPath.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        messages.append({QStringLiteral("File missing"),
                         QStringLiteral("The selected 8051 file could not be found, please check to make "
                                        "sure you have selected a valid path.")});
        state.errorCode = 12;
        return;
    }

    HexReadLimits limits;
    limits.memSize = state.memSize;
    limits.fill = fillByte(state);
    // The overlap check applies only when the structure is enabled and this run actually placed
    // it.
    limits.checkInfo = choices.infoStructure && state.infoPlaced;
    limits.infoAddr = state.infoAddr;
    limits.infoSize = state.infoSize;

    int badLine = 0;
    if (!readHexFile(file, state.mem8051, state.hexOffset, limits, state.errorCode, &badLine)) {
        // With error 13, a line number means a malformed record and 0 means a record below the
        // offset. Any other code is the info-structure conflict.
        if (state.errorCode == 13 && badLine > 0)
            messages.append({QStringLiteral("Bad file format"),
                             QStringLiteral("The 8051 file contains a malformed record at line %1.").arg(badLine)});
        else if (state.errorCode == 13)
            messages.append({QStringLiteral("Bad file format"),
                             QStringLiteral("The 8051 file contains records out of the expected range for the program.")});
        else
            messages.append({QStringLiteral("Invalid Varo Info Address"),
                             QStringLiteral("The specified Varo Info address conflicts with the 8051 program.\n")});
        return;
    }
    file.close();

    // Empty here means nothing but fill bytes was left after the trailing fill was cut off.
    if (state.mem8051.isEmpty()) {
        state.errorCode = 2;
        messages.append({QStringLiteral("Empty 8051 file"),
                         QStringLiteral("The 8051 memory file is empty, check to make sure you have selected a valid file.")});
        return;
    }

    const QString &p = choices.product;
    const QString &t = choices.operation;
    const quint32 s = quint32(state.mem8051.size());
    // ZUNMH2 is checked against codeLimit, the space left below the engine, instead of pgmMaxSize.
    if (p.contains(QLatin1String("ZUNMH2"))) {
        if (s > state.codeLimit) {
            state.errorCode = 2;
            messages.append({QStringLiteral("Program Size"),
                             QStringLiteral("The 8051 Program combined with Varo program does not fit within OTP memory.")});
        }
        return;
    }
    // For ZUNMB9 the limit is 0xFFFF for flash-only or Motor1-in-OTP images, 0xCC00 for Motor1 in
    // flash or when Motor2 is not included, and pgmMaxSize otherwise. A 0xD000-byte program
    // without Motor2 is therefore too large.
    quint32 limit = state.pgmMaxSize;
    if (p.contains(QLatin1String("ZUNMB9"))) {
        if (t.contains(QLatin1String("Program flash without Motor1 & Motor2"))
            || t.contains(QLatin1String("Generate flash + OTP .bin Image Motor1 in OTP")))
            limit = 0xFFFF;
        else if (t.contains(QLatin1String("Generate flash + OTP .bin Image Motor1 in FLASH")) || !choices.motor2)
            limit = 0xCC00;
    }
    if (s > limit) {
        state.errorCode = 2;
        messages.append({QStringLiteral("8051 Program Size"), QStringLiteral("The 8051 Program is too large.")});
    }
}

} // namespace VaroImage
