// Wall time of "Program and verify" of a 64 KB ZUNMB206 image through the
// second-generation cable, against the simulator on a pseudo-terminal, at the
// protocol's own timing. The protocol mandates a pause before each frame and one
// after it by command, the erase wait and the busy-poll pauses; everything above
// them is the program's overhead, given per frame (goal: under 1 ms).
#include "benchsimulator.h"
#include "consoleprompter.h"
#include "newzelcablecomm.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// The pause the cable needs after each command, in ms.
int pauseAfter(const QString &cmd)
{
    static const QStringList slow = {QStringLiteral("so"), QStringLiteral("fp"), QStringLiteral("fd"),
                                     QStringLiteral("fv"), QStringLiteral("kv"), QStringLiteral("fi"),
                                     QStringLiteral("kr")};
    if (slow.contains(cmd))
        return 85;
    if (cmd == QLatin1String("rn"))
        return 150;
    if (cmd == QLatin1String("sd") || cmd == QLatin1String("sv"))
        return 50;
    return 20;
}

// What the protocol makes one run wait, from the frames the simulator logged
// ("cmd 0xADDR 0xDATA"): 5 ms before and the command's pause after each frame, 10 ms
// after each of the four probes, 1000 ms after the erase, 100 ms before each status
// poll and 10 ms after a busy poll that follows a sector write.
double mandatedMs(const QStringList &log)
{
    QStringList cmds;
    for (const QString &line : log)
        cmds << line.left(2);
    double ms = 4 * 10;
    QString lastWork;
    for (int i = 0; i < cmds.size(); ++i) {
        const QString &c = cmds[i];
        ms += 5 + pauseAfter(c);
        if (c == QLatin1String("fe"))
            ms += 1000;
        if (c == QLatin1String("fs")) {
            ms += 100;
            const bool busy = i + 1 < cmds.size() && cmds[i + 1] == QLatin1String("fs");
            if (busy && lastWork == QLatin1String("fw"))
                ms += 10;
        } else {
            lastWork = c;
        }
    }
    return ms;
}

void BM_ProgramVerify64K(benchmark::State &state)
{
    QTemporaryDir dir;
    Simulator sim(dir.path(), {QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--chip"),
                               QStringLiteral("ZUNMB206")});
    QByteArray image(0x10000, 0);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + (i >> 8)) & 0xFF);
    FILE *devnull = std::fopen("/dev/null", "w");
    ConsolePrompter prompter(devnull);
    double overheadMs = 0; // summed over the iterations
    double frames = 0;
    double minimumMs = 0;
    for (auto _ : state) {
        sim.clearLog();
        QByteArray mem = image;
        QElapsedTimer timer;
        timer.start();
        NewZelcableComm comm(mem, 57600, sim.path(), QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
                             QStringLiteral("V2 ZelCable: Program flash"), 0, prompter);
        const double wallMs = timer.nsecsElapsed() / 1e6;
        if (!comm.getResult()) {
            state.SkipWithError("program and verify failed against the simulator");
            break;
        }
        const QStringList log = sim.commands();
        frames = log.size();
        minimumMs = mandatedMs(log);
        overheadMs += (wallMs - minimumMs) / frames;
        state.SetIterationTime(wallMs / 1000.0);
    }
    std::fclose(devnull);
    state.counters["frames"] = frames;
    state.counters["pauses_ms"] = minimumMs;
    state.counters["overhead_ms_per_frame"] = state.iterations() ? overheadMs / double(state.iterations()) : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * image.size());
}
BENCHMARK(BM_ProgramVerify64K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
