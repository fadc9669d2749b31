// The second-generation cable of cable-sim, driven with raw frames over its
// pseudo-terminal: frame checks, the chip memories behind the commands, the
// faults it plays on request and the pause check.

#include "cablesim.h"

#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<quint8>;

quint16 wordSum(const QByteArray &frame)
{
    quint32 sum = 0;
    for (int i = 0; i + 3 < frame.size(); i += 2)
        sum += quint32(quint8(frame[i])) * 256 + quint8(frame[i + 1]);
    return quint16(sum % 0x10000);
}

QByteArray bytes(const Bytes &b)
{
    // The bytes are copied, so the returned array does not depend on the vector.
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// A request as the PC sends it: 0xAA, code, length, 0, address, then the data
// word or the payload, then the sum of the big-endian words before it.
QByteArray request(quint8 code, quint16 address = 0, quint16 dataWord = 0, const QByteArray &payload = {})
{
    // Without a payload, the frame is 8 header bytes, 2 data bytes and 2 checksum bytes, 12 in
    // all. With a 256-byte payload, it is 8 + 256 + 2 = 266.
    const int length = payload.isEmpty() ? 12 : 10 + int(payload.size());
    QByteArray f = bytes({0xAA, code, quint8(length >> 8), quint8(length & 0xFF), 0, 0, quint8(address >> 8),
                          quint8(address & 0xFF)});
    if (payload.isEmpty())
        f += bytes({quint8(dataWord >> 8), quint8(dataWord & 0xFF)});
    else
        f += payload;
    // Two zero bytes stand in for the checksum slot, because wordSum skips the last two bytes and
    // must cover all of f.
    const quint16 sum = wordSum(f + QByteArray(2, 0));
    return f + bytes({quint8(sum >> 8), quint8(sum & 0xFF)});
}

// Byte pairs exchanged, as the PC sends the payload of the programming commands.
QByteArray swapped(const QByteArray &data)
{
    QByteArray out = data;
    // A trailing odd byte stays where it is.
    for (int i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

// A reply frame as read from the line. The accessors read fixed offsets: result at byte 5, value
// at bytes 8–9, data from byte 8.
struct Reply
{
    QByteArray frame;
    bool complete(int length) const { return frame.size() == length; }
    bool marked() const { return frame.size() > 5 && quint8(frame[1]) == 0xAC; }
    // -1 marks a reply too short to hold a result byte, so a missing reply never reads as success
    // (0) or refusal (1).
    int result() const { return frame.size() > 5 ? quint8(frame[5]) : -1; }
    quint16 value() const { return quint16(quint8(frame[8]) * 256 + quint8(frame[9])); }
    bool checksumValid() const
    {
        const int n = int(frame.size());
        // A reply counts as valid only if it is at least 12 bytes and its last two bytes equal the
        // word sum of everything before them.
        return n >= 12 && wordSum(frame) == quint16(quint8(frame[n - 2]) * 256 + quint8(frame[n - 1]));
    }
    // mid stops at the end, so a short reply gives fewer than 256 bytes.
    QByteArray data() const { return frame.mid(8, 256); }
};

// The PC's end of the line.
class Line
{
public:
    explicit Line(const QString &path)
    {
        // Non-blocking with no controlling terminal, so opening the pseudo-terminal cannot make it
        // the test's terminal, and reads rely on poll to wait. A failed open leaves m_fd at -1,
        // which isOpen reports.
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct termios tio;
        if (m_fd >= 0 && tcgetattr(m_fd, &tio) == 0) {
            // Raw mode turns off echo, line buffering and byte translation, so frames pass through
            // unchanged.
            cfmakeraw(&tio);
            tcsetattr(m_fd, TCSANOW, &tio);
        }
    }
    ~Line()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is disabled, so only one object ever owns and closes the descriptor.
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // A short or failed write is a fatal failure, but it only returns from send; the caller goes
    // on.
    void send(const QByteArray &frame) { ASSERT_EQ(::write(m_fd, frame.constData(), size_t(frame.size())), frame.size()); }
    // Reads until length bytes arrive, or until a poll waits timeoutMs without data. Each wait
    // starts over, so the total time can exceed timeoutMs. Reads are capped at the bytes still
    // missing, so bytes of a following reply stay in the line for the next call.
    QByteArray receive(int length, int timeoutMs)
    {
        QByteArray out;
        while (out.size() < length) {
            struct pollfd pfd = {m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, timeoutMs) <= 0)
                break;
            char buf[512];
            const ssize_t n = ::read(m_fd, buf, size_t(qMin<qsizetype>(sizeof buf, length - out.size())));
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }
    // Most replies are 12 bytes. Block reads pass 266 (8 + 256 + 2).
    Reply exchange(const QByteArray &frame, int replyLength = 12)
    {
        send(frame);
        return Reply{receive(replyLength, 2000)};
    }

private:
    int m_fd = -1;
};

// A second-generation simulator with a chip and options, and the line to it.
struct Cable
{
    // sim is declared before line, so the simulator exists and its path is known before the line
    // opens it. Swapping the two members would break this.
    explicit Cable(const QString &chip, QStringList options = {})
        : sim(QStringList{QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--chip"), chip} +
              options),
          line(sim.path())
    {
    }
    CableSim sim;
    Line line;
};

// The simulator's command log as one text, for readable failures.
std::string logOf(const CableSim &sim)
{
    return sim.commands().join(QLatin1Char('\n')).toStdString();
}

QStringList opts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *s : list)
        out << QString::fromLatin1(s);
    return out;
}

// Erases the flash and waits until the status word's low four bits read 0.
void eraseFlash(Line &line)
{
    // Each ASSERT returns only from this helper on failure; the test that called it keeps running.
    ASSERT_EQ(line.exchange(request(0xFC)).result(), 0);   // fp
    ASSERT_EQ(line.exchange(request(0xFE)).result(), 0);   // fe
    int polls = 0;
    // Polls the status at most nine times. The ASSERT below fails if the low four bits never
    // cleared.
    while (polls < 9 && (line.exchange(request(0xFA)).value() & 0x000F) != 0) // fs
        ++polls;
    ASSERT_LT(polls, 9);
    ASSERT_EQ(line.exchange(request(0xF1)).result(), 0);   // fr
}

// One 2048-byte sector: "fa", eight "fd" of 256 bytes, "fw". Result of "fw".
int writeSector(Line &line, quint16 address, const QByteArray &sector)
{
    // The result of "fw" is captured before the status polls, and the status is never checked, so
    // the caller sees only the write's own result.
    EXPECT_EQ(line.exchange(request(0xF2, address)).result(), 0);
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ(line.exchange(request(0xF3, 0, 0, sector.mid(b * 256, 256))).result(), 0);
    const int result = line.exchange(request(0xF4)).result();
    for (int polls = 0; polls < 9 && (line.exchange(request(0xFA)).value() & 0x000F) != 0; ++polls) {
    }
    return result;
}

// The ZUNMH477's memories are open to the cable once 0x3018 holds 0; its OTP
// takes programming once the trim registers hold the trim words.
void openSmallPart(Line &line)
{
    // Replies are ignored here. Tests check the effect through the later commands.
    line.exchange(request(0xA2, 0x3018, 0x0000));
    line.exchange(request(0xA2, 0x4EA8, 0x5A37));
    line.exchange(request(0xA2, 0x4EAA, 0x00C4));
    line.exchange(request(0xA2, 0x4EAC, 0x0081));
}

} // namespace

TEST(CableSim2, VersionFrameIsAnswered)
{
    Cable c(QStringLiteral("ZUNMB206"), opts({"--cable-version", "V3.7"}));
    ASSERT_TRUE(c.line.isOpen());
    // The hand-built frame is the same as request(0xA9), so it also tests the frame layout that
    // request builds.
    const Reply r = c.line.exchange(bytes({0xAA, 0xA9, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xB5}));
    ASSERT_TRUE(r.complete(12));
    EXPECT_TRUE(r.marked());
    EXPECT_EQ(r.result(), 0);
    // The reply carries the version text from --cable-version in bytes 6 to 9.
    EXPECT_EQ(r.frame.mid(6, 4), QByteArray("V3.7"));
    EXPECT_TRUE(r.checksumValid());
    // Each log line holds the command name, address and data word; a fault or refusal adds a word
    // at the end.
    EXPECT_EQ(logOf(c.sim), "vs 0x0000 0x0000");
}

TEST(CableSim2, BadRequestsGetResultOne)
{
    struct Case
    {
        const char *what;
        QByteArray frame;
        int replyLength;
        const char *logged;
    };
    // A 266-byte "vs" is refused, and its data word is logged as "-".
    QByteArray longVs = request(0xA9, 0, 0, QByteArray(128, 0)); // "vs" is a 12-byte request
    const Case cases[] = {
        {"bad checksum", bytes({0xAA, 0xA9, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xB6}), 12,
         "vs 0x0000 0x0000 bad-checksum"},
        {"bad checksum on a read", bytes({0xAA, 0xF6, 0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0xAA, 0x00}), 266,
         "fi 0x0000 0x0000 bad-checksum"},
        {"unknown command", request(0x5F, 0x1234, 0x0042), 12, "0x5F 0x1234 0x0042"},
        {"wrong length", longVs, 12, "vs 0x0000 -"},
        {"flash read before fp", request(0xF6), 266, "fi 0x0000 0x0000"},
        {"OTP read of the small part while it runs", request(0xA4, 0x0080), 12, "ro 0x0080 0x0000"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets its own simulator, so its log holds exactly one line.
        Cable c(QStringLiteral("ZUNMB206"));
        const Reply r = c.line.exchange(k.frame, k.replyLength);
        ASSERT_TRUE(r.complete(k.replyLength));
        EXPECT_TRUE(r.marked());
        EXPECT_EQ(r.result(), 1);
        EXPECT_TRUE(r.checksumValid());
        EXPECT_EQ(logOf(c.sim), k.logged);
    }
}

TEST(CableSim2, NoiseBeforeAFrameIsSkipped)
{
    Cable c(QStringLiteral("ZUNMB206"));
    // Noise before the frame, including a lone 0xAA, is skipped until a valid frame is found.
    const Reply r = c.line.exchange(bytes({0x00, 0x13, 0xAA, 0x01, 0x00}) + request(0xCC));
    ASSERT_TRUE(r.complete(12));
    EXPECT_EQ(r.result(), 0);
    // The chip ID is in byte 9 of the reply.
    EXPECT_EQ(quint8(r.frame[9]), 0x5A);
}

TEST(CableSim2, ChipIdsByFamily)
{
    const struct
    {
        const char *chip;
        quint8 id;
    } cases[] = {{"ZUNMB206", 0x5A}, {"ZUNMH238", 0x58}, {"ZUNMH602", 0x58}, {"ZUNMH477", 0x6A}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.chip);
        Cable c(QString::fromLatin1(k.chip));
        const Reply r = c.line.exchange(request(0xCC));
        EXPECT_EQ(r.result(), 0);
        EXPECT_EQ(quint8(r.frame[9]), k.id);
    }
}

TEST(CableSim2, FlashWriteAndReadBack)
{
    Cable c(QStringLiteral("ZUNMB206"));
    eraseFlash(c.line);
    const QByteArray sector = patternImage(2048, 5);
    EXPECT_EQ(writeSector(c.line, 0x0800, sector), 0);

    // Another "fp" comes before "fg" sets the read address to the sector just written.
    ASSERT_EQ(c.line.exchange(request(0xFC)).result(), 0);
    ASSERT_EQ(c.line.exchange(request(0xF5, 0x0800)).result(), 0); // fg
    const Reply first = c.line.exchange(request(0xF6), 266);       // fi
    ASSERT_TRUE(first.complete(266));
    EXPECT_EQ(first.result(), 0);
    EXPECT_TRUE(first.checksumValid());
    EXPECT_EQ(first.data(), sector.left(256));
    // After "fi" returned block 0, the next "fv" compares against bytes 256 to 511. The block
    // pointer moves forward with each command.
    EXPECT_EQ(c.line.exchange(request(0xF7, 0, 0, sector.mid(256, 256))).result(), 0); // fv, next block

    QByteArray wrong = sector.mid(512, 256);
    // Flipping one bit of byte 0x21 must report word 0x10, since 0x21 / 2 = 16.
    wrong[0x21] = char(wrong[0x21] ^ 0x01);
    const Reply mismatch = c.line.exchange(request(0xF7, 0, 0, wrong));
    EXPECT_EQ(mismatch.result(), 1);
    EXPECT_EQ(mismatch.value(), 0x10); // the word holding byte 0x21

    // Writing again without an erase can only clear bits.
    QByteArray other = sector;
    other[5] = char(~quint8(sector[5]));
    EXPECT_EQ(writeSector(c.line, 0x0800, other), 1);

    const QByteArray flash = c.sim.memory("flash");
    EXPECT_EQ(flash.mid(0x0800, 5), sector.left(5));
    EXPECT_EQ(quint8(flash[0x0805]), 0x00);
    // The next sector was never written, so it stays at the erased value 0xFF.
    EXPECT_EQ(flash.mid(0x1000, 0x800), QByteArray(0x800, char(0xFF)));
}

TEST(CableSim2, FlashSectorsAreAligned)
{
    Cable c(QStringLiteral("ZUNMB206"));
    eraseFlash(c.line);
    // Sector addresses must be multiples of 0x800, so 0x0100 is refused, and the "fd" after it has
    // no open sector.
    EXPECT_EQ(c.line.exchange(request(0xF2, 0x0100)).result(), 1);
    EXPECT_EQ(c.line.exchange(request(0xF3, 0, 0, QByteArray(256, 0))).result(), 1); // no sector open
}

TEST(CableSim2, OtpBlocksTakeOnlyOneToZero)
{
    Cable c(QStringLiteral("ZUNMH602"));
    const QByteArray block0 = patternImage(256, 7);
    ASSERT_EQ(c.line.exchange(request(0x51, 0xFFFF)).result(), 0);                      // kp
    // Block data sent before "kw" is refused.
    EXPECT_EQ(c.line.exchange(request(0x56, 0, 0, swapped(block0))).result(), 1);        // ks before kw
    ASSERT_EQ(c.line.exchange(request(0x54)).result(), 0);                               // kw
    EXPECT_EQ(c.line.exchange(request(0x56, 0, 0, swapped(block0))).result(), 0);        // block 0
    EXPECT_EQ(c.line.exchange(request(0x56, 0, 0, swapped(QByteArray(256, 0x00)))).result(), 0); // block 1

    ASSERT_EQ(c.line.exchange(request(0x51, 0xFFFF)).result(), 0);
    const Reply read = c.line.exchange(request(0x53), 266); // kr
    EXPECT_EQ(read.result(), 0);
    // The payload went out byte-swapped, yet the read-back equals block0. The simulator stores the
    // bytes in their unswapped order.
    EXPECT_EQ(read.data(), block0);
    // A zero block reads the same whether or not it is swapped.
    EXPECT_EQ(c.line.exchange(request(0x52, 0, 0, QByteArray(256, 0x00))).result(), 0); // kv block 1

    // Block 0 again with one bit asked back to 1.
    QByteArray raised = block0;
    // Finds the first byte that is not 0xFF, so writing 0xFF there raises at least one bit from 0
    // to 1.
    int at = 0;
    while (quint8(raised[at]) == 0xFF)
        ++at;
    raised[at] = char(0xFF);
    ASSERT_EQ(c.line.exchange(request(0x54)).result(), 0);
    EXPECT_EQ(c.line.exchange(request(0x56, 0, 0, swapped(raised))).result(), 1);
    // The refused write leaves OTP block 0 unchanged.
    EXPECT_EQ(c.sim.memory("otp").left(256), block0);
}

TEST(CableSim2, OtpReachFollowsTheChip)
{
    Cable c(QStringLiteral("ZUNMH238"));
    // The end address must lie inside the part: 0xFFFF is past this 32 KB part, and 0x7FFF is its
    // last byte.
    EXPECT_EQ(c.line.exchange(request(0x51, 0xFFFF)).result(), 1); // 64 KB on a 32 KB part
    ASSERT_EQ(c.line.exchange(request(0x51, 0x7FFF)).result(), 0);
    // 128 blocks of 256 bytes make 0x8000 bytes, exactly the part's size.
    for (int b = 0; b < 128; ++b)
        ASSERT_EQ(c.line.exchange(request(0x53), 266).result(), 0) << b;
    EXPECT_EQ(c.line.exchange(request(0x53), 266).result(), 1); // block 128 is past the end
}

TEST(CableSim2, SmallPartThroughItsRegisters)
{
    Cable c(QStringLiteral("ZUNMH477"));
    // Reading the trim words is refused until 0x3018 is set to 0.
    EXPECT_EQ(c.line.exchange(request(0xA4, 0x3FFC)).result(), 1); // the 8051 runs
    c.line.exchange(request(0xA2, 0x3018, 0x0000));
    const Reply trimA = c.line.exchange(request(0xA4, 0x3FFC)); // ro
    const Reply trimB = c.line.exchange(request(0xA4, 0x3FFE));
    EXPECT_EQ(trimA.value(), 0x5A37);
    EXPECT_EQ(trimB.value(), 0x81C4);
    // "po" is refused until the trim registers hold the words just read.
    EXPECT_EQ(c.line.exchange(request(0xA6, 0x0000, 0x006A)).result(), 1); // po before the trim is loaded

    // The literal A in both trim writes is refused too.
    c.line.exchange(request(0xA2, 0x4EA8, 0x5A37));
    c.line.exchange(request(0xA2, 0x4EAA, 0x5A37));
    c.line.exchange(request(0xA2, 0x4EAC, 0x5A37));
    EXPECT_EQ(c.line.exchange(request(0xA6, 0x0000, 0x006A)).result(), 1);

    // Once opened, "po" accepts only the key 0x006A and echoes it in byte 9.
    openSmallPart(c.line);
    EXPECT_EQ(c.line.exchange(request(0xA6, 0x0000, 0x0055)).result(), 1); // wrong key
    const Reply po = c.line.exchange(request(0xA6, 0x0000, 0x006A));
    EXPECT_EQ(po.result(), 0);
    EXPECT_EQ(quint8(po.frame[9]), 0x6A);

    const QByteArray firmware = patternImage(256, 9);
    // The 256 bytes go in two 128-byte "so" writes at 0x0000 and 0x0080, with bytes swapped as the
    // PC sends them.
    EXPECT_EQ(c.line.exchange(request(0xA7, 0x0000, 0, swapped(firmware.left(128)))).result(), 0);  // so
    EXPECT_EQ(c.line.exchange(request(0xA7, 0x0080, 0, swapped(firmware.mid(128)))).result(), 0);
    EXPECT_EQ(c.line.exchange(request(0xA8)).result(), 0);                                          // eo
    // Once "eo" has ended programming, further "so" writes are refused.
    EXPECT_EQ(c.line.exchange(request(0xA7, 0x0100, 0, QByteArray(128, 0))).result(), 1);          // after eo
    // "sv" takes unswapped data and compares it against its address: the second half matches at
    // 0x0080 but not at 0x0000.
    EXPECT_EQ(c.line.exchange(request(0xAB, 0x0080, 0, firmware.mid(128))).result(), 0);           // sv
    const Reply sv = c.line.exchange(request(0xAB, 0x0000, 0, firmware.mid(128)));
    EXPECT_EQ(sv.result(), 1);
    const Reply word = c.line.exchange(request(0xA4, 0x0002)); // ro: low byte at the even address
    EXPECT_EQ(word.value(), quint8(firmware[3]) * 256 + quint8(firmware[2]));
    // "rn" returns the stored bytes in order, equal to the unswapped firmware.
    const Reply rn = c.line.exchange(request(0xA5, 0x0000), 266);
    EXPECT_EQ(rn.data(), firmware);

    EXPECT_EQ(c.line.exchange(request(0xA3, 0x0000, 0, swapped(firmware.left(128)))).result(), 0);  // sd
    // 0x2F80 is the last 128-byte block accepted; 0x3000 is refused.
    EXPECT_EQ(c.line.exchange(request(0xA3, 0x2F80, 0, QByteArray(128, 0))).result(), 0);
    EXPECT_EQ(c.line.exchange(request(0xA3, 0x3000, 0, QByteArray(128, 0))).result(), 1); // past the SRAM

    // Writing 1 to 0x3018 closes the memories again, so the next read is refused.
    c.line.exchange(request(0xA2, 0x3018, 0x0001));
    EXPECT_EQ(c.line.exchange(request(0xA5, 0x0000), 266).result(), 1); // running again
    // The SRAM holds the first half unswapped, as with the OTP.
    EXPECT_EQ(c.sim.memory("ram").left(128), firmware.left(128));
}

// Each fault changes the reply of the command it names, and only that.
TEST(CableSim2, FaultsChangeTheirReplies)
{
    {
        SCOPED_TRACE("silent vs");
        // The first two "vs" requests get no reply at all, which short 300 ms reads confirm. The
        // third is answered normally.
        Cable c(QStringLiteral("ZUNMB206"), opts({"--silent-vs", "2"}));
        c.line.send(request(0xA9));
        EXPECT_TRUE(c.line.receive(12, 300).isEmpty());
        c.line.send(request(0xA9));
        EXPECT_TRUE(c.line.receive(12, 300).isEmpty());
        EXPECT_EQ(c.line.exchange(request(0xA9)).result(), 0);
    }
    {
        SCOPED_TRACE("bad reply checksum");
        // Only the "id" reply gets a wrong checksum. The "vs" before it stays valid, and the
        // corrupted reply still carries its marker and result.
        Cable c(QStringLiteral("ZUNMB206"), opts({"--bad-checksum", "id"}));
        EXPECT_TRUE(c.line.exchange(request(0xA9)).checksumValid());
        const Reply r = c.line.exchange(request(0xCC));
        EXPECT_TRUE(r.marked());
        EXPECT_EQ(r.result(), 0);
        EXPECT_FALSE(r.checksumValid());
    }
    {
        SCOPED_TRACE("refused n-th command");
        Cable c(QStringLiteral("ZUNMB206"), opts({"--refuse", "fa:2"}));
        eraseFlash(c.line);
        EXPECT_EQ(c.line.exchange(request(0xF2, 0x0000)).result(), 0);
        const Reply r = c.line.exchange(request(0xF2, 0x0800));
        EXPECT_EQ(r.result(), 1);
        EXPECT_TRUE(r.checksumValid());
        EXPECT_EQ(c.line.exchange(request(0xF2, 0x1000)).result(), 0);
    }
    {
        SCOPED_TRACE("flash stays busy");
        Cable c(QStringLiteral("ZUNMB206"), opts({"--flash-busy"}));
        ASSERT_EQ(c.line.exchange(request(0xFC)).result(), 0);
        ASSERT_EQ(c.line.exchange(request(0xFE)).result(), 0);
        // The status never clears, so the "fr" that ends the erase is refused.
        for (int poll = 0; poll < 12; ++poll)
            EXPECT_NE(c.line.exchange(request(0xFA)).value() & 0x000F, 0) << poll;
        EXPECT_EQ(c.line.exchange(request(0xF1)).result(), 1);
    }
    {
        SCOPED_TRACE("verify failure at block 3, word 0x10");
        // Blocks 0 to 2 verify, while block 3 fails at word 0x10 even though the erased flash does
        // match 0xFF.
        Cable c(QStringLiteral("ZUNMB206"), opts({"--verify-fail", "3:0x10"}));
        eraseFlash(c.line);
        ASSERT_EQ(c.line.exchange(request(0xFC)).result(), 0);
        ASSERT_EQ(c.line.exchange(request(0xF5, 0x0000)).result(), 0);
        for (int block = 0; block < 3; ++block)
            EXPECT_EQ(c.line.exchange(request(0xF7, 0, 0, QByteArray(256, char(0xFF)))).result(), 0) << block;
        const Reply r = c.line.exchange(request(0xF7, 0, 0, QByteArray(256, char(0xFF))));
        EXPECT_EQ(r.result(), 1);
        EXPECT_EQ(r.value(), 0x0010);
    }
    {
        SCOPED_TRACE("wrong chip ID");
        Cable c(QStringLiteral("ZUNMB206"), opts({"--chip-id", "0x58"}));
        EXPECT_EQ(quint8(c.line.exchange(request(0xCC)).frame[9]), 0x58);
    }
    {
        SCOPED_TRACE("programmed OTP");
        Cable c(QStringLiteral("ZUNMH602"), opts({"--otp-programmed"}));
        c.line.exchange(request(0x51, 0xFFFF));
        // The first OTP block no longer reads blank.
        EXPECT_NE(c.line.exchange(request(0x53), 266).data(), QByteArray(256, char(0xFF)));
    }
    {
        SCOPED_TRACE("full parameter area");
        Cable c(QStringLiteral("ZUNMH477"), opts({"--param-blocks", "31"}));
        c.line.exchange(request(0xA2, 0x3018, 0x0000));
        // Every 0x80 step from 0x3F00 down to 0x3080 must read a programmed word. The loop stops
        // when a reaches 0x3000, so the quint16 never wraps.
        for (quint16 a = 0x3F00; a >= 0x3080; a -= 0x80)
            EXPECT_NE(c.line.exchange(request(0xA4, a)).value(), 0xFFFF) << std::hex << a;
    }
}

TEST(CableSim2, EarlyRequestIsRefused)
{
    // With pauses enforced, a request that comes before the pause the previous command asked for
    // is refused and logged as early.
    Cable c(QStringLiteral("ZUNMB206"), opts({"--enforce-pauses"}));
    // Both requests at once: the second comes before the first one's 20 ms.
    c.line.send(request(0xA9) + request(0xCC));
    // 24 bytes are the two 12-byte replies together, answered in request order.
    const QByteArray two = c.line.receive(24, 2000);
    ASSERT_EQ(two.size(), 24);
    EXPECT_EQ(Reply{two.left(12)}.result(), 0);
    EXPECT_EQ(Reply{two.mid(12)}.result(), 1);
    // 40 ms is more than the 20 ms pause, so the next request is accepted.
    QThread::msleep(40);
    EXPECT_EQ(c.line.exchange(request(0xCC)).result(), 0);
    QThread::msleep(40);
    // "fp" asks for 85 ms, the erase for a second.
    EXPECT_EQ(c.line.exchange(request(0xFC)).result(), 0);
    // 10 ms is less than the 85 ms that "fp" asks for, so this "id" is early.
    QThread::msleep(10);
    EXPECT_EQ(c.line.exchange(request(0xCC)).result(), 1);
    // 100 ms has passed since "fp" when "fe" is sent, more than its 85 ms.
    QThread::msleep(100);
    EXPECT_EQ(c.line.exchange(request(0xFE)).result(), 0);
    // 200 ms is less than the one-second erase pause, so "fs" is early.
    QThread::msleep(200);
    EXPECT_EQ(c.line.exchange(request(0xFA)).result(), 1);
    // Refused early requests are logged with "early" added, in the order they arrived.
    EXPECT_EQ(logOf(c.sim), "vs 0x0000 0x0000\n"
                            "id 0x0000 0x0000 early\n"
                            "id 0x0000 0x0000\n"
                            "fp 0x0000 0x0000\n"
                            "id 0x0000 0x0000 early\n"
                            "fe 0x0000 0x0000\n"
                            "fs 0x0000 0x0000 early");
}
