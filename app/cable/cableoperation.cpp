/*
 * Gathers what every cable operation shares: progress output through an installed window or
 * Prompter::progress(), the Abort button and Ctrl-C, running one worker thread at a time while
 * events keep flowing, failure reporting, the OTP parameter-block bookkeeping and the closing
 * success message. A subclass opens the progress first, runs each command through waitForWorker,
 * checks userAbort between steps and ends with showSuccess; fail() and closeProgress() may end the
 * window earlier. The flags m_failed, m_abort and m_progressClosed are only ever set here, never
 * cleared, so once an operation has failed, been aborted or closed its window it stays that way.
 */
#include "cableoperation.h"

#include "interruption.h"
#include "prompter.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// One maker for the whole process, shared by every operation; while it is empty, openProgress
// falls back to Prompter::progress().
CableProgressMaker &progressMaker()
{
    static CableProgressMaker maker;
    return maker;
}

} // namespace

void CableOperation::setProgressWindowMaker(CableProgressMaker maker)
{
    // Replaces the maker for operations that open their progress later; a window already made
    // keeps running.
    progressMaker() = std::move(maker);
}

// m_code drops the first four characters of the product: a product of eight characters keeps its
// last four, and one of four or fewer gives an empty code.
CableOperation::CableOperation(QByteArray &mem, const QString &button, const QString &product,
                               const QString &content, Prompter &prompter)
    : m_mem(mem), m_prompter(prompter), m_button(button), m_content(content), m_code(product.mid(4)),
      m_tty(prompter)
{
    // m_mem refers to the caller's array; detaching gives it a buffer of its own, so the workers'
    // writes do not reach other QByteArrays that shared its data.
    m_mem.detach(); // workers write into it from their own thread
    // Ctrl-C in a batch run is the Abort button.
    connect(&Interruption::instance(), &Interruption::requested, this, &CableOperation::progressCancel);
}

CableOperation::~CableOperation() = default;

void CableOperation::openProgress(const QString &labelText, const QString &windowTitle)
{
    // Without an interactive prompter or an installed maker m_dialog stays null, and every later
    // label, title and close call then goes through the prompter or does nothing.
    if (!m_prompter.interactive() || !progressMaker()) {
        m_prompter.progress(labelText);
        return;
    }
    // The abort callback captures this, so the window must not outlive the operation; it is held
    // in m_dialog and destroyed with it.
    m_dialog = progressMaker()(labelText, windowTitle, [this] { progressCancel(); });
}

void CableOperation::setProgressTitle(const QString &windowTitle)
{
    if (m_dialog)
        m_dialog->setWindowTitle(windowTitle);
}

void CableOperation::closeProgress()
{
    // The flag is set even without a window, so progressClosed() reports the close in unattended
    // runs as well.
    m_progressClosed = true;
    if (m_dialog)
        m_dialog->cancel();
}

bool CableOperation::progressClosed() const
{
    return m_progressClosed || (m_dialog && m_dialog->wasCanceled());
}

bool CableOperation::label(const QString &text)
{
    if (m_dialog)
        m_dialog->setLabelText(text);
    else
        m_prompter.progress(text);
    // Always true, so it can sit inside a chain of && conditions.
    return true;
}

void CableOperation::progressCancel()
{
    // Only raises the flag; the command in progress is not stopped, and userAbort() turns the flag
    // into a failure at its next check.
    label(QStringLiteral("Aborting operation..."));
    m_abort = true;
}

bool CableOperation::userAbort()
{
    // Events are processed first so that a pending Abort click or a queued Interruption signal
    // reaches progressCancel before the flags are read.
    QCoreApplication::processEvents();
    if (m_abort || Interruption::instance().isRequested()) {
        m_failed = true;
        return true;
    }
    return false;
}

bool CableOperation::waitForWorker(QThread &worker)
{
    // The finished signal, queued to this thread, wakes the wait below.
    connect(&worker, &QThread::finished, this, [] {}, Qt::QueuedConnection);
    worker.start();
    bool aborted = false;
    while (!worker.isFinished()) {
        // Abort is checked only until it is first seen; after that the loop just waits for the
        // worker to end.
        if (!aborted && userAbort())
            aborted = true; // the running command is not interrupted
        // The second check skips the blocking wait when the worker ended during userAbort();
        // otherwise the queued finished signal wakes it.
        if (!worker.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Joins the thread, so its run() has fully returned before the caller reads its status or
    // destroys it.
    worker.wait();
    if (aborted) {
        closeProgress();
        m_prompter.information(title(), QStringLiteral("Operation aborted"));
    }
    return aborted;
}

bool CableOperation::fail(const QString &text)
{
    // The window is closed before the critical box is shown; returning false lets callers write
    // return fail(...).
    closeProgress();
    m_prompter.critical(title(), text);
    m_failed = true;
    return false;
}

bool CableOperation::refuseCommunication()
{
    return fail(QStringLiteral("Operation failed.\nZelCable communication error."));
}

QString CableOperation::hex(quint32 value, int digits)
{
    // Upper-case, zero-padded hexadecimal: hex(0x1a, 4) gives "001A"; a value wider than digits is
    // not cut.
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

quint16 CableOperation::sum8(qsizetype len) const
{
    // Sums the first len bytes as unsigned values, clamped to the image size, and keeps the low 16
    // bits: bytes FF FF 02 give 0x1FE + 2 = 0x0200.
    quint32 sum = 0;
    const qsizetype n = qMin(len, m_mem.size());
    const char *p = m_mem.constData();
    for (qsizetype i = 0; i < n; ++i)
        sum += quint8(p[i]);
    return quint16(sum & 0xFFFF);
}

bool CableOperation::syncEmptOTP()
{
    // Probes 32 words, at 0x0000, 0x0080 up to 0x0F80; a failed read returns false as it is, and a
    // programmed word fails the operation.
    for (quint32 addr = 0; addr < 0x1000; addr += 0x80) {
        quint16 value = 0;
        if (!readOtpWord(addr, value))
            return false;
        if (value != 0xFFFF)
            return fail(QStringLiteral("Sorry, OTP had been programmed."));
    }
    return true;
}

bool CableOperation::syncParaAddr()
{
    // Position k lies at 0x3F80 - k * 0x80, so k = 1 is 0x3F00 and k = 31 is 0x3000; the first
    // position whose word reads 0xFFFF becomes m_paraBlocks.
    for (int k = 1; k <= 31; ++k) {
        quint16 value = 0;
        if (!readOtpWord(quint32(0x3F80 - k * 0x80), value))
            return false;
        if (value == 0xFFFF) {
            m_paraBlocks = quint16(k);
            return true;
        }
    }
    return fail(QStringLiteral("Sorry, Motor parametars Space is Full."));
}

bool CableOperation::refuseNoRoom()
{
    return fail(QStringLiteral("Sorry, Motor Parametars Space is Not Enough."));
}

bool CableOperation::placeFirmwareParameters(int k)
{
    // The blocks are moved inside the image, which must reach the parameter area.
    if (m_mem.size() < 0x3F80)
        return refuseCommunication();
    // The count is a signed byte, so 0xFF reads as -1. Room needs 32 - k >= n: with k = 5, n = 27
    // fits and n = 28 is refused.
    const int n = qint8(m_mem.at(0x2FFF));
    if (32 - k < n)
        return refuseNoRoom();
    char *p = m_mem.data();
    // The count byte is replaced with 0xFF in the image once it has been read.
    p[0x2FFF] = char(0xFF);
    // Each byte comes from k - 1 blocks higher and the copy runs upwards, so no source is
    // overwritten before it is read. The last source is 0x3F7F for any k, which is why the image
    // must reach 0x3F80; with k = 1 nothing moves.
    for (int a = 0x3000; a <= 0x4000 - k * 0x80 - 1; ++a)
        p[a] = p[a + (k - 1) * 0x80];
    // Blocks in use afterwards: the k - 1 already taken plus the n new ones, so k = 5 and n = 3
    // give 7.
    m_paraBlocks = quint16(k + n - 1);
    m_blocksWritten = n;
    return true;
}

bool CableOperation::countParameters(int k)
{
    // Only whole 128-byte blocks count: an image of 300 bytes is two blocks, and its last 44 bytes
    // are left out.
    const int n = int(m_mem.size() / 128);
    if (32 - k < n)
        return refuseNoRoom();
    m_paraBlocks = quint16(k + n - 1);
    m_blocksWritten = n;
    return true;
}

void CableOperation::showSuccess()
{
    // Both a failure and a closed window suppress the message; the window is then left as it is.
    if (m_failed || progressClosed())
        return;
    QString text;
    // The parameters case must be tested before the plain pv case, which would otherwise take it.
    // Blocks left is 31 minus the blocks in use, so 7 in use shows 0x07 used and 0x18 left.
    if (m_button == QLatin1String("x")) {
        text = QStringLiteral("Verify completed successfully.\nChecksum (sum of 8-bit values): 0x%1")
                   .arg(hex(m_checksum, 4));
    } else if (m_button == QLatin1String("pv") && m_content.contains(QLatin1String("Parameters"))) {
        text = QStringLiteral("Program and verify completed successfully.\n0x%1 Blocks had been programed this "
                              "time.\n0x%2 Blocks are totally used. 0x%3 Blocks left!")
                   .arg(hex(quint32(m_blocksWritten) & 0xFF, 2), hex(m_paraBlocks & 0xFF, 2),
                        hex(quint32(31 - m_paraBlocks) & 0xFF, 2));
    } else if (m_button == QLatin1String("pv")) {
        text = QStringLiteral("Program and verify completed successfully.\nChecksum (sum of 8-bit values): 0x%1")
                   .arg(hex(m_checksum, 4));
    } else if (m_button == QLatin1String("se")) {
        text = QStringLiteral("ZelCable EEPROM programmed successfully.\nChecksum (sum of 8-bit values): 0x%1")
                   .arg(hex(m_checksum, 4));
    } else if (m_button == QLatin1String("ck")) {
        text = QStringLiteral("Device Checksum (sum of 8-bit values): 0x%1").arg(hex(m_checksum, 4));
    }
    // Any other action code gets no message, but the window is still closed.
    closeProgress();
    if (!text.isEmpty())
        m_prompter.information(title(), text);
}
