/*
 * Times how long it takes to write FS2 scripts for a 64 KB image into a temporary working folder:
 * flash at widths 16 and 8, and OTP at width 16. The flash case also reports the size of the
 * written script.
 */
#include "fs2script.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Byte i is (131*i + 7) mod 256. For example, i = 1 gives 138.
QByteArray fullImage(int size)
{
    QByteArray img(size, 0);
    for (int i = 0; i < size; ++i)
        img[i] = char((i * 131 + 7) & 0xFF);
    return img;
}

// A 64 KB flash image programmed and verified: the largest script of the road.
void flashProgramVerify64K(benchmark::State &state)
{
    QTemporaryDir tmp;
    const QString work = tmp.path() + "/Pemtrox";
    QDir().mkpath(work);
    const QByteArray image = fullImage(0x10000);
    const int width = int(state.range(0));
    qint64 scriptBytes = 0;
    for (auto _ : state) {
        // The writer is built inside the loop, so its construction is part of the timed work.
        Fs2ScriptWriter w(image, FS2OP_PROGRAM_VERIFY, 1000, width);
        if (!w.createScript(FS2MEM_FLASH, "/opt/fs2", work, work + "/VaroPgm.log"))
            state.SkipWithError("script not written");
        // The size of the last script written is reported. Because bytes processed are this size
        // times the number of iterations, the throughput is measured in script bytes, not image
        // bytes.
        scriptBytes = QFileInfo(work + "/VaroPgm.fs2").size();
    }
    state.counters["script_MB"] = double(scriptBytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * scriptBytes);
}
// The argument is the width passed to the writer.
BENCHMARK(flashProgramVerify64K)->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond);

void otpProgramVerify64K(benchmark::State &state)
{
    QTemporaryDir tmp;
    const QString work = tmp.path() + "/Pemtrox";
    QDir().mkpath(work);
    const QByteArray image = fullImage(0x10000);
    for (auto _ : state) {
        Fs2ScriptWriter w(image, FS2OP_PROGRAM_VERIFY, 0, 16);
        if (!w.createScript(FS2MEM_OTP, "/opt/fs2", work, work + "/VaroPgm.log"))
            state.SkipWithError("script not written");
    }
}
BENCHMARK(otpProgramVerify64K)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
