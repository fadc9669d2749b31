#pragma once

#include "cableoperation.h"
#include "newzelcablethread.h"

class QWidget;

// One complete operation on a target through a second-generation cable, run inside
// the constructor: open the port, probe for the cable, ask its version, run the
// frame sequence of the action code and product one worker at a time, report the
// outcome, close the port. Afterwards getResult() tells whether it succeeded.
//
// Action codes "pv", "x", "us" and "ck" on ZUNMB2 flash parts, ZUNMH2/ZUNMH6 OTP parts
// and the ZUNMH477. A combination without a sequence sends nothing and fails.
class NewZelcableComm : public CableOperation
{
    Q_OBJECT
public:
    NewZelcableComm(QByteArray &mem, quint32 baudRate, const QString &commPort, const QString &button,
                    const QString &product, const QString &content, quint32 memcheck, Prompter &prompter,
                    QWidget *parent = nullptr, const NewZelCableTiming &timing = NewZelCableTiming());
    ~NewZelcableComm() override;

    // Whether the second-generation cable has a sequence for this action code on this
    // product and operation.
    static bool isAvailable(const QString &button, const QString &product, const QString &content);

    // Bytes a read-back ("us", "ck") delivered into the image.
    quint32 getDataNumber() const { return m_readCount; }

protected:
    QString title() const override;
    bool readOtpWord(quint32 address, quint16 &value) override;

private:
    struct Sequence;
    enum class Loop { Done, Aborted, Failed };

    static const Sequence *findSequence(const QString &button, const QString &code, const QString &content);

    void run(const Sequence &sequence);
    int sendIrcMsg(const QString &cmd, qint32 len);
    int sendIrcMsgSPC(const QString &cmd, qint32 len);
    bool step(const char *cmd, qint32 len = 12) { return sendIrcMsg(QString::fromLatin1(cmd), len) == 0; }
    bool syncProdType();
    bool writeRegister(quint32 reg, quint32 value);
    bool registerPrologue(bool full);
    bool registerEpilogue();
    bool flashBusyWait(bool afterWrite);
    void pause(int ms);

    // Blocks pass through the scratch block, image offset 0 upward. with sum: the
    // checksum becomes the sum of the bytes sent. The address advances by addressStep
    // after each block; failedBlock receives the block a failure stopped at.
    void resetScratch();
    Loop blockLoop(const char *cmd, qint32 frameLen, int blocks, int blockLen, int addressStep, bool withSum,
                   bool goOnAfterFailure = false, int *failedBlock = nullptr);
    // Compares the image with the chip; a mismatch of "fv"/"kv" names its address
    // (0 when beyond addressLimit), one of "sv" only that it failed.
    bool compareBlocks(const char *cmd, qint32 frameLen, int blocks, int blockLen, int addressStep,
                       const QString &failText, quint32 addressLimit);
    bool readBlocks(const char *cmd, int blocks, int addressStep, bool leaveOnFailure);

    quint32 otpLastAddress() const;
    int otpBlocks() const;

    bool openSmallPart(bool fullPrologue);
    bool checkConnection();
    bool programOtpBlocks(quint32 start, int blocks, bool abortCheckAfterEnd);

    bool openFlashForReading(const QString &labelText);
    bool programFlash();
    bool verifyFlash();
    bool readFlash();
    bool programOtp();
    bool verifyOtp();
    bool readOtp();
    bool programSram();
    bool programFirmwareParameters();
    bool programParameters();
    bool programFirmware();
    bool verifyFirmware();
    bool readSmallPartOtp();

    NewZelCableTiming m_timing;
    QByteArray m_scratch;
    quint32 m_address = 0;
    quint32 m_dataWord = 0;
    quint16 m_readValue = 0;
    quint8 m_chipId = 0;
    quint32 m_readCount = 0;
};
