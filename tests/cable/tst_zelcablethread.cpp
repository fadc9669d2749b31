/*
 * Tests ZelCableThread one command at a time. Each test opens a varoTty on a CableSim port and
 * builds one worker per command with runOne, then reads its status or a reply accessor. Workers
 * share the open port, so whatever one command sends or leaves unread affects the next; the
 * wrong-echo and zero-length cases rely on this. Status values checked here: 0 for an accepted
 * exchange, 1 for a wrong echo, silence, an unknown command or a too-large transfer, 2 for trailer
 * code 3, 3 for code 4, and 4 for "vs" under --no-vs.
 */
#include "cablesim.h"
#include "recordingprompter.h"
#include "varotty.h"
#include "zelcablethread.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// type defaults to B206 and totalLen to 0; only the "sn" exchange below sets totalLen.
struct Exchange
{
    QString cmd;
    qint32 len;
    QString type = QStringLiteral("B206");
    quint32 totalLen = 0;
};

// Runs one command on a worker against the open port and returns the worker.
std::unique_ptr<ZelCableThread> runOne(varoTty &tty, const Exchange &e, QByteArray *mem, const ZelCableTiming &t)
{
    auto worker = std::make_unique<ZelCableThread>(&tty, e.cmd, e.len, mem, e.type, e.totalLen, 0, 0, t);
    // start followed by wait makes the call synchronous, so the returned worker's status is final.
    worker->start();
    worker->wait();
    return worker;
}

struct StatusCase
{
    const char *name;
    QStringList simOptions;
    Exchange exchange;
    qint32 status;
};

TEST(ZelCableThread, StatusOfEachKindOfReply)
{
    const StatusCase cases[] = {
        {"accepted", {}, {QStringLiteral("vs"), 4}, 0},
        {"wrong echo", {QStringLiteral("--bad-echo"), QStringLiteral("id")}, {QStringLiteral("id"), 2}, 1},
        {"vs with code 2", {QStringLiteral("--no-vs")}, {QStringLiteral("vs"), 4}, 4},
        {"ack code 3 is no data code", {QStringLiteral("--ack-code"), QStringLiteral("bn:3")}, {QStringLiteral("bn"), 0}, 1},
        {"trailer code 3", {QStringLiteral("--trailer-code"), QStringLiteral("bn:3")}, {QStringLiteral("bn"), 0}, 2},
        {"ack code 4", {QStringLiteral("--ack-code"), QStringLiteral("id:4")}, {QStringLiteral("id"), 2}, 3},
        {"trailer code 4", {QStringLiteral("--trailer-code"), QStringLiteral("st:4")}, {QStringLiteral("st"), 4}, 3},
        {"unknown trailer code", {QStringLiteral("--trailer-code"), QStringLiteral("su:7")}, {QStringLiteral("su"), 2}, 1},
        {"silent", {QStringLiteral("--silent")}, {QStringLiteral("vs"), 4}, 1},
        {"unknown command", {}, {QStringLiteral("zz"), 0}, 1},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        CableSim sim(c.simOptions);
        RecordingPrompter prompter;
        varoTty tty(prompter);
        ASSERT_TRUE(tty.Setup(sim.path(), 256000));
        tty.setTimeouts(50, 3000);
        ZelCableTiming t = fastTiming();
        // byteWaitMs matches the port's 50 ms first timeout, which keeps the silent and
        // unknown-command rows short.
        t.byteWaitMs = 50;
        QByteArray mem(16, 0);
        auto w = runOne(tty, c.exchange, &mem, t);
        EXPECT_EQ(w->getStatus(), c.status);
        // Worker failures come back only as status; no box is expected.
        EXPECT_TRUE(prompter.messages.isEmpty());
    }
}

TEST(ZelCableThread, WrongEchoSkipsTheDataPhase)
{
    CableSim sim({QStringLiteral("--bad-echo"), QStringLiteral("st")});
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(sim.path(), 256000));
    ZelCableTiming t = fastTiming();
    tty.setTimeouts(t.byteWaitMs, t.writeWaitMs);
    QByteArray mem;
    auto st = runOne(tty, {QStringLiteral("st"), 4, QStringLiteral("B206")}, &mem, t);
    EXPECT_EQ(st->getStatus(), 1);
    // The next command is read as a command, so the type code was never sent.
    auto id = runOne(tty, {QStringLiteral("id"), 2}, &mem, t);
    EXPECT_EQ(id->getStatus(), 0);
    EXPECT_EQ(sim.commands(), (QStringList{QStringLiteral("st"), QStringLiteral("id")}));
}

TEST(ZelCableThread, RepliesAndAccessors)
{
    CableSim sim({QStringLiteral("--cable-version"), QStringLiteral("V2.7")});
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(sim.path(), 256000));
    const ZelCableTiming t = fastTiming();
    tty.setTimeouts(t.byteWaitMs, t.writeWaitMs);
    QByteArray mem = patternImage(0x300, 7);

    auto vs = runOne(tty, {QStringLiteral("vs"), 4}, &mem, t);
    EXPECT_EQ(vs->getVersion(), QStringLiteral("V2.7"));
    EXPECT_EQ(runOne(tty, {QStringLiteral("st"), 4, QStringLiteral("B602")}, &mem, t)->getStatus(), 0);
    // "sn" carries type B602 and totalLen 0x300 before "sd" sends all 0x300 bytes of mem.
    EXPECT_EQ(runOne(tty, {QStringLiteral("sn"), 4, QStringLiteral("B602"), 0x300}, &mem, t)->getStatus(), 0);
    EXPECT_EQ(runOne(tty, {QStringLiteral("sd"), 0x300}, &mem, t)->getStatus(), 0);
    auto su = runOne(tty, {QStringLiteral("su"), 2}, &mem, t);
    // The sum reply must equal the sum of the bytes just sent.
    EXPECT_EQ(su->getChecksum(), sum8(mem));
    // A receive phase of length 0 is the trailer alone: nothing is left over for
    // the command after it.
    EXPECT_EQ(runOne(tty, {QStringLiteral("sv"), 0}, &mem, t)->getStatus(), 0);
    EXPECT_EQ(runOne(tty, {QStringLiteral("lm"), 0}, &mem, t)->getStatus(), 0);
    auto md = runOne(tty, {QStringLiteral("md"), 4}, &mem, t);
    EXPECT_EQ(md->getTypeStr(), QStringLiteral("B602"));
    auto nm = runOne(tty, {QStringLiteral("nm"), 4}, &mem, t);
    EXPECT_EQ(nm->getDataNumb(), 0x300u);
    EXPECT_EQ(runOne(tty, {QStringLiteral("ld"), 0}, &mem, t)->getStatus(), 0);
    QByteArray back(0x300, 0);
    // back starts zeroed and must end equal to mem, so every byte came from the stored data.
    EXPECT_EQ(runOne(tty, {QStringLiteral("gt"), 0x300}, &back, t)->getStatus(), 0);
    EXPECT_EQ(back, mem);
    EXPECT_EQ(runOne(tty, {QStringLiteral("st"), 4, QStringLiteral("H206")}, &mem, t)->getStatus(), 0);
    auto chip = runOne(tty, {QStringLiteral("id"), 2}, &mem, t);
    // The id reply is read after st with H206.
    EXPECT_EQ(chip->getIdVal(), 0x72);
}

TEST(ZelCableThread, TransferLargerThanTheImageIsNotSent)
{
    CableSim sim;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(sim.path(), 256000));
    const ZelCableTiming t = fastTiming();
    tty.setTimeouts(t.byteWaitMs, t.writeWaitMs);
    QByteArray mem(0x10, 0);
    // 0x11 is one byte more than the 0x10 buffer, and -1 is negative. Both give status 1 with
    // nothing reaching the simulator and mem unchanged.
    EXPECT_EQ(runOne(tty, {QStringLiteral("sd"), 0x11}, &mem, t)->getStatus(), 1);
    EXPECT_EQ(runOne(tty, {QStringLiteral("rd"), -1}, &mem, t)->getStatus(), 1);
    EXPECT_EQ(mem, QByteArray(0x10, 0));
    EXPECT_TRUE(sim.commands().isEmpty());
}

// Replies in pieces: accepted however late, as long as one phase does not spend
// more than its budget of failed waits.
TEST(ZelCableThread, SplitRepliesWithinAndBeyondTheBudget)
{
    struct Case
    {
        int gapMs;
        int byteWaitMs;
        qint32 status;
    };
    // Worked budget using the 15 waits of the silent test: 15 * 100 ms = 1500 ms covers a 250 ms
    // gap, while 15 * 20 ms = 300 ms does not cover a 600 ms gap.
    for (const Case &c : {Case{250, 100, 0}, Case{600, 20, 1}}) {
        SCOPED_TRACE(c.gapMs);
        CableSim sim({QStringLiteral("--split"), QString::number(c.gapMs)});
        RecordingPrompter prompter;
        varoTty tty(prompter);
        ASSERT_TRUE(tty.Setup(sim.path(), 256000));
        ZelCableTiming t = fastTiming();
        t.byteWaitMs = c.byteWaitMs;
        tty.setTimeouts(t.byteWaitMs, t.writeWaitMs);
        QByteArray mem;
        auto vs = runOne(tty, {QStringLiteral("vs"), 4}, &mem, t);
        EXPECT_EQ(vs->getStatus(), c.status);
        if (c.status == 0) {
            EXPECT_EQ(vs->getVersion(), QStringLiteral("V2.5"));
        }
    }
}

// The protocol's own timing: a silent cable costs 15 waits of 2 s in the phase.
TEST(ZelCableThread, SilentCableAtRealTiming)
{
    CableSim sim({QStringLiteral("--silent")});
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(sim.path(), 256000));
    QByteArray mem;
    QElapsedTimer timer;
    timer.start();
    auto w = runOne(tty, {QStringLiteral("vs"), 4}, &mem, ZelCableTiming());
    EXPECT_EQ(w->getStatus(), 1);
    // 15 * 2000 - 200 = 29800 ms as the lower bound, with 200 ms of slack.
    EXPECT_GE(timer.elapsed(), 15 * 2000 - 200);
}

} // namespace
