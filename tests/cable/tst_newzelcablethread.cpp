// The second-generation worker against a pseudo-terminal the test plays the cable on:
// the exact request bytes of each command, and what each kind of reply gives.
#include "newzelcablethread.h"
#include "ptypair.h"
#include "recordingprompter.h"
#include "varotty.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each int becomes one byte through a char cast, so 0xAC is stored as the single byte AC.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The test's own word sum: big-endian words of all bytes but the last two.
quint16 words(const QByteArray &frame)
{
    // The sum runs in 32 bits and is cut to 16 at the return, so carries above bit 15 are dropped.
    // ChecksumKeepsTheLow16Bits expects the same from CreateChecksum.
    quint32 sum = 0;
    // The bound i + 3 < size stops before the last two bytes. For a 12-byte frame i takes 0, 2, 4,
    // 6 and 8, summing the words in bytes 0 to 9 and leaving the checksum pair out.
    for (int i = 0; i + 3 < frame.size(); i += 2)
        sum += quint8(frame[i]) * 256u + quint8(frame[i + 1]);
    return quint16(sum);
}

QByteArray withChecksum(QByteArray frame)
{
    // Two zero bytes are appended first so that words(), which skips the last two bytes, covers
    // the whole given frame. For okReply() with all zeros the sum is just 0x00AC, so the frame
    // ends 00 AC.
    frame.append(2, '\0');
    const quint16 s = words(frame);
    frame[frame.size() - 2] = char(s >> 8);
    frame[frame.size() - 1] = char(s);
    return frame;
}

// Only byteWaitMs and pausePercent are set, to the given wait and to zero; every other field keeps
// its NewZelCableTiming default.
NewZelCableTiming quickTiming(int byteWaitMs = 100)
{
    NewZelCableTiming t;
    t.byteWaitMs = byteWaitMs;
    t.pausePercent = 0;
    return t;
}

// The worker's arguments in brace order: command, frame length, data word, address. The "wr" case
// puts address 0x4EAA into request bytes 6-7 and data 0x00BB into bytes 8-9.
struct Exchange
{
    QString cmd;
    qint32 len;
    quint32 writeData = 0;
    quint32 address = 0;
};

// One exchange: the worker sends, the test reads what arrived and answers with
// `reply` (nothing when empty), split after `splitAt` bytes by `gapMs`.
struct Outcome
{
    QByteArray request;
    // Stays -1 when the pseudo-terminal fails to open, so any status check then fails too.
    qint32 status = -1;
    quint16 readValue = 0;
    quint8 idVal = 0;
    QString version;
    // Counted from just before the worker is built until wait() returns, so it covers the worker's
    // pauses and the reply.
    qint64 elapsedMs = 0;
};

// Each call uses a fresh pseudo-terminal and line at 57600, so no bytes carry over between cases.
// The scratch block is passed by reference because the worker takes payloads from it and puts
// long-reply data into it.
Outcome exchange(const Exchange &e, QByteArray &scratch, const QByteArray &reply, int byteWaitMs = 100,
             int splitAt = -1, int gapMs = 0, const NewZelCableTiming *timing = nullptr)
{
    PtyPair pty;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    Outcome r;
    if (!tty.Setup(pty.path(), 57600)) {
        ADD_FAILURE() << "pseudo-terminal did not open";
        return r;
    }
    // An explicit timing wins over byteWaitMs, and the line gets the same byte and write waits as
    // the worker.
    const NewZelCableTiming t = timing ? *timing : quickTiming(byteWaitMs);
    tty.setTimeouts(t.byteWaitMs, t.writeWaitMs);
    // The worker's pauses count from its creation.
    QElapsedTimer timer;
    timer.start();
    NewZelCableThread worker(&tty, e.cmd, e.len, &scratch, QStringLiteral("B206"), 0, e.writeData, e.address, t);
    // The cable thread reads the request before answering, so a reply never arrives ahead of the
    // worker's frame. A negative length asks for no bytes.
    std::thread cable([&] {
        r.request = pty.read(qMax(e.len, 0), 300);
        if (reply.isEmpty())
            return;
        if (splitAt < 0) {
            pty.write(reply);
            return;
        }
        // With splitAt set, the reply arrives in two pieces gapMs apart, so the worker must wait
        // across the gap in the middle of a frame.
        pty.write(reply.left(splitAt));
        QThread::msleep(gapMs);
        pty.write(reply.mid(splitAt));
    });
    worker.start();
    worker.wait();
    // Elapsed time is taken before join, so the cable thread's remaining time is not counted.
    r.elapsedMs = timer.elapsed();
    cable.join();
    // Results are read only after wait(), once the worker thread has finished with them.
    r.status = worker.getStatus();
    r.readValue = worker.ReadValue();
    r.idVal = worker.getIdVal();
    r.version = worker.getVersion();
    return r;
}

// Builds the 12-byte accepted reply: marker 00 AC, result 0 in bytes 2-5, b6 to b9 in bytes 6-9,
// then the checksum. okReply('V', '2', '.', '1') gives the version "V2.1".
QByteArray okReply(int b6 = 0, int b7 = 0, int b8 = 0, int b9 = 0)
{
    return withChecksum(bytes({0x00, 0xAC, 0x00, 0x00, 0x00, 0x00, b6, b7, b8, b9}));
}

// Each scratch byte holds its own index, so a payload byte shows which scratch position it came
// from.
QByteArray counting(int n)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(i);
    return out;
}

TEST(NewZelCableThread, VersionFrameAndChecksum)
{
    QByteArray scratch(512, char(0xFF));
    const Outcome r = exchange({QStringLiteral("vs"), 12}, scratch, okReply('V', '2', '.', '1'));
    // Worked checksum: 0xAAA9 + 0x000C = 0xAAB5, the last two request bytes.
    EXPECT_EQ(r.request, bytes({0xAA, 0xA9, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xB5}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.version, QStringLiteral("V2.1"));
}

TEST(NewZelCableThread, ChecksumKeepsTheLow16Bits)
{
    // 0x8000 + 0x8000 + 0x0005 = 0x10005
    QByteArray frame = bytes({0x80, 0x00, 0x80, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34});
    // CreateChecksum overwrites the final two bytes, here 12 34, with the 16-bit word sum of the
    // rest.
    NewZelCableThread::CreateChecksum(frame.data(), frame.size());
    EXPECT_EQ(frame.right(2), bytes({0x00, 0x05}));
    EXPECT_TRUE(NewZelCableThread::ValidateChecksum(frame.constData(), frame.size()));
    // Changing byte 3 from 00 to 01 adds 1 to the sum, so the stored 00 05 no longer matches.
    frame[3] = char(0x01);
    EXPECT_FALSE(NewZelCableThread::ValidateChecksum(frame.constData(), frame.size()));
}

// Short frames: the address field only where the command carries one (low 16 bits),
// the data word only for "wr" and "po".
TEST(NewZelCableThread, ShortFrameLayout)
{
    struct Case
    {
        Exchange exchange;
        QByteArray expected;
    };
    // Worked sum for "wr": 0xAAA2 + 0x000C + 0x4EAA + 0x00BB = 0xFA13, its last two bytes. "ro"
    // and "fa" drop the data word 0x5555, and "id" and "fe" carry neither field.
    const Case cases[] = {
        {{QStringLiteral("wr"), 12, 0x00BB, 0x4EAA},
         bytes({0xAA, 0xA2, 0x00, 0x0C, 0x00, 0x00, 0x4E, 0xAA, 0x00, 0xBB, 0xFA, 0x13})},
        {{QStringLiteral("po"), 12, 0x6A, 0x1234},
         bytes({0xAA, 0xA6, 0x00, 0x0C, 0x00, 0x00, 0x12, 0x34, 0x00, 0x6A, 0xBD, 0x50})},
        {{QStringLiteral("ro"), 12, 0x5555, 0x3FFC},
         bytes({0xAA, 0xA4, 0x00, 0x0C, 0x00, 0x00, 0x3F, 0xFC, 0x00, 0x00, 0xEA, 0xAC})},
        {{QStringLiteral("fa"), 12, 0x5555, 0xF800},
         bytes({0xAA, 0xF2, 0x00, 0x0C, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0xA2, 0xFE})},
        {{QStringLiteral("kp"), 12, 0, 0x7FFF},
         bytes({0xAA, 0x51, 0x00, 0x0C, 0x00, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x2A, 0x5C})},
        {{QStringLiteral("id"), 12, 0x1111, 0x1234},
         bytes({0xAA, 0xCC, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xD8})},
        {{QStringLiteral("fe"), 12, 0x1111, 0x1234},
         bytes({0xAA, 0xFE, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAB, 0x0A})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exchange.cmd.toStdString());
        QByteArray scratch(512, char(0xFF));
        const Outcome r = exchange(c.exchange, scratch, okReply());
        EXPECT_EQ(r.request.toHex(' '), c.expected.toHex(' '));
        EXPECT_EQ(r.status, 0);
    }
}

// Payload frames take the first 128 or 256 scratch bytes, each pair swapped or in order.
TEST(NewZelCableThread, PayloadFrameLayout)
{
    struct Case
    {
        Exchange exchange;
        QByteArray header;
        bool swapped;
    };
    // Bytes 2-3 hold the frame length (0x008A = 138, 0x010A = 266). "sd", "so" and "sv" carry
    // their address in bytes 6-7, while the 266-byte commands carry zero there.
    const Case cases[] = {
        {{QStringLiteral("sd"), 138, 0x7777, 0x0080}, bytes({0xAA, 0xA3, 0x00, 0x8A, 0x00, 0x00, 0x00, 0x80}), true},
        {{QStringLiteral("so"), 138, 0x7777, 0x3F00}, bytes({0xAA, 0xA7, 0x00, 0x8A, 0x00, 0x00, 0x3F, 0x00}), true},
        {{QStringLiteral("sv"), 138, 0x7777, 0x0100}, bytes({0xAA, 0xAB, 0x00, 0x8A, 0x00, 0x00, 0x01, 0x00}), false},
        {{QStringLiteral("fd"), 266, 0x7777, 0x0800}, bytes({0xAA, 0xF3, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x00}), false},
        {{QStringLiteral("fv"), 266, 0x7777, 0x0800}, bytes({0xAA, 0xF7, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x00}), false},
        {{QStringLiteral("kv"), 266, 0x7777, 0x0800}, bytes({0xAA, 0x52, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x00}), false},
        {{QStringLiteral("ks"), 266, 0x7777, 0x0800}, bytes({0xAA, 0x56, 0x01, 0x0A, 0x00, 0x00, 0x00, 0x00}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exchange.cmd.toStdString());
        QByteArray scratch = counting(512);
        // Eight header bytes and two checksum bytes leave 128 or 256 payload bytes.
        const int n = c.exchange.len - 10;
        QByteArray payload;
        // From the counting scratch, a swapped payload starts 01 00 03 02 and an unswapped one 00
        // 01 02 03.
        for (int i = 0; i < n; i += 2)
            payload += c.swapped ? bytes({i + 1, i}) : bytes({i, i + 1});
        const Outcome r = exchange(c.exchange, scratch, okReply());
        ASSERT_EQ(r.request.size(), c.exchange.len);
        EXPECT_EQ(r.request.left(8).toHex(' '), c.header.toHex(' '));
        EXPECT_EQ(r.request.mid(8, n).toHex(' '), payload.toHex(' '));
        EXPECT_EQ(r.request, withChecksum(c.header + payload));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(NewZelCableThread, ReplyStatus)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        qint32 status;
    };
    // Status by reply: a wrong marker, a reply cut to 7 bytes, no reply or result 2 each give 1.
    // Result 0 with a bad checksum gives 2. Result 1 gives 5 whether its checksum holds or not.
    const QByteArray good = okReply(0, 0, 0x12, 0x5A);
    QByteArray badSum = good;
    // Flipping the lowest bit of the final checksum byte spoils only the checksum.
    badSum[11] = char(badSum[11] ^ 0x01);
    const Case cases[] = {
        {"accepted", good, 0},
        {"wrong marker, valid checksum", withChecksum(bytes({0x00, 0xAB, 0, 0, 0, 0, 0, 0, 0x12, 0x5A})), 1},
        {"result 0, wrong checksum", badSum, 2},
        {"result 1, valid checksum", withChecksum(bytes({0x00, 0xAC, 0, 0, 0, 1, 0, 0, 0, 0})), 5},
        {"result 1, wrong checksum", bytes({0x00, 0xAC, 0, 0, 0, 1, 0, 0, 0, 0, 0xDE, 0xAD}), 5},
        {"result 2", withChecksum(bytes({0x00, 0xAC, 0, 0, 0, 2, 0, 0, 0, 0})), 1},
        {"short reply", good.left(7), 1},
        {"no reply", QByteArray(), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray scratch(512, char(0xFF));
        // A 20 ms byte wait keeps the short and missing reply cases quick.
        const Outcome r = exchange({QStringLiteral("id"), 12}, scratch, c.reply, 20);
        EXPECT_EQ(r.status, c.status);
        // On success, idVal is reply byte 9 (0x5A) and readValue is bytes 8-9 read big-endian
        // (0x125A).
        if (c.status == 0) {
            EXPECT_EQ(r.idVal, 0x5A);
            EXPECT_EQ(r.readValue, 0x125A);
        }
    }
}

// The 256 data bytes of a long reply land in scratch positions 0 to 255, the rest
// of the scratch block untouched.
TEST(NewZelCableThread, LongReplyDataGoesToTheScratchBlock)
{
    QByteArray data(256, '\0');
    // Descending values from 255 to 0 make a shifted or reversed copy show up in the comparison.
    for (int i = 0; i < 256; ++i)
        data[i] = char(255 - i);
    // The reply is 8 header bytes, 256 data bytes and the checksum, 266 bytes in all, while the
    // request stays 12 bytes.
    const QByteArray reply = withChecksum(bytes({0x00, 0xAC, 0, 0, 0, 0, 0, 0}) + data);
    for (const char *cmd : {"rn", "fi", "kr"}) {
        SCOPED_TRACE(cmd);
        QByteArray scratch(512, char(0x33));
        const Outcome r = exchange({QLatin1String(cmd), 12, 0, 0x0100}, scratch, reply);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(scratch.left(256), data);
        EXPECT_EQ(scratch.mid(256), QByteArray(256, char(0x33)));
    }
}

// "vs" probes for the cable and gives up after two failed waits; other commands
// allow fifteen. A reply interrupted for three waits shows the difference.
TEST(NewZelCableThread, ReplyBudgetOfTheVersionQuery)
{
    const int waitMs = 40;
    for (const char *cmd : {"vs", "id"}) {
        SCOPED_TRACE(cmd);
        QByteArray scratch(512, char(0xFF));
        // The reply stops after 6 bytes for 40 * 3 + 20 = 140 ms, longer than three 40 ms waits.
        const Outcome r = exchange({QLatin1String(cmd), 12}, scratch, okReply('V', '2', '.', '0'), waitMs, 6,
                               waitMs * 3 + waitMs / 2);
        EXPECT_EQ(r.status, QLatin1String(cmd) == QLatin1String("vs") ? 1 : 0);
    }
}

// Before each frame the worker waits 5 ms, after it the time the cable needs for the
// command, whatever the cable's reply does meanwhile.
TEST(NewZelCableThread, PausesAroundEachFrame)
{
    struct Case
    {
        const char *cmd;
        qint32 len;
        int pauseMs;
        bool longReply = false;
    };
    const Case cases[] = {
        {"vs", 12, 20}, {"wr", 12, 20}, {"fe", 12, 20}, {"ks", 266, 20}, {"sd", 138, 50},
        {"sv", 138, 50}, {"so", 138, 85}, {"fp", 12, 85}, {"fd", 266, 85}, {"fv", 266, 85},
        {"kv", 266, 85}, {"fi", 12, 85, true}, {"kr", 12, 85, true}, {"rn", 12, 150, true},
    };
    // Only byteWaitMs is set, so the pause settings keep their defaults and the pauses really
    // happen.
    NewZelCableTiming t;
    t.byteWaitMs = 100;
    const QByteArray longReply = withChecksum(bytes({0x00, 0xAC, 0, 0, 0, 0, 0, 0}) + QByteArray(256, '\0'));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        QByteArray scratch(512, char(0xFF));
        const Outcome r = exchange({QLatin1String(c.cmd), c.len}, scratch, c.longReply ? longReply : okReply(), 100,
                                   -1, 0, &t);
        EXPECT_EQ(r.status, 0);
        // This is a lower bound only: "rn" must take at least 5 + 150 = 155 ms, with thread start
        // and the reply adding more.
        EXPECT_GE(r.elapsedMs, 5 + c.pauseMs);
    }
}

// A frame that cannot be built as asked is never sent.
TEST(NewZelCableThread, MalformedRequestsAreNotSent)
{
    struct Case
    {
        Exchange exchange;
        int scratchSize;
    };
    // The cases are an unknown command, "sd" and "vs" at another command's length, "fd" with 128
    // scratch bytes for a 256-byte payload, and "kr" with 100 scratch bytes for 256 reply bytes.
    const Case cases[] = {
        {{QStringLiteral("zz"), 12}, 512},
        {{QStringLiteral("sd"), 12}, 512},
        {{QStringLiteral("vs"), 266}, 512},
        {{QStringLiteral("fd"), 266}, 128},
        {{QStringLiteral("kr"), 12}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exchange.cmd.toStdString());
        QByteArray scratch(c.scratchSize, char(0x11));
        const Outcome r = exchange(c.exchange, scratch, okReply());
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.request.isEmpty());
        EXPECT_EQ(scratch, QByteArray(c.scratchSize, char(0x11)));
    }
}

} // namespace
