// Replays recorded cable exchanges with damaged replies: bits flipped, bytes added,
// replies cut short or missing. Whatever arrives, the operation must end within its
// budgets, must not crash, and may report success only when the outcome is exactly
// that of the undamaged exchange.
#include "commrun.h"
#include "ptypair.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

struct Unit
{
    bool fromPc;
    QByteArray bytes;
    int checkedFrom = 0; // bytes before this one carry payload no protocol check covers
};

struct Scenario
{
    const char *name;
    const char *product;
    const char *operation;
    const char *button;
    int imageSize;     // image handed to the operation
    bool zeroImage;    // read-backs start from an empty image
    const char *prepareButton; // run first on the same chip to give it contents
    bool uncheckedData;        // the data read carries no sum the program can check
    QStringList simOptions;
};

// A recorded run: what went over the line and what the operation said.
struct Recording
{
    QList<Unit> units;
    QStringList texts;
    QByteArray image;
    bool result = false;
};

QByteArray startImage(const Scenario &s, quint32 seed)
{
    return s.zeroImage ? QByteArray(s.imageSize, 0) : patternImage(s.imageSize, seed);
}

QList<Unit> parseTrace(const QString &path, bool uncheckedData)
{
    QFile f(path);
    QList<Unit> units;
    if (!f.open(QIODevice::ReadOnly))
        return units;
    QByteArray lastCommand;
    int repliesSinceCommand = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.size() < 2)
            continue;
        Unit u{line[0] == '>', QByteArray::fromHex(line.mid(2)), 0};
        if (u.bytes.isEmpty())
            continue;
        if (u.fromPc) {
            if (u.bytes.size() == 2 && units.size() > 0 && !units.last().fromPc)
                lastCommand = u.bytes;
            if (units.isEmpty())
                lastCommand = u.bytes;
            repliesSinceCommand = 0;
        } else {
            ++repliesSinceCommand;
            // A checksum read or an image read from the cable EEPROM brings data
            // without any sum the program could check it against.
            if (uncheckedData && repliesSinceCommand == 2 && (lastCommand == "rd" || lastCommand == "gt"))
                u.checkedFrom = int(u.bytes.size()) - 2;
        }
        units << u;
    }
    return units;
}

QStringList texts(const RecordingPrompter &p)
{
    QStringList out;
    for (const RecordingPrompter::Message &m : p.messages)
        out << m.kind + QLatin1Char(':') + m.text;
    return out;
}

ZelCableTiming fuzzTiming()
{
    ZelCableTiming t;
    t.dataPauseMs = 0;
    t.byteWaitMs = 5;
    t.budget = 15;
    t.writeWaitMs = 1000;
    return t;
}

Recording record(const Scenario &s)
{
    QTemporaryDir dir;
    if (*s.prepareButton) {
        CableSim sim(s.simOptions, dir.path());
        QByteArray mem = patternImage(s.zeroImage ? (s.imageSize > 0x10000 ? 0x10000 : s.imageSize) : s.imageSize, 1);
        CommRun run;
        runComm(run, sim.path(), mem, QLatin1String(s.prepareButton), QLatin1String(s.product),
                QLatin1String(s.operation));
        EXPECT_TRUE(run.result) << "preparing the chip failed";
    }
    const QString trace = dir.path() + QStringLiteral("/trace.txt");
    QStringList options = s.simOptions;
    options << QStringLiteral("--trace") << trace;
    Recording rec;
    {
        CableSim sim(options, dir.path());
        QByteArray mem = startImage(s, 1);
        CommRun run;
        runComm(run, sim.path(), mem, QLatin1String(s.button), QLatin1String(s.product), QLatin1String(s.operation),
                fuzzTiming());
        rec.result = run.result;
        rec.texts = texts(run.prompter);
        rec.image = mem;
    }
    rec.units = parseTrace(trace, s.uncheckedData);
    return rec;
}

// Plays the cable's side of a recording on a pseudo-terminal: reads each request
// the PC is expected to send, answers with the recorded (possibly damaged) reply.
class Replayer
{
public:
    Replayer(PtyPair &pty, const QList<Unit> &units) : m_pty(pty), m_units(units)
    {
        m_thread = std::thread([this] { play(); });
    }
    ~Replayer()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    bool readExactly(int len)
    {
        int got = 0;
        while (got < len && !m_stop) {
            struct pollfd pfd = {m_pty.master(), POLLIN, 0};
            const int r = ::poll(&pfd, 1, 20);
            if (r <= 0)
                continue;
            if (pfd.revents & POLLIN) {
                char buf[4096];
                const ssize_t n = ::read(m_pty.master(), buf, size_t(qMin(len - got, int(sizeof buf))));
                if (n > 0) {
                    got += int(n);
                    m_connected = true;
                    continue;
                }
            }
            if (m_connected)
                return false; // the PC closed the port
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got == len;
    }

    void play()
    {
        for (const Unit &u : m_units) {
            if (u.fromPc) {
                if (!readExactly(int(u.bytes.size())))
                    return;
            } else if (!u.bytes.isEmpty()) {
                if (!m_pty.write(u.bytes, &m_stop))
                    return;
            }
        }
        // Swallow whatever else comes until the PC lets go.
        while (!m_stop && readExactly(1)) {
        }
    }

    PtyPair &m_pty;
    QList<Unit> m_units;
    std::atomic<bool> m_stop{false};
    bool m_connected = false;
    std::thread m_thread;
};

enum class Damage { Flip, FlipSeveral, Cut, Drop, Extra };

void PrintTo(const Scenario &s, std::ostream *os)
{
    *os << s.name;
}

class CableFuzz : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(CableFuzz, DamagedRepliesNeverPassForGoodOnes)
{
    const Scenario &s = GetParam();
    const Recording clean = record(s);
    ASSERT_TRUE(clean.result) << clean.texts.join(QLatin1Char('|')).toStdString();
    QList<int> replies;
    for (int i = 0; i < clean.units.size(); ++i) {
        if (!clean.units[i].fromPc)
            replies << i;
    }
    ASSERT_FALSE(replies.isEmpty());

    // The undamaged replay gives the recorded outcome: the harness itself is sound.
    {
        PtyPair pty;
        Replayer replay(pty, clean.units);
        QByteArray mem = startImage(s, 1);
        CommRun run;
        runComm(run, pty.path(), mem, QLatin1String(s.button), QLatin1String(s.product),
                QLatin1String(s.operation), fuzzTiming());
        ASSERT_TRUE(run.result);
        ASSERT_EQ(texts(run.prompter), clean.texts);
        ASSERT_TRUE(mem == clean.image);
    }

    const ZelCableTiming timing = fuzzTiming();
    // Every phase can cost at most a full budget of waits.
    const qint64 bound = qint64(clean.units.size() + 4) * timing.budget * timing.byteWaitMs + 10000;
    const int rounds = qEnvironmentVariableIntValue("VARO_FUZZ_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("VARO_FUZZ_ROUNDS")
                           : 200;
    std::mt19937 rng(0xC0FFEEu ^ quint32(qHash(QLatin1String(s.name))));
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        QList<Unit> units = clean.units;
        const int index = replies[int(rng() % quint32(replies.size()))];
        Unit &u = units[index];
        const Damage damage = Damage(rng() % 5);
        const int checked = int(u.bytes.size()) - u.checkedFrom;
        SCOPED_TRACE(testing::Message() << "round " << round << " reply " << index << " damage " << int(damage));
        switch (damage) {
        case Damage::Flip:
        case Damage::FlipSeveral: {
            const int flips = damage == Damage::Flip ? 1 : 2 + int(rng() % 3);
            for (int f = 0; f < flips; ++f) {
                const int at = u.checkedFrom + int(rng() % quint32(checked));
                u.bytes[at] = char(u.bytes[at] ^ (1 << (rng() % 8)));
            }
            break;
        }
        case Damage::Cut:
            u.bytes.truncate(int(rng() % quint32(u.bytes.size())));
            break;
        case Damage::Drop:
            u.bytes.clear();
            break;
        case Damage::Extra:
            u.bytes.insert(int(rng() % quint32(u.bytes.size() + 1)), char(rng()));
            break;
        }
        const bool damaged = u.bytes != clean.units[index].bytes;

        PtyPair pty;
        Replayer replay(pty, units);
        QByteArray mem = startImage(s, 1);
        CommRun run;
        QElapsedTimer timer;
        timer.start();
        runComm(run, pty.path(), mem, QLatin1String(s.button), QLatin1String(s.product), QLatin1String(s.operation),
                timing);
        EXPECT_LT(timer.elapsed(), bound);
        if (run.result) {
            // Damage the program cannot see (bytes no one examines) must change nothing.
            EXPECT_EQ(texts(run.prompter), clean.texts);
            EXPECT_TRUE(mem == clean.image) << "a damaged exchange changed the image";
        } else {
            ++failures;
            EXPECT_FALSE(run.saidSuccess());
            EXPECT_FALSE(run.prompter.messages.isEmpty());
        }
        if (!damaged) {
            EXPECT_TRUE(run.result);
        }
    }
    // Most damage must be noticed at all.
    EXPECT_GT(failures, rounds / 2);
}

const Scenario kScenarios[] = {
    {"eeprom_program", "ZUNMB602", "ZelCable: Program EEPROM .bin", "pv", 0x200, false, "", false, {}},
    {"sram_program", "ZUNMH477", "ZelCable: Program SRAM", "pv", 0x3000, false, "", false, {}},
    {"otp_verify", "ZUNMH206", "ZelCable: Program OTP", "x", 0x8000, false, "pv", false, {}},
    {"otp_upload", "ZUNMH206", "ZelCable: Upload/Checksum OTP", "us", 0x8000, true, "pv", false, {}},
    {"otp_checksum", "ZUNMH206", "ZelCable: Upload/Checksum OTP", "ck", 0x8000, true, "pv", true, {}},
    {"offline_store", "ZUNMB602", "ZelCable: EEPROM .bin for offline use", "se", 0x300, false, "", false, {}},
    {"offline_read", "ZUNMB602", "ZelCable: EEPROM .bin for offline use", "re", 0x10000, true, "se", true, {}},
    {"parameters", "ZUNMH477", "ZelCable: Program Parameters OTP", "pv", 0x100, false, "", false,
     {QStringLiteral("--param-blocks"), QStringLiteral("3")}},
};

INSTANTIATE_TEST_SUITE_P(Recorded, CableFuzz, ::testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

} // namespace
