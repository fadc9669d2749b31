// Second-generation cable: one request frame, one reply frame. A frame starts with
// 0xAA, the command code and its length; every multi-byte field is big-endian and
// the last two bytes hold the sum of the frame's other bytes read as 16-bit words.
// The chip in the socket is chosen on the command line; the PC never names it.
#include "cablestate.h"
#include "protocol.h"

#include <QElapsedTimer>
#include <QtEndian>

namespace {

// Each frame begins with this byte; feed() discards anything before it.
constexpr quint8 kStart = 0xAA;
// Sits in byte 1 of each reply, where a request carries its command code.
constexpr quint8 kReplyMarker = 0xAC;
// The only frame lengths feed() accepts. A short frame is 12 bytes; a mid frame is 8 header bytes,
// 128 data bytes and a 2-byte sum (138); a long frame carries 256 data bytes (266).
constexpr int kShort = 12;
constexpr int kMid = 138;
constexpr int kLong = 266;

// requestLength must match exactly, or the request is refused; replyLength is fixed per command.
struct Command
{
    const char *name;
    quint8 code;
    int requestLength;
    int replyLength;
    // Only enforced when enforcePauses is set: the next request that starts sooner than this after
    // the last byte of this one is refused and logged "early".
    int pauseMs; // what the PC waits after the request before it reads the reply
};

constexpr Command kCommands[] = {
    {"vs", 0xA9, kShort, kShort, 20}, {"id", 0xCC, kShort, kShort, 20}, {"sd", 0xA3, kMid, kShort, 50},
    {"wr", 0xA2, kShort, kShort, 20}, {"rd", 0xA1, kShort, kShort, 20}, {"ro", 0xA4, kShort, kShort, 20},
    {"po", 0xA6, kShort, kShort, 20}, {"so", 0xA7, kMid, kShort, 85},   {"eo", 0xA8, kShort, kShort, 20},
    {"rn", 0xA5, kShort, kLong, 150}, {"sv", 0xAB, kMid, kShort, 50},   {"fp", 0xFC, kShort, kShort, 85},
    // The erase runs for a second; the PC waits that long before it asks again.
    {"fe", 0xFE, kShort, kShort, 1000}, {"fs", 0xFA, kShort, kShort, 20}, {"fr", 0xF1, kShort, kShort, 20},
    {"fa", 0xF2, kShort, kShort, 20},   {"fd", 0xF3, kLong, kShort, 85},  {"fw", 0xF4, kShort, kShort, 20},
    {"fg", 0xF5, kShort, kShort, 20},   {"fi", 0xF6, kShort, kLong, 85},  {"fv", 0xF7, kLong, kShort, 85},
    {"kp", 0x51, kShort, kShort, 20},   {"kv", 0x52, kLong, kShort, 85},  {"kr", 0x53, kShort, kLong, 85},
    {"kw", 0x54, kShort, kShort, 20},   {"ks", 0x56, kLong, kShort, 20},
};

// Four upper-case hex digits: 0x3A becomes "0x003A".
QString hex4(quint16 v)
{
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// Returns nullptr for an unknown code. request() then names it "0xNN" and refuses it with a short
// reply.
const Command *findCommand(quint8 code)
{
    for (const Command &c : kCommands) {
        if (c.code == code)
            return &c;
    }
    return nullptr;
}

// What the cable reports for the chip in its socket, by type-code fragment.
struct Chip
{
    // Matched as a substring of the chip text; table order decides, and the first hit wins.
    const char *fragment;
    quint8 id;
    // kp refuses a last address at or beyond this reach.
    quint32 otpSize; // reach of the OTP block commands
};

constexpr Chip kChips[] = {
    {"B2", 0x5A, 0x10000}, {"B9", 0x5A, 0x10000}, {"H2", 0x58, 0x8000}, {"H6", 0x58, 0x10000}, {"H4", 0x6A, 0x4000},
};

// Returns nullptr when no fragment matches. chipId() then reports 0, and "kp" is bounded by
// kMemSize instead.
const Chip *findChip(const QString &text)
{
    for (const Chip &c : kChips) {
        if (text.contains(QLatin1String(c.fragment)))
            return &c;
    }
    return nullptr;
}

// ZUNMH477: memory sizes and the registers the cable uses on it.
constexpr quint32 kSmallOtpSize = 0x4000;
// Bound of "sd" writes into RAM.
constexpr quint32 kSramSize = 0x3000;
// Reads as 1 until written, and any non-zero value refuses "ro", "rn", "sd", "po", "so" and "sv".
constexpr quint16 kHoldReg = 0x3018;     // 0: the 8051 is held and its memories are open to the cable
// "po" opens OTP programming only when these three registers hold the factory trim values.
constexpr quint16 kTrimRegA = 0x4EA8;    // the trim word at 0x3FFC
constexpr quint16 kTrimRegBLow = 0x4EAA; // low byte of the trim word at 0x3FFE
constexpr quint16 kTrimRegBHigh = 0x4EAC;
// "po" must carry this word in bytes 8 and 9.
constexpr quint16 kOtpKey = 0x6A;        // data word of "po": the part's own chip ID

// The flash stays busy for this many status polls after an erase or a write.
constexpr int kErasePolls = 2;
// Counts of "fs" polls that still report busy.
constexpr int kWritePolls = 1;
constexpr quint32 kFlashSize = 0x10000;
// "fa" accepts only multiples of this: 0x1000 is taken, 0x1001 is refused.
constexpr int kSectorSize = 0x800;

// Sums the 16-bit words before the last two bytes and keeps the low 16 bits. In a 12-byte frame
// the condition i + 3 < size admits the words at 0, 2, 4, 6 and 8.
quint16 frameSum(const QByteArray &frame)
{
    quint32 sum = 0;
    for (int i = 0; i + 3 < frame.size(); i += 2)
        sum += quint32(quint8(frame[i])) << 8 | quint8(frame[i + 1]);
    return quint16(sum & 0xFFFF);
}

quint16 wordAt(const QByteArray &frame, int at)
{
    // High byte first. The caller must keep at + 1 inside the frame.
    return quint16(quint8(frame[at]) << 8 | quint8(frame[at + 1]));
}

// Payloads whose byte pairs travel high byte first; memory keeps the low byte at
// the even address.
QByteArray unswapPairs(const QByteArray &wire)
{
    // Swaps each byte pair, so 12 34 becomes 34 12. An odd trailing byte stays in place.
    QByteArray out = wire;
    for (int i = 0; i + 1 < out.size(); i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

struct Answer
{
    // false makes reply byte 5 read 1.
    bool ok = true;
    quint16 value = 0;       // reply bytes 8 and 9
    QByteArray text;         // reply bytes 6 to 9 instead ("vs")
    QByteArray data;         // 256 data bytes of a long reply

    // The value carries a compare's word index to the PC.
    static Answer refused(quint16 value = 0)
    {
        Answer a;
        a.ok = false;
        a.value = value;
        return a;
    }
};

class ProtocolV2 : public CableProtocol
{
public:
    explicit ProtocolV2(const ProtocolContext &context) : m(context), m_chip(findChip(context.chip))
    {
        m_clock.start();
        // An H4 chip starts with its factory trim written into the shared state.
        if (m_chip && QLatin1String(m_chip->fragment) == QLatin1String("H4")) {
            m.state->setFactoryTrim();
            m.stateChanged();
        }
    }

    void feed(const QByteArray &bytes) override
    {
        const qint64 now = m_clock.elapsed();
        // Marks when the first byte of the pending frame arrived. After a frame is taken the mark
        // moves to this call's time, so frames that share one chunk count as starting now.
        if (m_in.isEmpty())
            m_firstByteAt = now;
        m_in += bytes;
        for (;;) {
            // Anything before a start marker is line noise.
            const int start = m_in.indexOf(char(kStart));
            if (start != 0) {
                if (start < 0 && !m_in.isEmpty())
                    m.trace(QStringLiteral("> noise ") + QString::fromLatin1(m_in.toHex()));
                else if (start > 0)
                    m.trace(QStringLiteral("> noise ") + QString::fromLatin1(m_in.left(start).toHex()));
                m_in.remove(0, start < 0 ? m_in.size() : start);
            }
            // The length word at bytes 2 and 3 is needed before a frame can be cut.
            if (m_in.size() < 4)
                return;
            const int length = wordAt(m_in, 2);
            // Drops only the start byte and searches again. A stray 0xAA in noise therefore cannot
            // swallow a real frame that follows it.
            if (length != kShort && length != kMid && length != kLong) {
                m.trace(QStringLiteral("> noise ") + QString::fromLatin1(m_in.left(1).toHex()));
                m_in.remove(0, 1);
                continue;
            }
            // An incomplete frame waits for more bytes.
            if (m_in.size() < length)
                return;
            const QByteArray frame = m_in.left(length);
            m_in.remove(0, length);
            request(frame, m_firstByteAt, now);
            m_firstByteAt = now;
        }
    }

    void reset() override
    {
        // Ends the session. Command counts restart, the early check is off for the next request,
        // and flash and OTP access must be opened again. Registers in m_regs are kept.
        m_in.clear();
        m_seen.clear();
        m_lastEnd = -1;
        m_flashOpen = false;
        m_busyPolls = 0;
        m_sectorOpen = false;
        m_otpEnd = 0;
        m_otpWriting = false;
        m_otpSession = false;
    }

    // Only the partial frame is dropped; the session's flash, OTP and count state remain.
    void abandon() override { m_in.clear(); }

    bool midExchange() const override { return !m_in.isEmpty(); }

private:
    quint8 chipId() const
    {
        if (m.faults.chipId >= 0)
            return quint8(m.faults.chipId);
        // 0 when the chip text matched nothing.
        return m_chip ? m_chip->id : 0x00;
    }

    // Whether a fault given as command -> n-th (0 = every time) hits the
    // `seen`-th command of that name.
    static bool hits(const QHash<QString, int> &fault, const QString &name, int seen)
    {
        // For example, {"fd": 3} hits only the third "fd" of a session, while {"fd": 0} hits every
        // one.
        const auto it = fault.constFind(name);
        return it != fault.constEnd() && (it.value() == 0 || it.value() == seen);
    }

    void request(const QByteArray &frame, qint64 startedAt, qint64 endedAt)
    {
        const quint8 code = quint8(frame[1]);
        const Command *cmd = findCommand(code);
        const QString name = cmd ? QString::fromLatin1(cmd->name)
                                 : QStringLiteral("0x") + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        // Bytes 6 and 7 hold the address in every frame; the data word at 8 is logged only for
        // short frames.
        const quint16 address = wordAt(frame, 6);
        const bool checksumOk = frameSum(frame) == wordAt(frame, frame.size() - 2);
        // Compares this frame's first byte with the previous frame's last byte against the
        // previous command's pause. For example, an "fs" that starts 400 ms after "fe" is early.
        const bool early = m.enforcePauses && m_lastEnd >= 0 && startedAt - m_lastEnd < m_lastPauseMs;
        // Updated for every frame, including frames that are refused or left unanswered.
        m_lastEnd = endedAt;
        m_lastPauseMs = cmd ? cmd->pauseMs : 20;

        QString line = name + QLatin1Char(' ') + hex4(address) + QLatin1Char(' ') +
                       (frame.size() == kShort ? hex4(wordAt(frame, 8)) : QStringLiteral("-"));
        if (!checksumOk)
            line += QStringLiteral(" bad-checksum");
        if (early)
            line += QStringLiteral(" early");
        m.log(line);
        m.trace(QStringLiteral("> ") + QString::fromLatin1(frame.toHex()));

        // Counted before the silence checks, so unanswered commands still count toward an n-th
        // fault.
        const int seen = ++m_seen[name];
        if (m.faults.silent || m.faults.silentOn.contains(name))
            return;
        // For example, silentVs 2 leaves the first two "vs" unanswered and answers the third.
        if (name == QLatin1String("vs") && seen <= m.faults.silentVs)
            return;

        const int replyLength = cmd ? cmd->replyLength : kShort;
        Answer answer;
        // A refused request never reaches carryOut(), so it changes no state.
        if (!checksumOk || !cmd || frame.size() != cmd->requestLength || early || hits(m.faults.refuse, name, seen))
            answer = Answer::refused();
        else
            answer = carryOut(name, frame);
        reply(code, replyLength, answer, hits(m.faults.badChecksum, name, seen), m.faults.delayMs.value(name, 0));
    }

    void reply(quint8 code, int length, const Answer &answer, bool spoil, int delayMs)
    {
        QByteArray frame(length, char(0x00));
        frame[0] = char(kStart);
        frame[1] = char(kReplyMarker);
        qToBigEndian(quint16(length), frame.data() + 2);
        frame[4] = char(code);
        // Byte 5 is 0 on success and 1 on refusal.
        frame[5] = char(answer.ok ? 0 : 1);
        if (length == kShort) {
            // Text fills bytes 6 to 9, padded or cut to four characters; otherwise the value goes
            // to bytes 8 and 9.
            if (!answer.text.isEmpty())
                frame.replace(6, 4, answer.text.leftJustified(4, ' ', true));
            else
                qToBigEndian(answer.value, frame.data() + 8);
        } else {
            // A long reply without data, such as a refusal, carries 256 bytes of 0xFF.
            frame.replace(8, 256, answer.data.isEmpty() ? QByteArray(256, char(0xFF)) : answer.data);
        }
        quint16 sum = frameSum(frame);
        // Flips one bit in each byte of the sum, so the PC sees a wrong checksum while the frame
        // is otherwise intact.
        if (spoil)
            sum = quint16(sum ^ 0x0101);
        qToBigEndian(sum, frame.data() + length - 2);
        m.trace(QStringLiteral("< ") + QString::fromLatin1(frame.toHex()));
        m.send(frame, delayMs);
    }

    Answer carryOut(const QString &c, const QByteArray &frame)
    {
        const quint16 address = wordAt(frame, 6);
        const quint16 dataWord = wordAt(frame, 8);
        // Bytes from 8 up to the sum: 2 in a short frame, 128 in a mid frame, 256 in a long one.
        const QByteArray payload = frame.mid(8, frame.size() - 10);
        CableState &s = *m.state;

        if (c == QLatin1String("vs")) {
            Answer a;
            a.text = m.version.toLatin1();
            return a;
        }
        if (c == QLatin1String("id"))
            return value(chipId());

        // Commands starting with "f" go to the flash path and "k" to the OTP block path; the rest
        // use registers.
        if (c.startsWith(QLatin1Char('f')))
            return flash(c, address, payload);
        if (c.startsWith(QLatin1Char('k')))
            return otpBlocks(c, address, payload);

        // The ZUNMH477 through its registers.
        if (c == QLatin1String("wr")) {
            // Echoed back; written values persist across sessions.
            m_regs[address] = dataWord;
            return value(dataWord);
        }
        if (c == QLatin1String("rd"))
            return value(register_(address));
        // Allowed even while the 8051 runs.
        if (c == QLatin1String("eo")) {
            m_otpSession = false;
            return Answer();
        }
        if (register_(kHoldReg) != 0)
            return Answer::refused(); // the 8051 runs: its memories are closed
        if (c == QLatin1String("ro")) {
            // The word must fit: 0x3FFE is accepted, 0x3FFF is refused.
            if (quint32(address) + 2 > kSmallOtpSize)
                return Answer::refused();
            const QByteArray w = CableState::read(s.otp, address, 2);
            // Memory keeps the low byte at the even address; the reply sends the word high byte
            // first.
            return value(quint16(quint8(w[1]) << 8 | quint8(w[0])));
        }
        if (c == QLatin1String("rn")) {
            if (quint32(address) + 256 > kSmallOtpSize)
                return Answer::refused();
            return block(CableState::read(s.otp, address, 256));
        }
        if (c == QLatin1String("sd")) {
            if (quint32(address) + 128 > kSramSize)
                return Answer::refused();
            // The data is written into RAM without a readback check.
            CableState::program(s.ram, address, unswapPairs(payload), false);
            m.stateChanged();
            return Answer();
        }
        if (c == QLatin1String("po")) {
            const bool trimmed = register_(kTrimRegA) == CableState::kTrimLow &&
                                 register_(kTrimRegBLow) == (CableState::kTrimHigh & 0xFF) &&
                                 register_(kTrimRegBHigh) == (CableState::kTrimHigh >> 8);
            // Needs the trim, the key word and an address below the small OTP size.
            if (!trimmed || dataWord != kOtpKey || address >= kSmallOtpSize)
                return Answer::refused();
            m_otpSession = true;
            return value(chipId());
        }
        if (c == QLatin1String("so")) {
            // Only after a successful "po" in this session.
            if (!m_otpSession || quint32(address) + 128 > kSmallOtpSize)
                return Answer::refused();
            const bool ok = CableState::program(s.otp, address, unswapPairs(payload), true);
            m.stateChanged();
            return ok ? Answer() : Answer::refused();
        }
        if (c == QLatin1String("sv")) {
            if (quint32(address) + 128 > kSmallOtpSize)
                return Answer::refused();
            // Blocks are numbered by 128-byte units for the verifyFailBlock fault.
            return compare(s.otp, address, payload, address / 128);
        }
        return Answer::refused();
    }

    Answer flash(const QString &c, quint16 address, const QByteArray &payload)
    {
        CableState &s = *m.state;
        // The order is "fp", then "fe" and "fs" polls, then "fa", "fd" blocks, "fw" and "fs"
        // polls, then "fg" with "fi" or "fv".
        if (c == QLatin1String("fp")) {
            m_flashOpen = true;
            return value(chipId());
        }
        if (!m_flashOpen)
            return Answer::refused();
        if (c == QLatin1String("fs")) {
            // For example, after "fe" with 2 polls, the PC sees busy, busy, then ready. The value
            // -1 never counts down.
            const bool busy = m_busyPolls != 0;
            if (m_busyPolls > 0)
                --m_busyPolls;
            return value(busy ? 0x0001 : 0x0000);
        }
        // While busy, every flash command except "fs" is refused.
        if (m_busyPolls != 0)
            return Answer::refused();
        if (c == QLatin1String("fe")) {
            s.flash.fill(char(0xFF));
            m.stateChanged();
            m_sectorOpen = false;
            // flashBusy leaves the flash busy for good.
            m_busyPolls = m.faults.flashBusy ? -1 : kErasePolls;
            return Answer();
        }
        // Accepted without effect once the flash is open and idle.
        if (c == QLatin1String("fr"))
            return Answer();
        if (c == QLatin1String("fa")) {
            if (address % kSectorSize != 0)
                return Answer::refused();
            m_sectorAddress = address;
            m_sector.clear();
            m_sectorOpen = true;
            return Answer();
        }
        if (c == QLatin1String("fd")) {
            // The size is checked before appending, so eight 256-byte "fd" blocks fill a sector
            // and a ninth is refused.
            if (!m_sectorOpen || m_sector.size() >= kSectorSize)
                return Answer::refused();
            m_sector += payload;
            return Answer();
        }
        if (c == QLatin1String("fw")) {
            if (!m_sectorOpen)
                return Answer::refused();
            m_sectorOpen = false;
            // Programs whatever was collected, under the rule that bits only go from 1 to 0, then
            // closes the sector.
            const bool ok = CableState::program(s.flash, m_sectorAddress, m_sector, true);
            m.stateChanged();
            m_busyPolls = m.faults.flashBusy ? -1 : kWritePolls;
            return ok ? Answer() : Answer::refused();
        }
        if (c == QLatin1String("fg")) {
            // Sets the start address; each "fi" or "fv" then advances it by 256.
            m_readAddress = address;
            return Answer();
        }
        // Checked before advancing, so 0xFF00 is the last block that can be read.
        if (m_readAddress + 256 > kFlashSize)
            return Answer::refused();
        const quint32 at = m_readAddress;
        m_readAddress += 256;
        if (c == QLatin1String("fi")) {
            return block(CableState::read(s.flash, at, 256));
        }
        if (c == QLatin1String("fv"))
            return compare(s.flash, at, payload, int(at / 256));
        return Answer::refused();
    }

    Answer otpBlocks(const QString &c, quint16 address, const QByteArray &payload)
    {
        CableState &s = *m.state;
        // kp 0x3FFF sets the end to 0x4000, giving 64 blocks of 256 bytes.
        if (c == QLatin1String("kp")) {
            // Names the last OTP address; the block commands then start at 0.
            const quint32 end = quint32(address) + 1;
            if (end > (m_chip ? m_chip->otpSize : CableState::kMemSize))
                return Answer::refused();
            m_otpEnd = end;
            m_otpPointer = 0;
            m_otpWriting = false;
            return Answer();
        }
        // No block command works before "kp".
        if (m_otpEnd == 0)
            return Answer::refused();
        if (c == QLatin1String("kw")) {
            m_otpPointer = 0;
            m_otpWriting = true;
            return Answer();
        }
        // "kr", "ks" and "kv" share one pointer that advances 256 per command. "ks" needs a prior
        // "kw", and "kp" closes writing again.
        if (m_otpPointer + 256 > m_otpEnd || (c == QLatin1String("ks") && !m_otpWriting))
            return Answer::refused();
        const quint32 at = m_otpPointer;
        m_otpPointer += 256;
        if (c == QLatin1String("kr")) {
            return block(CableState::read(s.otp, at, 256));
        }
        if (c == QLatin1String("ks")) {
            // Payload pairs arrive high byte first and are swapped before programming.
            const bool ok = CableState::program(s.otp, at, unswapPairs(payload), true);
            m.stateChanged();
            return ok ? Answer() : Answer::refused();
        }
        if (c == QLatin1String("kv"))
            return compare(s.otp, at, payload, int(at / 256));
        return Answer::refused();
    }

    // A compare names the word of the first difference.
    Answer compare(const QByteArray &mem, quint32 address, const QByteArray &data, int block) const
    {
        // The fault block is reported as a mismatch without reading memory.
        if (block == m.faults.verifyFailBlock)
            return Answer::refused(quint16(m.faults.verifyFailWord));
        const QByteArray device = CableState::read(mem, address, int(data.size()));
        for (int i = 0; i < data.size(); ++i) {
            // The word index is the byte index halved: a difference at byte 5 reports word 2.
            if (device[i] != data[i])
                return Answer::refused(quint16(i / 2));
        }
        return Answer();
    }

    static Answer value(quint16 v)
    {
        Answer a;
        a.value = v;
        return a;
    }

    static Answer block(const QByteArray &data)
    {
        Answer a;
        a.data = data;
        return a;
    }

    // An unwritten register reads 0, except the hold register, which reads 1.
    quint16 register_(quint16 address) const { return m_regs.value(address, address == kHoldReg ? 1 : 0); }

    // A copy taken at construction, so faults and callbacks are fixed for this object.
    ProtocolContext m;
    const Chip *m_chip;
    // Started in the constructor; all pause timing counts from it.
    QElapsedTimer m_clock;
    QByteArray m_in;
    qint64 m_firstByteAt = 0;
    // -1 means no frame yet in this session.
    qint64 m_lastEnd = -1;
    int m_lastPauseMs = 0;
    QHash<QString, int> m_seen; // commands of this session, by name

    // Flash: opened by "fp"; busy for some status polls after an erase or a
    // write (-1: for good).
    bool m_flashOpen = false;
    int m_busyPolls = 0;
    bool m_sectorOpen = false;
    quint32 m_sectorAddress = 0;
    // Bytes gathered by "fd" since the last "fa".
    QByteArray m_sector;
    quint32 m_readAddress = 0;

    // OTP block commands: reach set by "kp", programming opened by "kw".
    quint32 m_otpEnd = 0;
    // Next OTP block offset, starting at 0 after "kp" or "kw".
    quint32 m_otpPointer = 0;
    bool m_otpWriting = false;

    // ZUNMH477: registers written (the chip keeps them across sessions) and the
    // OTP programming opened by "po".
    QHash<quint16, quint16> m_regs;
    // Cleared by "eo" and reset(), set by "po".
    bool m_otpSession = false;
};

} // namespace

// True when any chip fragment occurs in the text.
bool isSecondGenerationChip(const QString &chip)
{
    return findChip(chip) != nullptr;
}

std::unique_ptr<CableProtocol> makeProtocolV2(const ProtocolContext &context)
{
    return std::make_unique<ProtocolV2>(context);
}
