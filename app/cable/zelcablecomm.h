#pragma once

#include "cableoperation.h"
#include "zelcabletiming.h"

class QWidget;

// One complete operation on a target through a first-generation cable, run inside
// the constructor: open the port, ask the cable's version, run the command sequence
// of the action code one worker at a time, report the outcome, close the port.
// Afterwards getResult() tells whether it succeeded.
class zelcableComm : public CableOperation
{
    Q_OBJECT
public:
    zelcableComm(QByteArray &outMem, quint32 baudRate, const QString &comPort, const QString &button,
                 const QString &product, const QString &operation, quint32 checksum, Prompter &prompter,
                 QWidget *parent = nullptr, const ZelCableTiming &timing = ZelCableTiming());
    ~zelcableComm() override;

    // True for the codes the cable runs itself: "pv", "x", "us", "ck", "re", "se".
    static bool runsCode(const QString &button);

    // Bytes the last read-back delivered into the image: for an image read from the
    // cable EEPROM of a ZUNMB6 part, the data number the cable reported. An upload
    // saves only this many bytes.
    quint32 getDataNumber() const { return m_readCount; }

protected:
    QString title() const override;
    bool readOtpWord(quint32 address, quint16 &value) override;

private:
    int sendIrcMsg(const QString &cmd, qint32 len);
    bool syncProdType();
    bool syncIrcType();
    bool modeStep();
    bool selectTarget(bool checkBlankOtp);
    bool sendAndProgram();

    void run();
    bool runProgramVerify();
    bool runProgramFirmwareParameters();
    bool runProgramParameters();
    bool runVerify();
    bool runUpload();
    bool runChecksum();
    bool runReadOffline();
    bool runStoreOffline();
    qint64 plannedSendLength() const;

    // Sequence helpers: each returns true when the sequence may go on.
    bool step(const char *cmd, qint32 len) { return sendIrcMsg(QString::fromLatin1(cmd), len) == 0; }

    double versionNumber() const;

    ZelCableTiming m_timing;
    quint32 m_dataNumber = 0;
    qint32 m_modeWord = 0;
    qint32 m_address = 0;
    bool m_haveCableChecksum = false;
    qsizetype m_sentLen = 0;
    quint8 m_chipId = 0;
    quint16 m_readValue = 0;
    quint32 m_storedDataNumber = 0;
    QString m_storedType;
    quint32 m_readCount = 0;
};
