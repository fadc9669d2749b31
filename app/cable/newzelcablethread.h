#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <ctime>

class varoTty;

// Timing of the second-generation cable. The defaults are what the cable needs: a
// short pause before each request frame and, after it, the time the cable takes for
// the command before its reply is collected. Tests and the demo may shorten the
// pauses (pausePercent) and the byte wait.
struct NewZelCableTiming
{
    int framePauseMs = 5;     // before each request frame
    int pausePercent = 100;   // scales every pause after a frame and the controller's own pauses
    int byteWaitMs = 2000;    // longest wait for one received byte
    int writeWaitMs = 3000;   // longest wait for one write to leave

    int scaled(int ms) const { return ms * pausePercent / 100; }
};

// Carries out one exchange with the second-generation cable on its own thread: one
// request frame (command code, length, address, data word or payload, word checksum),
// the command's pause, then one reply frame. It touches only the port, its frame
// buffers and the controller's scratch block (payload source, and destination of the
// 256 data bytes of "fi", "rn" and "kr" replies). Results are read after the thread
// has finished; a worker is never reused.
class NewZelCableThread : public QThread
{
    Q_OBJECT
public:
    enum Status {
        StatusOk = 0,
        StatusCommError = 1,    // write failed, short reply, or neither marker nor result accepted
        StatusBadChecksum = 2,  // accepted reply whose checksum is wrong
        StatusRefused = 5,      // the cable refused or failed the command (result 1)
    };

    static constexpr int kMaxFrame = 266;

    NewZelCableThread(varoTty *ptty, const QString &IrcCmd, qint32 IrcLen, QByteArray *IrcMem,
                      const QString &IrcType, quint32 totalLen, quint32 Writedata, quint32 EndAddress,
                      const NewZelCableTiming &timing = NewZelCableTiming());

    qint32 getStatus() const { return m_status; }
    quint8 getIdVal() const { return quint8(m_reply[9]); }
    quint16 ReadValue() const { return quint16(quint8(m_reply[8]) * 256 + quint8(m_reply[9])); }
    QString getVersion() const { return QString::fromLatin1(m_reply + 6, 4); }

    // The frame's checksum: its bytes but the last two, as big-endian words, added
    // modulo 0x10000; stored high byte first in the last two bytes.
    static void CreateChecksum(char *msgData, int len);
    static bool ValidateChecksum(const char *msgData, int len);

protected:
    void run() override;

private:
    qint32 xmitIrcData(char *msgData, int len);
    qint32 readIrcData(char *msgData, int len);

    varoTty *m_tty;
    QString m_cmd;
    qint32 m_len;
    QByteArray *m_mem;
    QString m_type;
    quint32 m_totalLen;
    quint32 m_writeData;
    quint32 m_endAddress;
    NewZelCableTiming m_timing;
    char m_request[kMaxFrame] = {};
    char m_reply[kMaxFrame] = {};
    qint32 m_status = StatusOk;
    int m_commandIndex = -1;
    timespec m_createdAt; // the pause before the frame is counted from here
};
