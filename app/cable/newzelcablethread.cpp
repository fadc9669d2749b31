#include "newzelcablethread.h"

#include "cablepause.h"
#include "varotty.h"

#include <cstring>
#include <iterator>
#include <sys/prctl.h>

namespace {

constexpr quint8 kStartMarker = 0xAA;
constexpr quint8 kReplyMarker = 0xAC;
constexpr int kShortFrame = 12;
constexpr int kLongFrame = 266;
constexpr int kDataBytes = 256;

enum class Payload { None, Swapped, InOrder };

// The commands of the second-generation cable: wire code, which request fields are
// filled, the payload, the reply length and the time the cable needs before its reply.
struct Command
{
    const char *name;
    quint8 code;
    bool address;
    bool dataWord;
    int payloadLen;
    Payload payload;
    int replyLen;
    int pauseMs;
};

constexpr Command kCommands[] = {
    {"vs", 0xA9, false, false, 0, Payload::None, kShortFrame, 20},
    {"id", 0xCC, false, false, 0, Payload::None, kShortFrame, 20},
    {"sd", 0xA3, true, false, 128, Payload::Swapped, kShortFrame, 50},
    {"wr", 0xA2, true, true, 0, Payload::None, kShortFrame, 20},
    {"rd", 0xA1, true, false, 0, Payload::None, kShortFrame, 20},
    {"ro", 0xA4, true, false, 0, Payload::None, kShortFrame, 20},
    {"po", 0xA6, true, true, 0, Payload::None, kShortFrame, 20},
    {"so", 0xA7, true, false, 128, Payload::Swapped, kShortFrame, 85},
    {"eo", 0xA8, false, false, 0, Payload::None, kShortFrame, 20},
    {"rn", 0xA5, true, false, 0, Payload::None, kLongFrame, 150},
    {"sv", 0xAB, true, false, 128, Payload::InOrder, kShortFrame, 50},
    {"fp", 0xFC, false, false, 0, Payload::None, kShortFrame, 85},
    {"fe", 0xFE, false, false, 0, Payload::None, kShortFrame, 20},
    {"fs", 0xFA, false, false, 0, Payload::None, kShortFrame, 20},
    {"fr", 0xF1, false, false, 0, Payload::None, kShortFrame, 20},
    {"fa", 0xF2, true, false, 0, Payload::None, kShortFrame, 20},
    {"fd", 0xF3, false, false, 256, Payload::InOrder, kShortFrame, 85},
    {"fw", 0xF4, false, false, 0, Payload::None, kShortFrame, 20},
    {"fg", 0xF5, true, false, 0, Payload::None, kShortFrame, 20},
    {"fi", 0xF6, false, false, 0, Payload::None, kLongFrame, 85},
    {"fv", 0xF7, false, false, 256, Payload::InOrder, kShortFrame, 85},
    {"kp", 0x51, true, false, 0, Payload::None, kShortFrame, 20},
    {"kv", 0x52, false, false, 256, Payload::InOrder, kShortFrame, 85},
    {"kr", 0x53, false, false, 0, Payload::None, kLongFrame, 85},
    {"kw", 0x54, false, false, 0, Payload::None, kShortFrame, 20},
    {"ks", 0x56, false, false, 256, Payload::Swapped, kShortFrame, 20},
};

int findCommand(const QString &name)
{
    for (int i = 0; i < int(std::size(kCommands)); ++i) {
        if (name == QLatin1String(kCommands[i].name))
            return i;
    }
    return -1;
}

void putWord(char *at, quint32 value)
{
    at[0] = char((value >> 8) & 0xFF);
    at[1] = char(value & 0xFF);
}

quint16 wordSum(const char *msgData, int len)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < len - 2; i += 2)
        sum += quint32(quint8(msgData[i])) * 256 + quint8(msgData[i + 1]);
    return quint16(sum & 0xFFFF);
}

} // namespace

NewZelCableThread::NewZelCableThread(varoTty *ptty, const QString &IrcCmd, qint32 IrcLen, QByteArray *IrcMem,
                                     const QString &IrcType, quint32 totalLen, quint32 Writedata,
                                     quint32 EndAddress, const NewZelCableTiming &timing)
    : m_tty(ptty), m_cmd(IrcCmd), m_len(IrcLen), m_mem(IrcMem), m_type(IrcType), m_totalLen(totalLen),
      m_writeData(Writedata), m_endAddress(EndAddress), m_timing(timing), m_commandIndex(findCommand(IrcCmd)),
      m_createdAt(CablePause::now())
{
}

void NewZelCableThread::CreateChecksum(char *msgData, int len)
{
    if (len < 2)
        return;
    putWord(msgData + len - 2, wordSum(msgData, len));
}

bool NewZelCableThread::ValidateChecksum(const char *msgData, int len)
{
    if (len < 2)
        return false;
    const quint16 stored = quint16(quint8(msgData[len - 2]) * 256 + quint8(msgData[len - 1]));
    return stored == wordSum(msgData, len);
}

void NewZelCableThread::run()
{
    // The pauses are the cable's timing: the kernel is asked to end them when they are
    // over rather than when convenient (this thread only).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A command the cable does not know, a length that does not fit the command's
    // frame, or a scratch block too small for the payload or the reply data is never
    // sent: it could only be answered as garbage or read outside the buffers.
    if (m_commandIndex < 0 || !m_tty) {
        m_status = StatusCommError;
        return;
    }
    const Command &c = kCommands[m_commandIndex];
    const int frameLen = c.payloadLen > 0 ? 8 + c.payloadLen + 2 : kShortFrame;
    const bool fillsScratch = c.replyLen == kLongFrame;
    const int scratchNeeded = qMax(c.payloadLen, fillsScratch ? kDataBytes : 0);
    if (m_len != frameLen || (scratchNeeded > 0 && (!m_mem || m_mem->size() < scratchNeeded))) {
        m_status = StatusCommError;
        return;
    }

    std::memset(m_request + 4, 0, 8);
    m_request[0] = char(kStartMarker);
    m_request[1] = char(c.code);
    putWord(m_request + 2, quint32(m_len));
    if (c.address)
        putWord(m_request + 6, m_endAddress);
    if (c.dataWord)
        putWord(m_request + 8, m_writeData);
    if (c.payload != Payload::None) {
        const char *src = m_mem->constData();
        char *dst = m_request + 8;
        for (int i = 0; i < c.payloadLen; i += 2) {
            const bool swap = c.payload == Payload::Swapped;
            dst[i] = swap ? src[i + 1] : src[i];
            dst[i + 1] = swap ? src[i] : src[i + 1];
        }
    }
    xmitIrcData(m_request, m_len);
}

qint32 NewZelCableThread::xmitIrcData(char *msgData, int len)
{
    const Command &c = kCommands[m_commandIndex];
    CreateChecksum(msgData, len);
    // The pause before the frame runs from the exchange's creation, so starting the
    // worker thread takes place within it instead of after it.
    if (m_timing.framePauseMs > 0)
        CablePause::sleepUntil(CablePause::after(m_createdAt, m_timing.framePauseMs));
    if (!m_tty->putData(msgData, len))
        return m_status = StatusCommError;
    if (m_timing.scaled(c.pauseMs) > 0)
        CablePause::sleepUntil(CablePause::after(CablePause::now(), m_timing.scaled(c.pauseMs)));
    readIrcData(m_reply, c.replyLen);
    if (c.replyLen == kLongFrame)
        std::memcpy(m_mem->data(), m_reply + 8, kDataBytes);
    return m_status;
}

qint32 NewZelCableThread::readIrcData(char *msgData, int len)
{
    // The cable version is asked to find out whether a cable is there at all, so
    // its reply is given up sooner.
    const int budget = m_cmd == QLatin1String("vs") ? 2 : 15;
    int got = 0;
    int failed = 0;
    while (got < len && failed < budget) {
        if (m_tty->getChar(msgData + got))
            ++got;
        else
            ++failed;
    }
    if (got < len)
        return m_status = StatusCommError;

    const bool marker = quint8(msgData[1]) == kReplyMarker;
    const quint8 result = quint8(msgData[5]);
    if (marker && result == 0) {
        if (!ValidateChecksum(msgData, len))
            m_status = StatusBadChecksum;
    } else if (marker && result == 1) {
        m_status = StatusRefused;
    } else {
        m_status = StatusCommError;
    }
    return m_status;
}
