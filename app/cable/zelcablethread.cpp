/*
 * Runs one command of the cable on a worker thread. run() first checks the command name and that
 * the data fits its buffer. It then sends the two command letters and expects a four-byte echo.
 * After that it either sends the command's data (a big-endian number, a four-character type or the
 * memory image) or reads the reply into the exchange buffer or the image. Every receive goes byte
 * by byte through receive(), which stops after the timing's budget of failed waits. The outcome is
 * left in m_status and any reply in m_xchg, which the getters decode once the thread has finished.
 */
#include "zelcablethread.h"

#include "varotty.h"

ZelCableThread::ZelCableThread(varoTty *ptty, const QString &IrcCmd, qint32 IrcLen, QByteArray *IrcMem,
                               const QString &IrcType, quint32 totalLen, qint32 SRType, qint32 EndAddress,
                               const ZelCableTiming &timing)
    : m_tty(ptty), m_cmd(IrcCmd), m_len(IrcLen), m_mem(IrcMem), m_type(IrcType), m_totalLen(totalLen),
      m_srType(SRType), m_endAddress(EndAddress), m_timing(timing)
{
}

quint32 ZelCableThread::getDataNumb() const
{
    // Each byte is cast to quint8 first, so a char above 0x7F is not sign-extended into the upper
    // bits; bytes 00 01 02 03 give 0x00010203.
    return quint32(quint8(m_xchg[0])) << 24 | quint32(quint8(m_xchg[1])) << 16 |
           quint32(quint8(m_xchg[2])) << 8 | quint32(quint8(m_xchg[3]));
}

QString ZelCableThread::getTypeStr() const
{
    // The size is given, so a zero byte stays in the string as a character instead of ending it.
    return QString::fromLatin1(m_xchg, 4);
}

// Takes len bytes one at a time; the phase may spend `budget` failed waits in all.
// Returns how many bytes arrived.
int ZelCableThread::receive(char *dest, int len)
{
    // The budget counts failed waits over the whole call, not per byte: with budget 15, fifteen
    // timeouts spread over a 4-byte read end it even if bytes arrived between them.
    int got = 0;
    int failed = 0;
    while (got < len) {
        if (m_tty->getChar(dest + got))
            ++got;
        else if (++failed >= m_timing.budget)
            break;
    }
    // A short count is the caller's only sign of failure; the bytes that did arrive stay in dest.
    return got;
}

qint32 ZelCableThread::evaluateCode(quint8 code)
{
    // Code 1 leaves m_status as it was, so an earlier status is returned unchanged; 3 and 4 get
    // their own statuses, and any other code (0, 2, 5...) is a communication error.
    switch (code) {
    case 1:
        break;
    case 3:
        m_status = StatusCode3;
        break;
    case 4:
        m_status = StatusCode4;
        break;
    default:
        m_status = StatusCommError;
        break;
    }
    return m_status;
}

qint32 ZelCableThread::xmitIrcCmd(const char *msgData)
{
    // The letters are copied because run() passes m_xchg itself, which receive() below overwrites
    // with the reply.
    const char letters[2] = {msgData[0], msgData[1]};
    if (!m_tty->putChar(letters[0]) || !m_tty->putChar(letters[1]))
        return m_status = StatusCommError;
    // The reply is the two letters echoed, a third byte not checked here, and the result code in
    // the fourth.
    if (receive(m_xchg, 4) < 4)
        return m_status = StatusCommError;
    if (m_xchg[0] != letters[0] || m_xchg[1] != letters[1])
        return m_status = StatusCommError;
    const quint8 code = quint8(m_xchg[3]);
    if (code == 1)
        return m_status;
    if (code == 4)
        return m_status = StatusCode4;
    // For "vs" a code such as 3 means no version; for every other command it is a communication
    // error.
    m_status = (letters[0] == 'v' && letters[1] == 's') ? StatusNoVersion : StatusCommError;
    return m_status;
}

qint32 ZelCableThread::xmitIrcData(const char *msgData, int len)
{
    // A pause of 0 or less skips the wait between the acknowledgement and the data.
    if (m_timing.dataPauseMs > 0)
        msleep(m_timing.dataPauseMs);
    if (!m_tty->putData(msgData, len))
        return m_status = StatusCommError;
    char ack[2];
    // Only the second byte of the two-byte acknowledgement carries the code.
    if (receive(ack, 2) < 2)
        return m_status = StatusCommError;
    return evaluateCode(quint8(ack[1]));
}

qint32 ZelCableThread::readIrcData(char *msgData, int len)
{
    // A short read of the data or of the two-byte trailer fails before the code is looked at.
    if (receive(msgData, len) < len)
        return m_status = StatusCommError;
    char trailer[2];
    if (receive(trailer, 2) < 2)
        return m_status = StatusCommError;
    return evaluateCode(quint8(trailer[1]));
}

void ZelCableThread::putBigEndian(quint32 value)
{
    // Most significant byte first: 0x12345678 is stored as 12 34 56 78, which getDataNumb reads
    // back to the same value.
    m_xchg[0] = char(value >> 24);
    m_xchg[1] = char(value >> 16);
    m_xchg[2] = char(value >> 8);
    m_xchg[3] = char(value);
}

void ZelCableThread::run()
{
    // Only the first two characters name the command; anything shorter fails before a byte is
    // sent.
    const QByteArray cmd = m_cmd.left(2).toUtf8();
    if (cmd.size() < 2 || !m_tty) {
        m_status = StatusCommError;
        return;
    }
    // Transfers that would reach outside their buffer are refused before the cable
    // hears of them.
    const bool withImage = cmd == "sd" || cmd == "gt" || cmd == "rd";
    // "sd", "gt" and "rd" move m_len bytes of the image, so the image size bounds them (no image
    // allows only 0); every other command has the 4-byte exchange buffer, so "sn" with m_len 5 is
    // refused.
    const int room = withImage ? (m_mem ? int(m_mem->size()) : 0) : 4;
    if (m_len < 0 || m_len > room) {
        m_status = StatusCommError;
        return;
    }

    m_xchg[0] = cmd[0];
    m_xchg[1] = cmd[1];
    // A failure has already set m_status, and no data phase follows.
    if (xmitIrcCmd(m_xchg) != StatusOk)
        return;

    if (cmd == "st") {
        const QByteArray type = m_type.left(4).toUtf8();
        for (int i = 0; i < 4; ++i)
            m_xchg[i] = i < type.size() ? type[i] : 0;
        xmitIrcData(m_xchg, m_len);
    } else if (cmd == "sn") {
        // Only the first m_len bytes go out, so a length below 4 sends just the most significant
        // bytes.
        putBigEndian(m_totalLen);
        xmitIrcData(m_xchg, m_len);
    } else if (cmd == "sr") {
        putBigEndian(quint32(m_srType));
        xmitIrcData(m_xchg, m_len);
    } else if (cmd == "sa") {
        putBigEndian(quint32(m_endAddress));
        xmitIrcData(m_xchg, m_len);
    } else if (cmd == "sd") {
        xmitIrcData(m_mem->constData(), m_len);
    } else if (cmd == "gt" || cmd == "rd") {
        readIrcData(m_mem->data(), m_len);
    } else {
        // Any other command reads its reply into m_xchg, where getIdVal, getChecksum, getDataNumb
        // and getTypeStr decode it.
        readIrcData(m_xchg, m_len);
    }
    // run() returning ends the thread; its event loop was never entered.
}
