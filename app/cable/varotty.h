#pragma once

#include <QString>
#include <QtGlobal>

class Prompter;

// One serial port of the cable back end, on POSIX termios: 8N1, raw, no flow
// control. Every wait is bounded: a write by the write bound, a received byte by the
// byte wait. Setup reports its failures through the Prompter; transfers only return
// false.
class varoTty
{
public:
    struct SERIAL_PORT_PARMS
    {
        quint32 speed;
        quint32 readInterval;
        quint32 unused[4];
    };
    static const SERIAL_PORT_PARMS serialPortParms[7];

    explicit varoTty(Prompter &prompter);
    ~varoTty();
    varoTty(const varoTty &) = delete;
    varoTty &operator=(const varoTty &) = delete;

    // commPort is a device name ("ttyUSB0", opened as /dev/ttyUSB0), a stable name from
    // /dev/serial/by-id (with or without the folder) or a path.
    bool Setup(const QString &commPort, quint32 Speed);
    bool setBaudRate(quint32 Speed);
    bool FlushComms(bool bXmit, bool bRcv);
    bool putChar(char c);
    bool putData(const char *pData, int len);
    bool getChar(char *pChar);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    // True once the other end hung up or the port reported a read error; every later
    // getChar fails at once. Cleared when the port is closed.
    bool lineLost() const { return m_lineLost; }
    // Speed the line is set to now, as the kernel reports it (0 when closed).
    quint32 lineSpeed() const;
    void setTimeouts(int byteWaitMs, int writeWaitMs);

    static QString devicePath(const QString &commPort);
    // The informative text of "No such port.": the ports this computer has, each with
    // its stable names.
    static QString existingPortsText();

private:
    static const SERIAL_PORT_PARMS *findSpeed(quint32 speed);
    bool configure(const SERIAL_PORT_PARMS &parms, bool modemLinesOn);
    void drainInput();

    Prompter &m_prompter;
    int m_fd = -1;
    int m_byteWaitMs = 2000;
    int m_writeWaitMs = 3000;
    // Bytes already taken from the device but not yet handed out by getChar. A wait
    // that times out consumes nothing, so a late byte goes to the next getChar.
    char m_rx[4096];
    int m_rxPos = 0;
    int m_rxLen = 0;
    bool m_lineLost = false;
};
