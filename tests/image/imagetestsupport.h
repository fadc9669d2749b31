#pragma once

// Helpers for the image builder tests: the product geometry the window sets, and input
// files written independently of the code under test.

#include "imagestate.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace imagetest {

// The geometry the window's product selection sets; returns the default info address text.
inline QString setGeometry(const QString &product, ImageState &s)
{
    QString info;
    if (QRegularExpression("(602)|(606)|(652)").match(product).hasMatch()) {
        s.hexOffset = 0; s.codeLimit = 0xE200; s.memSize = 0x10000; s.varoMaxSize = 0x1600; info = "0x5FA0";
    }
    if (QRegularExpression("(628)|(622)").match(product).hasMatch()) {
        s.hexOffset = 0; s.codeLimit = 0xE200; s.memSize = 0x10000; s.varoMaxSize = 0x1600; info = "0xBFA0";
    }
    if (product.contains("ZUNMH6"))
        s.pgmMaxSize = 0xE000;
    if (product.contains("ZUNMB6"))
        s.pgmMaxSize = 0xC000;
    if (product.contains("ZUNMH2")) {
        s.hexOffset = 0; s.memSize = 0x8000; s.varoMaxSize = 0x3000; info = "0x4FA0";
    }
    if (product.contains("ZUNMB2")) {
        s.hexOffset = 0; s.memSize = 0x10000; s.varoMaxSize = 0x2FFF; s.pgmMaxSize = 0xCC00; info = "0x4FA0";
    }
    if (product.contains("ZUNMB9")) {
        s.hexOffset = 0; s.memSize = 0x10000; s.varoMaxSize = 0x2FFF; s.fanMaxSize = 0x2200;
        s.pgmMaxSize = 0xAA00; info = "0x4FA0";
    }
    if (product.contains("ZUNMH477")) {
        s.memSize = 0x3000; s.varoMaxSize = 0x2FFF;
    }
    return info;
}

inline QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// A deterministic non-trivial byte pattern (never 0xFF at the end, so nothing gets cut).
inline QByteArray pattern(int size, int seed)
{
    QByteArray out(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char((x >> 16) & 0xFF);
    }
    if (size > 0)
        out[size - 1] = char(0x5A);
    return out;
}

// One Intel HEX record line (without line end), checksum computed here.
inline QByteArray hexRecord(int type, quint16 address, const QByteArray &data)
{
    QByteArray raw;
    raw.append(char(data.size()));
    raw.append(char(address >> 8));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(data);
    int sum = 0;
    for (char c : raw)
        sum += quint8(c);
    raw.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ":" + raw.toHex().toUpper();
}

// A HEX file holding data at address, in records of 16 bytes, ended by the EOF record.
inline QByteArray hexFile(quint32 address, const QByteArray &data)
{
    QByteArray out;
    for (int at = 0; at < data.size(); at += 16)
        out += hexRecord(0, quint16(address + at), data.mid(at, 16)) + "\r\n";
    out += ":00000001FF\r\n";
    return out;
}

// An engine .bin file: 12-byte header, description, table, program.
inline QByteArray engineBin(quint16 load, quint16 w4, quint16 w5, const QByteArray &description,
                            const QByteArray &table, const QByteArray &program)
{
    const int textOffset = 12;
    const int tableOffset = textOffset + 1 + description.size();
    const int programOffset = tableOffset + 1 + table.size();
    QByteArray out;
    for (int v : {textOffset, tableOffset, programOffset, int(load), int(w4), int(w5)}) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    }
    out.append(char(description.size()));
    out.append(description);
    out.append(char(table.size()));
    out.append(table);
    out.append(char(program.size() & 0xFF));
    out.append(char((program.size() >> 8) & 0xFF));
    out.append(program);
    return out;
}

// The Varo Info Structure written out field by field, as the design tool reads it.
inline QByteArray expectedInfo(quint16 load, quint16 w4, quint16 w5, const QByteArray &line1,
                               const QByteArray &line2, const QByteArray &table, int programLength)
{
    QByteArray s("pEMTROX");
    s.append('\0');
    auto text = [&](const QByteArray &line, int width) {
        s.append(char(line.size() & 0xFF));
        for (int i = 0; i < width; ++i)
            s.append(i < line.size() && quint8(line[i]) < 0x80 ? line[i] : '\0');
    };
    text(line1, 33);
    text(line2, 9);
    s.append(char(load >> 8)); s.append(char(load & 0xFF));
    s.append(char(programLength >> 8)); s.append(char(programLength & 0xFF));
    s.append(char(w4 & 0xFF)); s.append(char(w4 >> 8));
    s.append(char(w5 >> 8)); s.append(char(w5 & 0xFF));
    s.append(table.mid(16));
    for (int i = 0; i < 16; i += 2) {
        s.append(table[i + 1]);
        s.append(table[i]);
    }
    return s;
}

// Expected image sums, worked out here rather than by the product's checksum code.
// Sum of all bytes, modulo 65536.
inline quint16 byteSum(const QByteArray &d)
{
    quint32 s = 0;
    for (char c : d)
        s += quint8(c);
    return quint16(s & 0xFFFF);
}

// Sum of 16-bit words, byte at the even address low; an odd last byte is a word of its own.
inline quint16 wordSum(const QByteArray &d)
{
    quint32 s = 0;
    for (int i = 0; i < d.size(); i += 2)
        s += quint8(d[i]) + (i + 1 < d.size() ? 256u * quint8(d[i + 1]) : 0u);
    return quint16(s & 0xFFFF);
}

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

inline QByteArray standardTable()
{
    QByteArray t;
    for (int i = 0; i < 16; ++i)
        t.append(char(0x10 + i));
    return t;
}

} // namespace imagetest
