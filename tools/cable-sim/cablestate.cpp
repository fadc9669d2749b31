/*
 * Keeps the simulated chip and cable memories in a JSON file with each memory base64 encoded, and
 * provides helpers that shape OTP contents and read or program a memory the way its cells allow.
 * load keeps the defaults when the file is absent. For any memory field whose decoded size is
 * wrong, it falls back to a blank memory of kMemSize, so the fixed OTP offsets used below stay
 * inside the buffer. The EEPROM image is taken at whatever size it decodes to. save writes a side
 * file and renames it over the real one. read and program are static, work on any of the three
 * buffers, and treat addresses past the end as erased cells or failed writes.
 */
#include "cablestate.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A missing key, a value that is not a string, or a decoded size other than `size` all give `size`
// bytes of `fill`; e.g. a flash field decoding to 100 bytes becomes 0x10000 bytes of 0xFF.
QByteArray fromField(const QJsonObject &o, const char *key, int size, char fill)
{
    QByteArray data = QByteArray::fromBase64(o.value(QLatin1String(key)).toString().toLatin1());
    if (data.size() != size)
        return QByteArray(size, fill);
    return data;
}

} // namespace

bool CableState::load(const QString &path, QString *error)
{
    QFile file(path);
    // A missing file counts as success and leaves every member at its default.
    if (!file.exists())
        return true; // a new cable with a blank chip
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Also rejects valid JSON whose top level is an array.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1 is not a cable state file: %2").arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject o = doc.object();
    flash = fromField(o, "flash", kMemSize, char(0xFF));
    otp = fromField(o, "otp", kMemSize, char(0xFF));
    ram = fromField(o, "ram", kMemSize, char(0x00));
    const QJsonObject ee = o.value(QLatin1String("eeprom")).toObject();
    eepromType = ee.value(QLatin1String("type")).toString();
    // No size check here; a missing eeprom object or data field gives an empty image.
    eepromData = QByteArray::fromBase64(ee.value(QLatin1String("data")).toString().toLatin1());
    return true;
}

bool CableState::save(const QString &path, QString *error) const
{
    QJsonObject ee;
    ee.insert(QLatin1String("type"), eepromType);
    // load does not read count back; it takes the image size from the decoded data instead.
    ee.insert(QLatin1String("count"), int(eepromData.size()));
    ee.insert(QLatin1String("data"), QString::fromLatin1(eepromData.toBase64()));
    QJsonObject o;
    o.insert(QLatin1String("flash"), QString::fromLatin1(flash.toBase64()));
    o.insert(QLatin1String("otp"), QString::fromLatin1(otp.toBase64()));
    o.insert(QLatin1String("ram"), QString::fromLatin1(ram.toBase64()));
    o.insert(QLatin1String("eeprom"), ee);
    // Written beside the file and renamed over it, so a reader sees the old state or the
    // new one, never half of it. Not synced to disk: a simulator stalled on the disk would
    // read the next request late and judge a well-paced command early.
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    // True only if open, write and flush all succeed; the error text is taken before close.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) >= 0 && file.flush();
    const QString why = file.errorString();
    file.close();
    // A write failure reports the QFile text, and a rename failure reports errno; either way the
    // side file is deleted.
    if (!written || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, written ? QString::fromLocal8Bit(std::strerror(errno)) : why);
        QFile::remove(part);
        return false;
    }
    return true;
}

void CableState::useParameterBlocks(int count)
{
    // Handles blocks 1 to min(count, 31), and a count of zero or less does nothing. Block k starts
    // at 0x3F80 - k*0x80, so block 1 covers 0x3F00 to 0x3F7F and block 31 starts at 0x3080. Its
    // first byte is 0x00 and the rest are (k+i)&0x7F; e.g. block 1, byte 1 is 0x02.
    for (int k = 1; k <= count && k <= 31; ++k) {
        const int base = 0x3F80 - k * 0x80;
        for (int i = 0; i < 0x80; ++i)
            otp[base + i] = char(i == 0 ? 0x00 : (k + i) & 0x7F);
    }
}

void CableState::markOtpProgrammed()
{
    // With the low byte at the even address, this is the word 0x0002 at 0x0080.
    otp[0x0080] = char(0x02);
    otp[0x0081] = char(0x00);
}

void CableState::setFactoryTrim()
{
    // Writes only when all four bytes are still 0xFF; if any of them is programmed, the trim is
    // left untouched.
    if (read(otp, 0x3FFC, 4) != QByteArray(4, char(0xFF)))
        return;
    // Words are kept with the low byte at the even address.
    otp[0x3FFC] = char(kTrimLow & 0xFF);
    // For example, kTrimLow 0x5A37 puts 0x37 at 0x3FFC and 0x5A at 0x3FFD.
    otp[0x3FFD] = char(kTrimLow >> 8);
    otp[0x3FFE] = char(kTrimHigh & 0xFF);
    otp[0x3FFF] = char(kTrimHigh >> 8);
}

QByteArray CableState::read(const QByteArray &mem, quint32 address, int len)
{
    // Prefilled with 0xFF, so cells past the end need no extra step. The sum is done in 64 bits,
    // so an address near 0xFFFFFFFF does not wrap back into the buffer.
    QByteArray out(len, char(0xFF));
    for (int i = 0; i < len; ++i) {
        const qint64 a = qint64(address) + i;
        if (a < mem.size())
            out[i] = mem[int(a)];
    }
    return out;
}

bool CableState::program(QByteArray &mem, quint32 address, const QByteArray &data, bool onlyClear)
{
    bool ok = true;
    for (int i = 0; i < data.size(); ++i) {
        // The sum is done in 64 bits so address + i cannot wrap to a low cell.
        const qint64 a = qint64(address) + i;
        // Bytes beyond the end are skipped and make the result false.
        if (a >= mem.size()) {
            ok = false;
            continue;
        }
        // With onlyClear the new value is the AND of old and new; e.g. cell 0xF0 programmed with
        // 0x3C keeps 0x30, and since that differs from 0x3C the call returns false.
        const char value = onlyClear ? char(mem[int(a)] & data[i]) : data[i];
        mem[int(a)] = value;
        ok = ok && value == data[i];
    }
    return ok;
}
