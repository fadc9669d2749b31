// First-generation cable: two-letter commands, each acknowledged with its echo and a
// result code, then at most one data block in a fixed direction, then a 2-byte
// result. The chip in the socket is chosen by the product type code sent with "st".
#include "cablestate.h"
#include "protocol.h"

#include <QtEndian>

namespace {

// Direction of the data phase that follows an accepted acknowledgement. For Send, feed() waits for
// m_expect bytes from the PC. For Receive, respond() puts the payload into the same reply as the
// trailer. None commands reply with the trailer alone.
enum class Dir { None, Send, Receive }; // seen from the PC: Send = PC sends data

// One row per known two-letter command. A name missing from the table gets acknowledgement code 2
// and no data phase.
struct CommandInfo
{
    const char *name;
    Dir dir;
    // Read only for Send rows, where it sets how many bytes the PC must send. For example, "sd"
    // after "sn" with 0x100 expects 256 bytes.
    int fixedLength; // -1: the data number of the exchange
};

// Letters are matched exactly as sent, so case matters.
constexpr CommandInfo kCommands[] = {
    {"vs", Dir::Receive, 4}, {"st", Dir::Send, 4},    {"id", Dir::Receive, 2}, {"sr", Dir::Send, 4},
    {"sn", Dir::Send, 4},    {"sa", Dir::Send, 4},    {"sd", Dir::Send, -1},   {"su", Dir::Receive, 2},
    {"bn", Dir::None, 0},    {"vr", Dir::Receive, 2}, {"rn", Dir::Receive, 2}, {"lc", Dir::None, 0},
    {"rd", Dir::Receive, -1}, {"sv", Dir::None, 0},   {"se", Dir::None, 0},    {"le", Dir::None, 0},
    {"lm", Dir::None, 0},    {"md", Dir::Receive, 4}, {"nm", Dir::Receive, 4}, {"ld", Dir::None, 0},
    {"gt", Dir::Receive, -1},
};

// Linear search that returns the first row with an equal name, or nullptr for an unknown command.
const CommandInfo *findCommand(const QString &name)
{
    for (const CommandInfo &c : kCommands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

// Adds every byte as an unsigned 0..255 value and keeps the low 16 bits. For example, FF FF 02
// gives 0x0200, and an empty buffer gives 0.
quint16 sum8(const QByteArray &data)
{
    quint32 sum = 0;
    for (char c : data)
        sum += quint8(c);
    return quint16(sum);
}

// Two bytes, high byte first: 0x1234 becomes 12 34.
QByteArray word(quint16 value)
{
    QByteArray b(2, 0);
    qToBigEndian(value, b.data());
    return b;
}

// Type, mode, address, length and SRAM buffer stay across exchanges and across reset(). Only the
// input bytes and the pending data phase are forgotten.
class ProtocolV1 : public CableProtocol
{
public:
    explicit ProtocolV1(const ProtocolContext &context) : m(context) {}

    // Alternates between reading two command letters and reading a data block. A command that sets
    // m_inData makes the next loop pass take its block from the same buffer. An incomplete unit
    // stays in m_in until more bytes arrive.
    void feed(const QByteArray &bytes) override
    {
        m_in += bytes;
        for (;;) {
            if (!m_inData) {
                if (m_in.size() < 2)
                    return;
                const QByteArray letters = m_in.left(2);
                m_in.remove(0, 2);
                command(letters);
            } else {
                // A partial block waits in m_in; nothing is answered until all m_expect bytes are
                // there.
                if (m_in.size() < m_expect)
                    return;
                const QByteArray data = m_in.left(m_expect);
                m_in.remove(0, m_expect);
                // Cleared before the block is handled, so the bytes that follow are parsed as the
                // next command.
                m_inData = false;
                dataBlock(data);
            }
        }
    }

    void reset() override
    {
        m_in.clear();
        m_inData = false;
    }

    // Also true when a single command letter is waiting for its partner.
    bool midExchange() const override { return m_inData || !m_in.isEmpty(); }

private:
    // Memory of the target that the current type code and mode word address.
    QByteArray &target()
    {
        // "H4PR" must be tested before "H4", because it also contains "H4". This type always
        // addresses OTP, whatever the mode.
        if (m_type.contains(QLatin1String("H4PR")))
            return m.state->otp;
        // Mode 0xAAAA selects RAM; any other mode, including 0 after "st", selects OTP.
        if (m_type.contains(QLatin1String("H4")))
            return m_mode == 0xAAAA ? m.state->ram : m.state->otp;
        // Mode 0x5555 selects OTP; any other mode selects flash.
        if (m_type.contains(QLatin1String("B9")))
            return m_mode == 0x5555 ? m.state->otp : m.state->flash;
        if (m_type.contains(QLatin1String("H2")) || m_type.contains(QLatin1String("H6")))
            return m.state->otp;
        // Every other type lands on flash, including the empty type before any "st".
        return m.state->flash;
    }
    // Compares addresses, not contents, so program() knows whether to apply the OTP 1-to-0 rule.
    bool targetIsOtp() { return &target() == &m.state->otp; }

    // Bytes of the next transfer: set by "sn", otherwise what the target holds.
    int dataLength() const
    {
        // An "sn" length is capped at kMemSize; for example, 0xFFFFFFFF becomes kMemSize.
        if (m_lengthSet)
            return int(qMin<quint32>(m_length, CableState::kMemSize));
        // Also matches "H4PR". B9 in OTP mode shares the same 0x3000 reach.
        if (m_type.contains(QLatin1String("H4")))
            return 0x3000;
        if (m_type.contains(QLatin1String("B9")) && m_mode == 0x5555)
            return 0x3000;
        if (m_type.contains(QLatin1String("H2")))
            return 0x8000;
        return 0x10000;
    }

    quint8 chipId() const
    {
        // The fault override wins over the type lookup.
        if (m.faults.chipId >= 0)
            return quint8(m.faults.chipId);
        if (m_type.contains(QLatin1String("B2")) || m_type.contains(QLatin1String("B9")))
            return 0x77;
        if (m_type.contains(QLatin1String("H2")))
            return 0x72;
        if (m_type.contains(QLatin1String("H6")))
            return 0x03;
        if (m_type.contains(QLatin1String("H4")))
            return 0x6A;
        return 0x60; // the EEPROM parts have no ID check
    }

    // Always starts at the "sa" address. Nothing advances it, so repeated reads return the same
    // bytes.
    QByteArray region(const QByteArray &mem, int len) const { return CableState::read(mem, m_address, len); }

    // Writes data at the current address; OTP bits only go from 1 to 0. Returns
    // false when the target does not hold what was asked for afterwards.
    bool program(QByteArray &mem, bool otp, const QByteArray &data)
    {
        // The state is reported as changed even when the readback does not match.
        const bool ok = CableState::program(mem, m_address, data, otp);
        m.stateChanged();
        return ok;
    }

    void reply(const QByteArray &bytes, int delayMs = 0)
    {
        // Every reply unit is traced before it goes out.
        m.trace(QStringLiteral("< ") + QString::fromLatin1(bytes.toHex()));
        m.send(bytes, delayMs);
    }

    // A fault entry for the current command replaces the code the command would give.
    int trailerCode(int natural) const { return m.faults.trailerCode.value(m_cmd, natural); }
    // Adds one with 16-bit wrap, so 0xFFFF is reported as 0x0000.
    quint16 reportedSum(quint16 sum) const { return m.faults.badSum.contains(m_cmd) ? quint16(sum + 1) : sum; }
    int delay() const { return m.faults.delayMs.value(m_cmd, 0); }

    void finish(int natural, const QByteArray &payload = QByteArray())
    {
        // The unit is the payload, then 00, then the code. For example, "id" for chip 0x6A sends
        // 00 6A 00 01. The fault delay holds this unit only; the acknowledgement goes out at once.
        QByteArray out = payload;
        out.append(char(0x00));
        out.append(char(trailerCode(natural)));
        reply(out, delay());
    }

    void command(const QByteArray &letters)
    {
        // Stays set until the next command, because dataBlock() and respond() choose their work by
        // it.
        m_cmd = QString::fromLatin1(letters);
        m.trace(QStringLiteral("> ") + QString::fromLatin1(letters.toHex()));
        m.log(m_cmd);
        // With no acknowledgement, no data phase is expected either. Bytes the PC sends next are
        // therefore read as command letters.
        if (m.faults.silent || m.faults.silentOn.contains(m_cmd))
            return;
        const CommandInfo *info = findCommand(m_cmd);
        // 1 accepts a known command and 2 refuses an unknown one.
        int code = info ? 1 : 2;
        if (m_cmd == QLatin1String("vs") && m.faults.noVersion)
            code = 2;
        code = m.faults.ackCode.value(m_cmd, code);
        QByteArray ack = letters;
        // Flips bit 0x20 of the second letter, so "sd" is echoed as "sD".
        if (m.faults.badEcho.contains(m_cmd))
            ack[1] = char(ack[1] ^ 0x20);
        // For example, an accepted "st" is acknowledged as 73 74 00 01.
        ack.append(char(0x00));
        ack.append(char(code));
        reply(ack);
        // After a refusal, or an echo the PC cannot accept, no data phase follows.
        if (code != 1 || !info || m.faults.badEcho.contains(m_cmd))
            return;
        if (info->dir == Dir::Send) {
            m_expect = info->fixedLength >= 0 ? info->fixedLength : dataLength();
            m_inData = true;
            // A zero-length transfer finishes at once with an empty block. For "sd" this empties
            // m_buffer.
            if (m_expect == 0) {
                m_inData = false;
                dataBlock(QByteArray());
            }
            return;
        }
        // Receive and None commands answer straight after the acknowledgement.
        respond();
    }

    // A data block the PC sent after a command.
    void dataBlock(const QByteArray &data)
    {
        m.trace(QStringLiteral("> ") + QString::fromLatin1(data.toHex()));
        // Only 4-byte blocks yield a value; an "sd" block is taken whole instead.
        const quint32 value = data.size() == 4 ? qFromBigEndian<quint32>(data.constData()) : 0;
        if (m_cmd == QLatin1String("st")) {
            // A new type drops mode, address and "sn" length, so the transfer reach falls back to
            // the type's default.
            m_type = QString::fromLatin1(data);
            m_mode = 0;
            m_address = 0;
            m_lengthSet = false;
        } else if (m_cmd == QLatin1String("sr")) {
            m_mode = value;
        } else if (m_cmd == QLatin1String("sn")) {
            m_length = value;
            m_lengthSet = true;
        } else if (m_cmd == QLatin1String("sa")) {
            m_address = value;
        } else if (m_cmd == QLatin1String("sd")) {
            // The SRAM takes the block's size, and later "su", "bn" and "vr" work on that many
            // bytes.
            m_buffer = data;
        }
        finish(1);
    }

    // Commands whose answer the PC receives (or that only return a result code).
    void respond()
    {
        CableState &s = *m.state;
        const QString &c = m_cmd;
        if (c == QLatin1String("vs")) {
            // The version is padded or cut to four bytes: "1.2" is sent as "1.2 ".
            finish(1, m.version.toLatin1().leftJustified(4, ' ', true));
        } else if (c == QLatin1String("id")) {
            // The chip ID sits in the low byte; the high byte is 0.
            QByteArray b(2, 0);
            b[1] = char(chipId());
            finish(1, b);
        } else if (c == QLatin1String("su")) {
            finish(1, word(reportedSum(sum8(m_buffer))));
        } else if (c == QLatin1String("bn")) {
            // Programs the SRAM contents at the current address of the target. The trailer is 3
            // when the target does not then hold them.
            finish(program(target(), targetIsOtp(), m_buffer) ? 1 : 3);
        } else if (c == QLatin1String("vr")) {
            // Reads back as many bytes as the SRAM holds. The reported sum is of the device bytes,
            // so a mismatch also shows in the sum.
            const QByteArray device = region(target(), int(m_buffer.size()));
            finish(device == m_buffer ? 1 : 3, word(reportedSum(sum8(device))));
        } else if (c == QLatin1String("rn")) {
            // Two OTP bytes at the current address, whatever the type selects.
            finish(1, region(s.otp, 2));
        } else if (c == QLatin1String("lc")) {
            // Loads the target into SRAM for a later "sv".
            m_buffer = region(target(), dataLength());
            finish(1);
        } else if (c == QLatin1String("rd")) {
            finish(1, region(target(), dataLength()));
        } else if (c == QLatin1String("sv")) {
            // The image is kept in CableState rather than in this object, so a new "st" or a new
            // protocol instance still sees it.
            s.eepromType = m_type;
            s.eepromData = m_buffer;
            m.stateChanged();
            finish(1);
        } else if (c == QLatin1String("se")) {
            // Programs the stored image at the current address; the trailer is 3 when the readback
            // differs.
            finish(program(target(), targetIsOtp(), s.eepromData) ? 1 : 3);
        } else if (c == QLatin1String("le")) {
            finish(region(target(), int(s.eepromData.size())) == s.eepromData ? 1 : 3);
        } else if (c == QLatin1String("lm")) {
            finish(1);
        } else if (c == QLatin1String("md")) {
            // A non-empty storedType fault replaces the type saved by "sv".
            const QString type = m.faults.storedType.isEmpty() ? s.eepromType : m.faults.storedType;
            finish(1, type.toLatin1().leftJustified(4, ' ', true));
        } else if (c == QLatin1String("nm")) {
            QByteArray b(4, 0);
            // Image size as four big-endian bytes.
            qToBigEndian(quint32(s.eepromData.size()), b.data());
            finish(1, b);
        } else if (c == QLatin1String("ld")) {
            m_buffer = s.eepromData;
            finish(1);
        } else if (c == QLatin1String("gt")) {
            finish(1, s.eepromData);
        }
    }

    // A copy taken at construction, so faults and callbacks are fixed for this object's life.
    ProtocolContext m;
    QByteArray m_in;
    bool m_inData = false;
    int m_expect = 0;
    QString m_cmd;
    QString m_type;
    quint32 m_mode = 0;
    quint32 m_address = 0;
    quint32 m_length = 0;
    bool m_lengthSet = false;
    // Filled by "sd", "lc" and "ld"; read by "su", "bn", "vr" and "sv".
    QByteArray m_buffer; // the cable's SRAM
};

} // namespace

std::unique_ptr<CableProtocol> makeProtocolV1(const ProtocolContext &context)
{
    return std::make_unique<ProtocolV1>(context);
}
