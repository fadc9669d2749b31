#pragma once

#include "varotty.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Prompter;
class QThread;

// The window an interactive cable operation shows while it runs: a label, a title and an
// Abort button. A program with windows installs the maker (CableOperation::
// setProgressWindowMaker); without one every label goes to Prompter::progress().
class CableProgressWindow
{
public:
    virtual ~CableProgressWindow() = default;
    virtual void setWindowTitle(const QString &title) = 0;
    virtual void setLabelText(const QString &text) = 0;
    // Closes the window.
    virtual void cancel() = 0;
    virtual bool wasCanceled() const = 0;
};
// Opens the window; onAbort is called when the user presses Abort.
using CableProgressMaker = std::function<std::unique_ptr<CableProgressWindow>(
    const QString &labelText, const QString &windowTitle, std::function<void()> onAbort)>;

// What every cable operation has in common, whichever cable generation runs it: the
// port, the progress window with its Abort button, waiting for one worker at a time,
// the failed flag, the parameter-block bookkeeping of the ZUNMH477 and the success
// messages. A generation adds its worker, its checks and its command sequences.
//
// With an interactive Prompter the installed progress window is shown; otherwise every
// label change goes to Prompter::progress() and nothing waits for a click.
class CableOperation : public QObject
{
    Q_OBJECT
public:
    ~CableOperation() override;

    // The progress window of interactive operations (none: they print as unattended ones).
    static void setProgressWindowMaker(CableProgressMaker maker);

    bool getResult() const { return !m_failed; }
    QString getVersion() const { return m_version; }
    quint16 getChecksum() const { return m_checksum; }

public slots:
    // The Abort button: the running command is finished, then the operation stops.
    void progressCancel();

protected:
    CableOperation(QByteArray &mem, const QString &button, const QString &product, const QString &content,
                   Prompter &prompter);

    // Title of every message box: the generation's name with the cable version.
    virtual QString title() const = 0;
    // Reads one word of the target's OTP through the cable.
    virtual bool readOtpWord(quint32 address, quint16 &value) = 0;

    // Processes pending window events; true (and the failed flag set) once Abort was pressed.
    bool userAbort();
    bool notAborted() { return !userAbort(); }
    // Starts the worker and waits for it while the window stays responsive. True when
    // Abort was pressed meanwhile: the command has still run to its end, the progress
    // window is closed and "Operation aborted" was shown.
    bool waitForWorker(QThread &worker);

    void openProgress(const QString &labelText, const QString &windowTitle);
    void setProgressTitle(const QString &windowTitle);
    void closeProgress();
    bool progressClosed() const;
    bool label(const QString &text);
    // Closes the progress window, shows a critical box and marks the operation failed.
    bool fail(const QString &text);
    bool refuseCommunication();

    quint16 sum8(qsizetype len) const;
    static QString hex(quint32 value, int digits);

public:
    // The chip ID a product type code requires when it contains the fragment.
    struct IdRule
    {
        const char *fragment;
        quint8 id;
    };

protected:
    template <size_t N>
    bool chipIdMatches(quint8 id, const IdRule (&rules)[N]) const
    {
        for (const IdRule &rule : rules) {
            if (m_code.contains(QLatin1String(rule.fragment)) && id != rule.id)
                return false;
        }
        return true;
    }

    // Parameter blocks of the ZUNMH477 OTP, with k the first free position the scan
    // found. Firmware and parameters: the image carries its block count at 0x2FFF and
    // its blocks from 0x3000; they are moved down to the free position. Parameters
    // only: the image is the new blocks. Each checks there is room, else refuses.
    bool placeFirmwareParameters(int k);
    // A ZUNMH477 whose OTP is to be programmed must be blank in its first 4 KB
    // (probed every 128 bytes).
    bool syncEmptOTP();
    // The parameter area holds 128-byte blocks below 0x3F80, filled from the top
    // down: finds the first free position k (1 to 31) into the parameter block count.
    bool syncParaAddr();
    bool countParameters(int k);

    // Closes the progress window and shows the action code's success message, unless
    // the operation failed or the window was closed.
    void showSuccess();

    QByteArray &m_mem;
    Prompter &m_prompter;
    QString m_button;
    QString m_content;
    QString m_code; // the product with its first four characters removed
    varoTty m_tty;

    bool m_failed = false;
    bool m_abort = false;
    QString m_version;
    quint16 m_checksum = 0;
    quint16 m_paraBlocks = 0;
    int m_blocksWritten = 0;

private:
    bool refuseNoRoom();

    std::unique_ptr<CableProgressWindow> m_dialog;
    bool m_progressClosed = false;
};
