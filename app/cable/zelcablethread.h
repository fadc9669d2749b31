#pragma once

#include "zelcabletiming.h"

#include <QByteArray>
#include <QString>
#include <QThread>

class varoTty;

// Carries out one command of the first-generation cable on its own thread: the
// two-letter command, its acknowledgement, then the command's data phase. It touches
// only the port, its exchange buffer and (for "sd", "rd", "gt") the memory image.
// The results are read after the thread has finished; a worker is never reused.
class ZelCableThread : public QThread
{
    Q_OBJECT
public:
    enum Status {
        StatusOk = 0,
        StatusCommError = 1,  // write failed, reply missing/short/wrong echo, unknown code
        StatusCode3 = 2,      // data phase answered with code 3
        StatusCode4 = 3,      // answered with code 4
        StatusNoVersion = 4,  // "vs" answered with a code other than 1 or 4
    };

    ZelCableThread(varoTty *ptty, const QString &IrcCmd, qint32 IrcLen, QByteArray *IrcMem,
                   const QString &IrcType, quint32 totalLen, qint32 SRType, qint32 EndAddress,
                   const ZelCableTiming &timing = ZelCableTiming());

    qint32 getStatus() const { return m_status; }
    quint8 getIdVal() const { return quint8(m_xchg[1]); }
    quint16 getChecksum() const { return quint16(quint8(m_xchg[0]) * 256 + quint8(m_xchg[1])); }
    quint16 getParAddr() const { return getChecksum(); }
    quint32 getDataNumb() const;
    QString getTypeStr() const;
    QString getVersion() const { return getTypeStr(); }

protected:
    void run() override;

private:
    qint32 xmitIrcCmd(const char *msgData);
    qint32 xmitIrcData(const char *msgData, int len);
    qint32 readIrcData(char *msgData, int len);
    int receive(char *dest, int len);
    qint32 evaluateCode(quint8 code);
    void putBigEndian(quint32 value);

    varoTty *m_tty;
    QString m_cmd;
    qint32 m_len;
    QByteArray *m_mem;
    QString m_type;
    quint32 m_totalLen;
    qint32 m_srType;
    qint32 m_endAddress;
    ZelCableTiming m_timing;
    char m_xchg[4] = {0, 0, 0, 0};
    qint32 m_status = StatusOk;
};
