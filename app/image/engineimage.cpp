/*
 * Reads engine files and checks the programs they carry against per-product size limits. An engine
 * file has a 12-byte header of little-endian offsets and words, followed by a text block, a table
 * block and a program block. readEngine loads and parses a file into one of ImageState's memory
 * arrays. generateVaroMem, generateFanVaro and generateTINEVaro then apply their limits, setting
 * errorCode and appending a titled message on each failure. generateVaroMem also validates the
 * Varo Info address, builds the info structure and records where it goes, choosing the rules by
 * substrings of the product name.
 */
#include "engineimage.h"

#include <QFile>

namespace VaroImage {

namespace {

// Offsets in the header are 16-bit, so nothing past this can belong to a well-formed file.
constexpr qint64 engineFileReadLimit = 0x10000 + 16;

// Longest Motor1 program the two-motor OTP layout has room for (0x1740 up to 0x3F7E).
constexpr quint32 otpMotor1Room = 0x3F7E - 0x1740;
// Room for Motor2 below Motor1 in the same layouts.
constexpr quint32 otpMotor2Room = 0x1740;

// Callers must keep at + 1 inside d; for example, bytes 0x34 0x12 give 0x1234.
quint16 le16(const QByteArray &d, qsizetype at)
{
    return quint16(quint8(d.at(at)) | (quint8(d.at(at + 1)) << 8));
}

// Builds a fixed-width, zero-padded field, cutting longer lines and turning bytes 0x80 and above
// into zero; for example, "AB" at width 4 gives A, B, 0, 0.
QByteArray infoText(const QByteArray &line, int width)
{
    QByteArray out(width, '\0');
    for (int i = 0; i < width && i < line.size(); ++i)
        out[i] = quint8(line.at(i)) >= 0x80 ? '\0' : line.at(i);
    return out;
}

const QString fileMissingText = QStringLiteral(
    "The selected Varo file could not be found, please check to make sure you have selected a valid path.");
const QString fileFormatText = QStringLiteral(
    "The selected Varo file has a bad format; please check to make sure you have selected a valid path.");

// Reads an engine file into program; false (with its message and errorCode) on failure.
bool readEngine(const QString &path, QByteArray &program, EngineFile &engine, ImageState &state,
                BuildMessages &messages)
{
    QFile file(path);
    if (path.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        messages.append({QStringLiteral("File missing"), fileMissingText});
        state.errorCode = 12;
        return false;
    }
    // Reading stops at the limit, so an oversized file is cut short rather than refused, and the
    // parser judges only what was read.
    const QByteArray data = file.read(engineFileReadLimit);
    file.close();
    const bool ok = parseEngineFile(data, engine);
    // The load address is kept whenever the header was present, even if a later block fails to
    // parse.
    if (data.size() >= 12)
        state.varoLoadAddr = engine.loadAddress;
    // The parser fills engine.program only on full success, so on failure program is left empty.
    program = engine.program;
    if (!ok) {
        messages.append({QStringLiteral("File format"), fileFormatText});
        state.errorCode = 13;
        return false;
    }
    return true;
}

void tooLarge(ImageState &state, BuildMessages &messages, bool fan)
{
    state.errorCode = 4;
    if (fan)
        messages.append({QStringLiteral("Fan Varo Program Size"), QStringLiteral("The Fan Varo program is too large.")});
    else
        messages.append({QStringLiteral("Varo Program Size"), QStringLiteral("The Varo program is too large.")});
}

// A negative room becomes 0, so a program larger than memory gives a zero code limit instead of
// wrapping round.
quint32 clampedLimit(qint64 v) { return v < 0 ? 0 : quint32(v); }

} // namespace

bool parseEngineFile(const QByteArray &data, EngineFile &engine)
{
    // Every field is reset first, so a failed parse carries no values over from an earlier file.
    engine = EngineFile();
    const qsizetype size = data.size();
    if (size < 12)
        return false;
    // Offsets are read as signed, so a header word of 0x8000 or above turns negative and is
    // rejected below.
    const qint16 textOffset = qint16(le16(data, 0));
    const qint16 tableOffset = qint16(le16(data, 2));
    const qint16 programOffset = qint16(le16(data, 4));
    engine.loadAddress = le16(data, 6);
    engine.word4 = le16(data, 8);
    engine.word5 = le16(data, 10);

    // Description block: signed length, then the text; lines split at line feeds.
    if (textOffset < 0 || textOffset + 1 > size)
        return false;
    // The length byte is signed: a value of 0x80 or more counts as zero characters.
    const qint8 textLength = qint8(data.at(textOffset));
    const qsizetype textCount = textLength > 0 ? textLength : 0;
    if (textOffset + 1 + textCount > size)
        return false;
    const QList<QByteArray> lines = data.mid(textOffset + 1, textCount).split('\n');
    engine.line1 = lines.size() > 1 ? lines.at(1) : QByteArray();
    engine.line2 = lines.size() > 2 ? lines.at(2) : QByteArray();

    // Table block: signed count; up to 16 bytes as swapped pairs, the rest in file order.
    if (tableOffset < 0 || tableOffset + 1 > size)
        return false;
    const qint8 tableCount = qint8(data.at(tableOffset));
    const qsizetype count = tableCount > 0 ? tableCount : 0;
    if (tableOffset + 1 + count > size)
        return false;
    const char *table = data.constData() + tableOffset + 1;
    qsizetype i = 0;
    // Adjacent bytes are swapped only within the first 16 bytes. For example, count 5 with bytes 1
    // 2 3 4 5 gives pairs 2 1 4 3 and tail 5, so an odd count leaves its last byte in tail.
    for (; i + 1 < count && i < 16; i += 2) {
        engine.pairs.append(table[i + 1]);
        engine.pairs.append(table[i]);
    }
    engine.tail = QByteArray(table + i, count - i);

    // Program block: signed 16-bit length, then the program.
    if (programOffset < 0 || programOffset + 2 > size)
        return false;
    // A length of 0, or a length of 0x8000 and above that reads as negative, is a format error.
    const qint16 programLength = qint16(le16(data, programOffset));
    if (programLength <= 0 || programOffset + 2 + programLength > size)
        return false;
    engine.program = data.mid(programOffset + 2, programLength);
    return true;
}

QByteArray buildInfoStructure(const EngineFile &engine)
{
    QByteArray s;
    // 60 bytes is the fixed part: 8 signature bytes, 1 + 33 and 1 + 9 for the two lines, and 8
    // header bytes.
    s.reserve(60 + engine.tail.size() + engine.pairs.size());
    s.append("pEMTROX", 7);
    s.append('\0');
    // The length byte holds the full line length even when infoText cuts the field down to 33
    // bytes.
    s.append(char(engine.line1.size() & 0xFF));
    s.append(infoText(engine.line1, 33));
    s.append(char(engine.line2.size() & 0xFF));
    s.append(infoText(engine.line2, 9));
    // The program length is truncated to 16 bits; the load address, length and word5 are written
    // high byte first.
    const quint16 length = quint16(engine.program.size());
    s.append(char(engine.loadAddress >> 8));
    s.append(char(engine.loadAddress & 0xFF));
    s.append(char(length >> 8));
    s.append(char(length & 0xFF));
    s.append(char(engine.word4 & 0xFF));  // the one field kept low byte first
    s.append(char(engine.word4 >> 8));
    s.append(char(engine.word5 >> 8));
    s.append(char(engine.word5 & 0xFF));
    // Tail comes before pairs here, the reverse of their order in the file's table.
    s.append(engine.tail);
    s.append(engine.pairs);
    return s;
}

bool parseInfoAddress(const QString &text, quint32 &value)
{
    // Optional blanks and tabs around the text and an optional 0x prefix are accepted, then only
    // hex digits; an empty string or "0x" alone is rejected.
    QStringView v(text);
    while (!v.isEmpty() && (v.front() == u' ' || v.front() == u'\t'))
        v = v.mid(1);
    while (!v.isEmpty() && (v.back() == u' ' || v.back() == u'\t'))
        v.chop(1);
    if (v.startsWith(u"0x") || v.startsWith(u"0X"))
        v = v.mid(2);
    if (v.isEmpty())
        return false;
    quint64 result = 0;
    for (QChar c : v) {
        int d;
        if (c >= u'0' && c <= u'9')
            d = c.unicode() - '0';
        else if (c >= u'a' && c <= u'f')
            d = c.unicode() - 'a' + 10;
        else if (c >= u'A' && c <= u'F')
            d = c.unicode() - 'A' + 10;
        else
            return false;
        result = result * 16 + quint64(d);
        // The check runs after every digit, so "0x100000000" fails at its ninth digit, and value
        // is written only on success.
        if (result > 0xFFFFFFFFull)
            return false;
    }
    value = quint32(result);
    return true;
}

bool isZunmb9OtpMode(const BuildChoices &choices)
{
    // Both the product and one of the two operation strings must match as substrings.
    return choices.product.contains(QLatin1String("ZUNMB9"))
        && (choices.operation.contains(QLatin1String("Program OTP with Motor1"))
            || choices.operation.contains(QLatin1String("Generate flash + OTP .bin Image Motor1 in OTP")));
}

void generateVaroMem(const BuildChoices &choices, ImageState &state, BuildMessages &messages)
{
    // Cleared first so that an early return keeps no placement from a previous build.
    state.infoPlaced = false;
    EngineFile engine;
    if (!readEngine(choices.binPath, state.varoMem, engine, state, messages))
        return;

    const QString &p = choices.product;
    const qint64 length = state.varoMem.size();
    const bool otpMode = isZunmb9OtpMode(choices);
    quint32 maxSize = state.varoMaxSize;
    // otpMode already implies ZUNMB9. In that mode the limit is forced to 0x2860 and then capped
    // by the Motor1 room, 0x3F7E - 0x1740 = 0x283E.
    if (p.contains(QLatin1String("ZUNMB9")) && otpMode) {
        state.varoMaxSize = 0x2860;
        state.infoBoxChecked = true;
        // codeLimit is the room left after the program and a top reserve. For example, memSize
        // 0x4000 and a 0x1000-byte program give 0x2FFF here, and 0x2BFF with the 1025-byte reserve
        // below.
        state.codeLimit = clampedLimit(qint64(state.memSize) - 1 - length);
        maxSize = qMin<quint32>(state.varoMaxSize, otpMotor1Room);
    } else if (p.contains(QLatin1String("ZUNMB9")) || p.contains(QLatin1String("ZUNMB2"))) {
        state.codeLimit = clampedLimit(qint64(state.memSize) - 1025 - length);
    } else if (p.contains(QLatin1String("ZUNMH238"))) {
        state.codeLimit = clampedLimit(qint64(state.memSize) - 17 - length);
    } else if (p.contains(QLatin1String("ZUNMH2"))) {
        state.codeLimit = clampedLimit(qint64(state.memSize) - 1 - length);
    }
    // Outside OTP mode, maxSize is the varoMaxSize read before any change made above.
    if (quint64(length) > maxSize) {
        tooLarge(state, messages, false);
        return;
    }
    // Only products outside the three families are placed at their load address and checked
    // against memory here.
    const bool placedAtLoadAddress = !p.contains(QLatin1String("ZUNMB9")) && !p.contains(QLatin1String("ZUNMB2"))
                                     && !p.contains(QLatin1String("ZUNMH2"));
    // The program must end below the protection byte at the top of memory.
    if (placedAtLoadAddress && quint64(state.varoLoadAddr) + quint64(length) + 1 > state.memSize) {
        state.errorCode = 4;
        messages.append({QStringLiteral("Varo Program Size"),
                         QStringLiteral("The Varo program does not fit in memory at its load address.")});
        return;
    }

    // Without the info box ticked, only OTP mode still needs the info structure.
    if (!choices.infoStructure && !otpMode)
        return;

    quint32 a = 0;
    if (!parseInfoAddress(choices.infoAddressText, a)) {
        state.errorCode = 1;
        messages.append({QStringLiteral("Invalid Varo Info Address"),
                         QStringLiteral("The value entered into the Varo Info box is not a valid hexidecimal number.\n"
                                        " Please enter in the format: 0x1234")});
        return;
    }
    state.infoMem = buildInfoStructure(engine);

    const quint64 size = quint64(state.infoMem.size());
    const quint64 end = quint64(a) + size;
    const QString beyond8051 =
        QStringLiteral("The specified Varo Info address extends beyond the end of 8051 memory range.\n");
    auto fail = [&](int code, const QString &title, const QString &text) {
        state.errorCode = code;
        messages.append({title, text});
    };
    const QString badAddress = QStringLiteral("Invalid Varo Info Address");

    // In OTP mode only the size is recorded; infoAddr and infoPlaced stay unset, and the 96-byte
    // cap applies whatever address was entered.
    if (otpMode) {
        state.infoSize = quint32(size);
        if (size > 96)
            fail(6, badAddress, beyond8051);
        return;
    }
    if (p.contains(QLatin1String("ZUNMB9")) || p.contains(QLatin1String("ZUNMB2"))) {
        state.infoAddr = a;
        state.infoSize = quint32(size);
        state.infoPlaced = true;
        // The placement is recorded before this check, so it stays set even when the check fails.
        if (end > state.pgmMaxSize)
            fail(6, badAddress, beyond8051);
    } else if (p.contains(QLatin1String("ZUNMH2"))) {
        state.infoAddr = a;
        state.infoSize = quint32(size);
        state.infoPlaced = true;
        if (end > state.memSize)
            fail(6, badAddress, QStringLiteral("The specified Varo Info address extends beyond the end of memory.\n"));
        else if (end > state.codeLimit)
            fail(6, badAddress, QStringLiteral("The specified Varo Info address conflicts with the Varo program.\n"));
    } else {
        // The whole 256-byte page holding the structure is kept free of 8051 code.
        state.infoAddr = a & ~quint32(0xFF);
        // Rounding the address down pairs with this size: for example, 0x1234 reserves 0x1200
        // through 0x12FF.
        state.infoSize = 256;
        state.infoPlaced = true;
        // end is built from the address as entered, not the rounded one, so this checks the
        // structure itself against the 8051 range.
        if (end > state.pgmMaxSize)
            fail(6, badAddress, beyond8051);
        else if (size > 256)
            fail(1, QStringLiteral("Invalid Varo Info Size"),
                 QStringLiteral("The Varo Info structure size is larger than allowed.\n"));
    }
}

void generateFanVaro(const BuildChoices &choices, ImageState &state, BuildMessages &messages)
{
    EngineFile engine;
    if (!readEngine(choices.fanBinPath, state.fanMem, engine, state, messages))
        return;
    quint32 limit = state.fanMaxSize;
    // In OTP mode Motor2 must also fit below Motor1's start at 0x1740.
    if (isZunmb9OtpMode(choices))
        limit = qMin(limit, otpMotor2Room);
    if (quint32(state.fanMem.size()) > limit)
        tooLarge(state, messages, true);
}

void generateTINEVaro(const BuildChoices &choices, ImageState &state, BuildMessages &messages)
{
    EngineFile engine;
    if (!readEngine(choices.binPath, state.varoMem, engine, state, messages))
        return;
    // With parameters in the same OTP image, the firmware must end below the byte(s) the
    // parameter layout writes at 0x2FF0 (the directory) or 0x2FFF (the block count);
    // a longer one would be silently overwritten there.
    quint32 limit = state.varoMaxSize;
    // For example, with varoMaxSize 0x3000, "Generate OTP" lowers the limit to 0x2FF0, so a
    // 0x2FF8-byte firmware is refused.
    if (choices.operation.contains(QLatin1String("Generate OTP")))
        limit = qMin<quint32>(limit, 0x2FF0);
    else if (choices.operation.contains(QLatin1String("Program Firmware & Parameters OTP")))
        limit = qMin<quint32>(limit, 0x2FFF);
    if (quint32(state.varoMem.size()) > limit)
        tooLarge(state, messages, false);
}

} // namespace VaroImage
