// Timing of the image builder's hot paths: HEX parsing, each layout and the export writers.
#include "imageexport.h"
#include "intelhexreader.h"
#include "outputlayout.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace VaroImage;

namespace {

// A linear congruential sequence seeded with 12345 always yields the same bytes. Each byte takes
// bits 16 to 22 of the state, so every value lies in 0..0x7F.
QByteArray program(int size)
{
    QByteArray out(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char((x >> 16) & 0x7F);
    }
    return out;
}

// Builds Intel HEX data records of up to 16 bytes: count, address high byte, address low byte,
// type 0, the data and a checksum. The text ends with the end-of-file record. Only 16 address bits
// are written, so data past 64 KB would reuse low addresses.
QByteArray hexText(const QByteArray &data)
{
    QByteArray out;
    for (int at = 0; at < data.size(); at += 16) {
        const QByteArray chunk = data.mid(at, 16);
        QByteArray rec;
        rec.append(char(chunk.size()));
        rec.append(char(at >> 8));
        rec.append(char(at & 0xFF));
        rec.append('\0');
        rec.append(chunk);
        int sum = 0;
        for (char c : rec)
            sum += quint8(c);
        // The checksum is the low byte of the negated sum, so all bytes of the record, checksum
        // included, add up to 0 mod 256.
        rec.append(char(-sum));
        out += ":" + rec.toHex().toUpper() + "\r\n";
    }
    return out + ":00000001FF\r\n";
}

void BM_HexParse52K(benchmark::State &st)
{
    QByteArray text = hexText(program(52 * 1024));
    HexReadLimits limits;
    limits.memSize = 0x10000;
    for (auto _ : st) {
        // A fresh buffer is opened on each pass, so every parse starts at offset 0.
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        QByteArray image;
        int errorCode = 0;
        benchmark::DoNotOptimize(readHexFile(buffer, image, 0, limits, errorCode));
        benchmark::DoNotOptimize(image.data());
    }
    // Throughput is counted in HEX text bytes, which is more than twice the 52 KB of data.
    st.SetBytesProcessed(st.iterations() * text.size());
}
BENCHMARK(BM_HexParse52K);

struct LayoutCase
{
    const char *product;
    const char *operation;
};

// BM_Layout picks one entry by its argument, and DenseRange runs every entry of this table.
const LayoutCase layouts[] = {
    {"ZUNMH477", "ZelCable: Program Firmware & Parameters OTP"},
    {"ZUNMH477", "Generate OTP ROM .bin Image"},
    {"ZUNMB933", "ZelCable: Program OTP with Motor1"},
    {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP"},
    {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in FLASH"},
    {"ZUNMH477", "ZelCable: Program Parameters OTP"},
    {"ZUNMB206", "Generate flash .bin Image"},
    {"ZUNMH602", "Generate OTP ROM .bin Image"},
    {"ZUNMH206", "Generate OTP ROM .bin Image"},
    {"ZUNMB602", "Generate EEPROM .bin Image"},
};

void BM_Layout(benchmark::State &st)
{
    const LayoutCase &c = layouts[st.range(0)];
    st.SetLabel(QStringLiteral("%1 / %2").arg(c.product, c.operation).toStdString());
    ImageState s;
    // Products containing "ZUNMH2" get 0x8000 bytes, "ZUNMH477" gets 0x3F80 and all others get
    // 0x10000. The 8051 program is 0x6000 bytes for "ZUNMH2" and 0xA000 bytes otherwise.
    s.memSize = QString(c.product).contains("ZUNMH2") ? 0x8000 : QString(c.product).contains("ZUNMH477") ? 0x3F80 : 0x10000;
    s.mem8051 = program(QString(c.product).contains("ZUNMH2") ? 0x6000 : 0xA000);
    s.varoMem = program(5000);
    s.fanMem = program(5000);
    s.paraMem = program(0xF80);
    s.infoMem = program(76);
    s.varoLoadAddr = 0xE200;
    // For a 0x10000 memory this is 65536 - 6025 = 59511. For ZUNMH477 it is 16256 - 6025 = 10231.
    s.codeLimit = quint32(s.memSize) - 1025 - 5000;
    BuildChoices choices;
    choices.product = c.product;
    choices.operation = c.operation;
    choices.infoAddressText = "0x4FA0";
    choices.motor2 = true;
    for (auto _ : st) {
        // The same state object is reused on every pass, and each call produces s.outMem again.
        generateOutputMem("x", choices, s);
        benchmark::DoNotOptimize(s.outMem.data());
    }
}
BENCHMARK(BM_Layout)->DenseRange(0, int(std::size(layouts)) - 1);

void BM_ExportTcl(benchmark::State &st)
{
    const QByteArray image = program(0xC000);
    for (auto _ : st)
        benchmark::DoNotOptimize(exportTcl(image).size());
    st.SetBytesProcessed(st.iterations() * image.size());
}
BENCHMARK(BM_ExportTcl);

void BM_ExportCArray(benchmark::State &st)
{
    const QByteArray image = program(0xC000);
    for (auto _ : st)
        benchmark::DoNotOptimize(exportCArray(image).size());
    st.SetBytesProcessed(st.iterations() * image.size());
}
BENCHMARK(BM_ExportCArray);

void BM_WriteRawExport(benchmark::State &st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("image.bin");
    const QByteArray image = program(0x10000);
    // Each iteration overwrites the same file in the temporary folder.
    for (auto _ : st)
        benchmark::DoNotOptimize(writeExport("Generate flash .bin Image", image, path));
    st.SetBytesProcessed(st.iterations() * image.size());
}
BENCHMARK(BM_WriteRawExport);

} // namespace

BENCHMARK_MAIN();
