// Wall time of "Program and verify" of a 64 KB ZUNMB206 image through the
// first-generation cable, against the simulator on a pseudo-terminal, at the
// protocol's own timing. The cable protocol itself demands a 500 ms pause before
// each data phase; everything above those pauses is the program's overhead, given
// per command.
#include "benchsimulator.h"
#include "consoleprompter.h"
#include "zelcablecomm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Commands of one "pv" that carry a data phase sent by the PC, each paused for.
int pausedCommands(const QStringList &commands)
{
    static const QStringList sending = {QStringLiteral("st"), QStringLiteral("sn"), QStringLiteral("sr"),
                                        QStringLiteral("sa"), QStringLiteral("sd")};
    int n = 0;
    for (const QString &c : commands)
        n += sending.contains(c) ? 1 : 0;
    return n;
}

void BM_ProgramVerify64K(benchmark::State &state)
{
    QTemporaryDir dir;
    Simulator sim(dir.path());
    QByteArray image(0x10000, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + (i >> 8)) & 0xFF);
    FILE *devnull = std::fopen("/dev/null", "w");
    ConsolePrompter prompter(devnull);
    const ZelCableTiming timing;
    double overheadMs = 0; // summed over the iterations
    double commands = 0;
    double minimumMs = 0;
    for (auto _ : state) {
        sim.clearLog();
        QByteArray mem = image;
        QElapsedTimer timer;
        timer.start();
        zelcableComm comm(mem, 256000, sim.path(), QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
                          QStringLiteral("ZelCable: Program flash"), 0, prompter, nullptr, timing);
        const double wallMs = timer.nsecsElapsed() / 1e6;
        if (!comm.getResult()) {
            state.SkipWithError("program and verify failed against the simulator");
            break;
        }
        const QStringList cmds = sim.commands();
        commands = cmds.size();
        minimumMs = pausedCommands(cmds) * double(timing.dataPauseMs);
        overheadMs += (wallMs - minimumMs) / commands;
        state.SetIterationTime(wallMs / 1000.0);
    }
    std::fclose(devnull);
    state.counters["commands"] = commands;
    state.counters["pauses_ms"] = minimumMs;
    state.counters["overhead_ms_per_command"] = state.iterations() ? overheadMs / double(state.iterations()) : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
}
BENCHMARK(BM_ProgramVerify64K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
