/*
 * Computes 16-bit image checksums, either as a byte sum or as a sum of little-endian words, all
 * wrapping modulo 65536.
 */
#include "checksum.h"

namespace VaroImage {

quint16 checksum8(const QByteArray &data)
{
    // An empty array gives to = -1, so blockSum's loop never runs and the result is 0.
    return blockSum(data, 0, data.size() - 1);
}

quint16 checksum16(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    const qsizetype n = data.size();
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < n; i += 2)
        sum += quint32(p[i]) | (quint32(p[i + 1]) << 8);
    // Example: bytes 01 02 03 give 0x0201 + 0x03 = 0x0204.
    if (i < n)
        sum += p[i];
    return quint16(sum & 0xFFFF);
}

quint16 imageChecksum(const QByteArray &data, quint32 chksumType)
{
    return chksumType ? checksum8(data) : checksum16(data);
}

quint16 blockSum(const QByteArray &data, qsizetype from, qsizetype to)
{
    if (from < 0)
        from = 0;
    if (to >= data.size())
        to = data.size() - 1;
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    quint32 sum = 0;
    for (qsizetype i = from; i <= to; ++i)
        sum += p[i];
    return quint16(sum & 0xFFFF);
}

} // namespace VaroImage
