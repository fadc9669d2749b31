// Host side of a repeated-vector write of 64 K words: the library copies the vector per
// repetition, puts the address and data bits in, and sends 16 KB batches through the simulator
// transport to a sink that answers at once. Reports words per second and host time per repetition.
#include "gen1/fmode.h"
#include "sinkcontroller.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using benchsink::Sink;

void fmodeWrite64K(benchmark::State &state)
{
    Sink sink;
    constexpr int kWords = 65536;
    // One DR scan per word: 16 address bits, then 16 data bits.
    std::vector<int> map(32);
    for (int j = 0; j < 32; ++j)
        map[j] = j < 16 ? j << 8 : 0x1E00 | (j - 16);
    unsigned short tdi[2] = {0, 0};
    std::vector<uint32_t> data(kWords / 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint32_t(i * 0x00020001u + 0x00010000u);
    namespace f = kestre::fmode;
    const f::Link &link = kestre::gen1::fmodeLink();
    if (f::start(link, 16, 0x20000) != 0 || f::baseVector(link, 32, tdi, map.data(), 2) != 0 ||
        f::loadData(kWords, data.data()) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        if (f::scan(link, kWords, 0) != 0)
            state.SkipWithError("fmode_scan failed");
    }
    f::end();
    state.counters["words/s"] = benchmark::Counter(kWords, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/repetition"] =
        benchmark::Counter(kWords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(fmodeWrite64K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
