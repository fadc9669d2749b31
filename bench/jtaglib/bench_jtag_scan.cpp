// Host side of a 1 Mbit DR scan: the library builds the stream words and sends them through the
// simulator transport to a sink that answers every driver request at once (so only the library
// and the socket transport are timed). Goal: well above the 40 MB/s of USB 2.0 high speed.
#include "gen1/gen1.h"
#include "sinkcontroller.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using benchsink::Sink;

void scan1Mbit(benchmark::State &state)
{
    Sink sink;
    const int bits = 1 << 20;
    std::vector<unsigned short> tdi(bits / 16, 0xA5A5), tdo(bits / 16);
    const bool capture = state.range(0) != 0;
    // The stream: preamble, 128 pieces of a scan word and 1024 bytes, postamble.
    const int64_t streamBytes = 2 + 128 * (2 + 1024) + 2;
    for (auto _ : state) {
        const int rc = kestre::gen1::scan(tdi.data(), bits, capture ? tdo.data() : nullptr, 2);
        if (rc != 0)
            state.SkipWithError("scan failed");
    }
    state.SetBytesProcessed(state.iterations() * streamBytes);
    state.SetLabel(capture ? "with TDO read-back" : "stream only");
}

} // namespace

BENCHMARK(scan1Mbit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
