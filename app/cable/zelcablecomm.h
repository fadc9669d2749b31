#pragma once

#include "varotty.h"
#include "zelcabletiming.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class Prompter;
class QProgressDialog;
class QWidget;

// One complete operation on a target through a first-generation cable, run inside
// the constructor: open the port, ask the cable's version, run the command sequence
// of the action code one worker at a time, report the outcome, close the port.
// Afterwards getResult() tells whether it succeeded.
//
// With an interactive Prompter a modal progress dialog with an Abort button is shown;
// otherwise every label change goes to Prompter::progress() and nothing waits for a
// click.
class zelcableComm : public QObject
{
    Q_OBJECT
public:
    zelcableComm(QByteArray &outMem, quint32 baudRate, const QString &comPort, const QString &button,
                 const QString &product, const QString &operation, quint32 checksum, Prompter &prompter,
                 QWidget *parent = nullptr, const ZelCableTiming &timing = ZelCableTiming());
    ~zelcableComm() override;

    bool getResult() const { return !m_failed; }
    // Bytes the last read-back delivered into the image: for an image read from the
    // cable EEPROM of a ZUNMB6 part, the data number the cable reported. An upload
    // saves only this many bytes.
    quint32 getDataNumber() const { return m_readCount; }
    QString getVersion() const { return m_version; }
    quint16 getChecksum() const { return m_checksum; }

public slots:
    void progressCancel();

private:
    bool userAbort();
    int sendIrcMsg(const QString &cmd, qint32 len);
    bool syncProdType();
    bool syncIrcType();
    bool syncEmptOTP();
    bool syncParaAddr();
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
    void showSuccess();
    qint64 plannedSendLength() const;

    // Sequence helpers: each returns true when the sequence may go on.
    bool step(const char *cmd, qint32 len) { return sendIrcMsg(QString::fromLatin1(cmd), len) == 0; }
    bool notAborted() { return !userAbort(); }
    bool label(const QString &text);
    bool refuseCommunication();
    bool fail(const QString &text);

    void openProgress();
    void closeProgress();
    bool progressClosed() const;
    QString title() const;
    double versionNumber() const;
    quint16 sum8(qsizetype len) const;

    QByteArray &m_mem;
    Prompter &m_prompter;
    ZelCableTiming m_timing;
    QString m_button;
    QString m_content;
    QString m_code;
    varoTty m_tty;
    std::unique_ptr<QProgressDialog> m_dialog;
    bool m_progressClosed = false;

    bool m_failed = false;
    bool m_abort = false;
    quint32 m_dataNumber = 0;
    qint32 m_modeWord = 0;
    qint32 m_address = 0;
    quint16 m_checksum = 0;
    bool m_haveCableChecksum = false;
    qsizetype m_sentLen = 0;
    quint8 m_chipId = 0;
    quint16 m_readValue = 0;
    quint32 m_storedDataNumber = 0;
    QString m_storedType;
    QString m_version;
    quint16 m_paraBlocks = 0;
    int m_blocksWritten = 0;
    quint32 m_readCount = 0;
};
