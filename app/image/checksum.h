#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace VaroImage {

// 16-bit sum of 8-bit values: every byte (0..255) added modulo 65536.
quint16 checksum8(const QByteArray &data);
// Sum of little-endian 16-bit words modulo 65536, the byte at the even address low.
// An odd last byte counts as a word with high byte 0.
quint16 checksum16(const QByteArray &data);
// The image checksum as chksumType selects (non-zero: 8-bit values).
quint16 imageChecksum(const QByteArray &data, quint32 chksumType);
// Sum of the bytes in [from, to] (inclusive, clipped to the data) modulo 65536.
quint16 blockSum(const QByteArray &data, qsizetype from, qsizetype to);

} // namespace VaroImage
