/*
 * Turns a text parameters file into paraMem. A MOTOR1_PARAMS line opens a block, and its values
 * follow the next MOTOR1_REGS line. Each block becomes 63 little-endian 16-bit values plus a
 * checksum word, 128 bytes in all. parseParameterValue picks the base from a 0x/0b prefix,
 * parseParameters walks the lines and builds the blocks, and generateMParaVaro reads the file and
 * turns the result code into errorCode and a message.
 */
#include "parametersfile.h"

#include <QFile>

namespace VaroImage {

namespace {

int digitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // Only digits below the base count, so '2' gives -1 in binary.
    return d < base ? d : -1;
}

// The first run of 1 to maxDigits digits of the base in text[from...], as a number.
std::optional<quint32> firstRun(const QByteArray &text, qsizetype from, int base, int maxDigits)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (digitValue(text.at(i), base) < 0)
            continue;
        quint32 value = 0;
        for (int n = 0; n < maxDigits && i < text.size(); ++n, ++i) {
            const int d = digitValue(text.at(i), base);
            if (d < 0)
                break;
            value = value * quint32(base) + quint32(d);
        }
        return value;
    }
    return std::nullopt;
}

// Lines end at LF; one CR just before it is dropped.
QList<QByteArray> textLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // A final LF does not add an empty last line, and empty text gives no lines.
    if (!text.isEmpty() && text.endsWith('\n'))
        lines.removeLast();
    if (text.isEmpty())
        lines.clear();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool hadLf = i + 1 < lines.size() || text.endsWith('\n');
        if (hadLf && lines[i].endsWith('\r'))
            lines[i].chop(1);
    }
    return lines;
}

void appendWord(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

} // namespace

std::optional<quint16> parseParameterValue(const QByteArray &line)
{
    std::optional<quint32> v;
    // The search starts at the line's first 'x' (or 'X', 'b', 'B'), which may come before the
    // prefix itself.
    if (line.contains("0x"))
        v = firstRun(line, line.indexOf('x'), 16, 4);
    else if (line.contains("0X"))
        v = firstRun(line, line.indexOf('X'), 16, 4);
    else if (line.contains("0b"))
        v = firstRun(line, line.indexOf('b'), 2, 16);
    else if (line.contains("0B"))
        v = firstRun(line, line.indexOf('B'), 2, 16);
    else
        v = firstRun(line, 0, 10, 5);
    if (!v)
        return std::nullopt;
    // Cut to 16 bits: the five-digit decimal 99999 becomes 34463.
    return quint16(*v & 0xFFFF);
}

int parseParameters(const QByteArray &text, QByteArray &paraMem)
{
    paraMem.clear();
    const QList<QByteArray> lines = textLines(text);
    qsizetype at = 0;
    const qsizetype n = lines.size();

    // Lines before the first MOTOR1_PARAMS line are ignored.
    while (at < n && !lines.at(at).contains("MOTOR1_PARAMS"))
        ++at;
    if (at >= n)
        return 13;
    ++at;  // past the block's MOTOR1_PARAMS line

    bool allValid = true;
    for (;;) {
        while (at < n && !lines.at(at).contains("MOTOR1_REGS"))
            ++at;
        if (at >= n) {
            appendWord(paraMem, 0x0000);  // a block without registers gets only its checksum
            return 13;
        }
        ++at;

        bool nextBlock = false;
        quint32 sum = 0;
        // A block always has 63 values; any missing at the end of the block or the file are
        // 0xFFFF. Another block is read only when a MOTOR1_PARAMS line turns up while these 63
        // values are being read.
        for (int place = 0; place < 63; ++place) {
            quint16 value = 0xFFFF;
            while (!nextBlock && at < n) {
                const QByteArray &line = lines.at(at++);
                if (line.contains("MOTOR1_PARAMS")) {
                    nextBlock = true;
                    break;
                }
                // Empty lines don't use up a value place.
                if (line.isEmpty())
                    continue;
                const std::optional<quint16> v = parseParameterValue(line);
                if (v)
                    value = *v;
                else
                    allValid = false;
                break;
            }
            appendWord(paraMem, value);
            sum += value;
        }
        // Makes the 63 values and the checksum add to 0 modulo 0x10000: values summing to 0x1234
        // give 0xEDCC.
        appendWord(paraMem, quint16((0x10000 - (sum & 0xFFFF)) & 0xFFFF));
        if (!nextBlock)
            break;
    }

    if (paraMem.isEmpty() || !allValid)
        return 13;
    // 31 blocks make exactly 0xF80 bytes; a 32nd block gives 4.
    if (paraMem.size() > maxParameterBytes)
        return 4;
    return 0;
}

void generateMParaVaro(const BuildChoices &choices, ImageState &state, BuildMessages &messages)
{
    QFile file(choices.hexPath);
    if (choices.hexPath.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly)) {
        messages.append({QStringLiteral("File missing"),
                         QStringLiteral("The selected Parameter file could not be found, please check to make "
                                        "sure you have selected a valid path.")});
        state.errorCode = 12;
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    const int result = parseParameters(text, state.paraMem);
    // On result 0, errorCode is left as it was.
    if (result == 13) {
        state.errorCode = 13;
        messages.append({QStringLiteral("File format"),
                         QStringLiteral("The selected Parameters file has a bad format; please check to make sure "
                                        "you have selected a valid file.")});
    } else if (result == 4) {
        state.errorCode = 4;
        messages.append({QStringLiteral("Parameters Data Size"), QStringLiteral("The Parameters data is too large.")});
    }
}

} // namespace VaroImage
