// Gang programming: wall time of "Program and verify" of a 64 KB ZUNMB206 image on one
// and on four simulated cables at once, for both cable generations. The cables work in
// parallel, so four should take hardly longer than one (goal: ratio at most 1.2).
#include "benchsimulator.h"
#include "consoleprompter.h"
#include "gangrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Mean wall time in ms by (generation, cables).
std::map<std::pair<int, int>, double> g_meanMs;

// Times one gang run of "pv" for the generation in range(0) and the cable count in range(1). Each
// cable gets its own simulator in its own numbered subfolder of one temporary folder, because each
// Simulator keeps its state.json and commands.log inside the folder it is given.
void BM_GangProgramVerify64K(benchmark::State &state)
{
    const int generation = int(state.range(0));
    const int cables = int(state.range(1));
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Simulator>> sims;
    gang::Job job;
    for (int i = 0; i < cables; ++i) {
        const QString folder = dir.filePath(QString::number(i));
        QDir().mkpath(folder);
        // Every simulator gets "--fresh". Only generation 2 adds the generation and chip options.
        QStringList options = {QStringLiteral("--fresh")};
        if (generation == 2)
            options << QStringLiteral("--generation") << QStringLiteral("2") << QStringLiteral("--chip")
                    << QStringLiteral("ZUNMB206");
        sims.push_back(std::make_unique<Simulator>(folder, options));
        job.ports << sims.back()->path();
    }
    job.cable = generation == 2 ? gang::Cable::SecondGeneration : gang::Cable::FirstGeneration;
    // Generation 2 talks at 57600 baud and generation 1 at 256000, and each has its own operation
    // text.
    job.baudRate = generation == 2 ? 57600 : 256000;
    job.button = QStringLiteral("pv");
    job.product = QStringLiteral("ZUNMB206");
    job.operation = generation == 2 ? QStringLiteral("V2 ZelCable: Program flash") : QStringLiteral("ZelCable: Program flash");
    job.image = QByteArray(0x10000, 0);
    // Byte i is (7*i + i/256) mod 256. For example, i = 0x101 gives 7*257 + 1 = 1800, which stores
    // 0x08.
    for (int i = 0; i < job.image.size(); ++i)
        job.image[i] = char((i * 7 + (i >> 8)) & 0xFF);

    // The prompter is handed /dev/null, so whatever it writes is discarded.
    FILE *devnull = std::fopen("/dev/null", "w");
    ConsolePrompter console(devnull);
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<gang::PortResult> results = gang::run(job, console);
        const double wallMs = timer.nsecsElapsed() / 1e6;
        // A failing port marks the run as skipped with an error, but the loop does not stop and
        // that iteration's time is still added to the total.
        for (const gang::PortResult &r : results) {
            if (!r.passed)
                state.SkipWithError("program and verify failed against a simulator");
        }
        totalMs += wallMs;
        // With manual time, the reported iteration time is this wall time converted to seconds.
        state.SetIterationTime(wallMs / 1000.0);
    }
    std::fclose(devnull);
    // The mean is stored under (generation, cables) only when at least one iteration ran. main
    // reads these means after all benchmarks have finished.
    if (state.iterations())
        g_meanMs[{generation, cables}] = totalMs / double(state.iterations());
    // Bytes count the image once per cable, so four cables report four times the data of one.
    state.SetBytesProcessed(int64_t(state.iterations()) * job.image.size() * cables);
}
// Generation 1 runs three iterations for each cable count.
BENCHMARK(BM_GangProgramVerify64K)
    ->ArgNames({"generation", "cables"})
    ->Args({1, 1})
    ->Args({1, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// A second-generation "pv" of 64 KB takes about a minute (its protocol's pauses): once each.
BENCHMARK(BM_GangProgramVerify64K)
    ->ArgNames({"generation", "cables"})
    ->Args({2, 1})
    ->Args({2, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

// After all benchmarks, for each generation that has both a one-cable and a four-cable mean, with
// a nonzero one-cable mean, it prints their ratio. For example, 1100 ms for four cables and 1000
// ms for one prints 1.100.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int generation : {1, 2}) {
        const auto one = g_meanMs.find({generation, 1});
        const auto four = g_meanMs.find({generation, 4});
        if (one != g_meanMs.end() && four != g_meanMs.end() && one->second > 0)
            std::printf("generation %d: 4 cables / 1 cable wall time = %.3f (goal <= 1.2)\n", generation,
                        four->second / one->second);
    }
    return 0;
}
