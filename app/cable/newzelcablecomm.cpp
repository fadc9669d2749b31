/*
 * Drives the second-generation cable: the constructor picks one row of a sequence table by action
 * code, part family and operation text, sizes the image, opens the port and runs the whole
 * sequence before it returns. Each cable command runs as a NewZelCableThread worker through
 * waitForWorker, taking m_address, m_dataWord and the 512-byte m_scratch buffer as input and
 * leaving its answers in m_version, m_chipId and m_readValue. The block loops fill m_scratch from
 * m_mem and advance m_address between commands, so every sequence sets m_address, and usually
 * resets m_scratch, before a loop. Failure travels through return values and the shared m_failed
 * flag, which showSuccess reads at the end.
 */
#include "newzelcablecomm.h"

#include "cablepause.h"
#include "prompter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {

enum class Family { Flash, Otp, SmallPart };

// Chip ID each product type code requires, by fragment.
constexpr CableOperation::IdRule kIdRules[] = {{"B2", 0x5A}, {"B9", 0x5A}, {"H2", 0x58}, {"H6", 0x58}, {"H4", 0x6A}};

// 32 sectors of 2048 bytes and 256 blocks of 256 bytes both cover 0x10000 bytes of flash.
constexpr int kFlashSectors = 32;
constexpr int kFlashSectorBytes = 2048;
constexpr int kFlashBlocks = 256;
constexpr int kFirmwareBlocks = 96;  // 0x3000 bytes of ZUNMH477 firmware in 128-byte blocks
constexpr int kSmallPartReads = 64;  // the ZUNMH477 OTP read back in 256-byte blocks

// The first matching fragment decides, in the order tested; a code with none of them has no
// family, and findSequence then finds nothing.
bool familyOf(const QString &code, Family &family)
{
    if (code.contains(QLatin1String("H477")))
        family = Family::SmallPart;
    else if (code.contains(QLatin1String("B2")))
        family = Family::Flash;
    else if (code.contains(QLatin1String("H2")) || code.contains(QLatin1String("H6")))
        family = Family::Otp;
    else
        return false;
    return true;
}

} // namespace

// One row of the sequence table: the action code, the family and the operation text
// fragment it applies to (empty: any), the bytes of image it sends and reads (-1: the
// part's OTP size), and the sequence itself.
struct NewZelcableComm::Sequence
{
    const char *button;
    Family family;
    const char *content;
    qint32 sendBytes;
    qint32 readBytes;
    // Called as (this->*run)() once the cable has answered; run() does not use its return value.
    bool (NewZelcableComm::*run)();
};

namespace {

using C = NewZelcableComm;

} // namespace

const NewZelcableComm::Sequence *NewZelcableComm::findSequence(const QString &button, const QString &code,
                                                              const QString &content)
{
    // Rows are searched in order and the first match wins; an empty content fragment matches any
    // operation text. The small part has no ck row, and its only x row is the firmware verify.
    static const Sequence kSequences[] = {
        {"pv", Family::Flash, "Program flash", 0x10000, 0, &C::programFlash},
        {"pv", Family::Otp, "Program OTP", -1, 0, &C::programOtp},
        {"pv", Family::SmallPart, "Program SRAM", 0x3000, 0, &C::programSram},
        {"pv", Family::SmallPart, "Program Firmware & Parameters OTP", 0x3F80, 0, &C::programFirmwareParameters},
        {"pv", Family::SmallPart, "Program Parameters OTP", 0, 0, &C::programParameters},
        {"pv", Family::SmallPart, "Program Firmware OTP", 0x3000, 0, &C::programFirmware},
        {"x", Family::Flash, "Program flash", 0x10000, 0, &C::verifyFlash},
        {"x", Family::Otp, "Program OTP", -1, 0, &C::verifyOtp},
        {"x", Family::SmallPart, "Program Firmware OTP", 0x3000, 0, &C::verifyFirmware},
        {"us", Family::Flash, "", 0, 0x10000, &C::readFlash},
        {"us", Family::Otp, "", 0, -1, &C::readOtp},
        {"us", Family::SmallPart, "", 0, 0x4000, &C::readSmallPartOtp},
        {"ck", Family::Flash, "", 0, 0x10000, &C::readFlash},
        {"ck", Family::Otp, "", 0, -1, &C::readOtp},
    };
    Family family;
    if (!familyOf(code, family))
        return nullptr;
    for (const Sequence &s : kSequences) {
        if (button == QLatin1String(s.button) && s.family == family && content.contains(QLatin1String(s.content)))
            return &s;
    }
    return nullptr;
}

bool NewZelcableComm::isAvailable(const QString &button, const QString &product, const QString &content)
{
    // Strips the same four characters as m_code does, so the answer matches what the constructor
    // would find.
    return findSequence(button, product.mid(4), content) != nullptr;
}

NewZelcableComm::NewZelcableComm(QByteArray &mem, quint32 baudRate, const QString &commPort,
                                 const QString &button, const QString &product, const QString &content,
                                 quint32 memcheck, Prompter &prompter, QWidget *parent,
                                 const NewZelCableTiming &timing)
    : CableOperation(mem, button, product, content, prompter), m_timing(timing), m_scratch(512, char(0xFF))
{
    // The expected checksum plays no part; message boxes and the progress window have
    // no parent window.
    Q_UNUSED(memcheck);
    Q_UNUSED(parent);
    m_tty.setTimeouts(m_timing.byteWaitMs, m_timing.writeWaitMs);

    // An unknown combination fails before the port is opened.
    const Sequence *sequence = findSequence(button, m_code, content);
    if (!sequence) {
        m_prompter.critical(title(), QStringLiteral("Operation failed.\nThis operation is not available through V2 ZelCable."));
        m_failed = true;
        return;
    }
    // Nothing is sent from outside the image; a read-back makes it large enough.
    const qint32 sendBytes = sequence->sendBytes < 0 ? otpBlocks() * 256 : sequence->sendBytes;
    const qint32 readBytes = sequence->readBytes < 0 ? otpBlocks() * 256 : sequence->readBytes;
    if (m_mem.size() < sendBytes) {
        refuseCommunication();
        return;
    }
    if (m_mem.size() < readBytes) {
        // A read-back image grows to the bytes it will hold, so readBlocks can copy every block
        // in; the new bytes are uninitialised until then.
        m_mem.resize(readBytes);
        m_mem.detach();
    }

    // A port that cannot be set up fails with no message from this constructor.
    if (!m_tty.Setup(commPort, baudRate)) {
        m_failed = true;
        return;
    }
    openProgress(QStringLiteral("Connecting to V2 ZelCable..."), QStringLiteral("V2 ZelCable"));
    run(*sequence);
    // The port is closed whatever the sequence did.
    m_tty.close();
}

NewZelcableComm::~NewZelcableComm() = default;

QString NewZelcableComm::title() const
{
    return QStringLiteral("V2 ZelCable %1").arg(m_version);
}

void NewZelcableComm::run(const Sequence &sequence)
{
    // A cable that has just been plugged in may miss the first frames.
    for (int i = 0; i < 4; ++i) {
        // These four frames ignore every reply; only an abort stops them, and userAbort() has then
        // already set the failed flag.
        sendIrcMsgSPC(QStringLiteral("vs"), 12);
        pause(10);
        if (userAbort()) {
            m_tty.close();
            closeProgress();
            return;
        }
    }
    // A fifth version request must then succeed before any sequence runs.
    if (!step("vs")) {
        m_tty.close();
        closeProgress();
        m_failed = true;
        return;
    }
    setProgressTitle(title());
    if (m_button == QLatin1String("pv"))
        label(QStringLiteral("Check Chip ID..."));
    (this->*sequence.run)();
    showSuccess();
}

// Returns 0 on success and 1 otherwise. Each command runs on a fresh worker over the shared tty
// and scratch buffer, with m_address and m_dataWord as its arguments.
int NewZelcableComm::sendIrcMsg(const QString &cmd, qint32 len)
{
    NewZelCableThread worker(&m_tty, cmd, len, &m_scratch, m_code, 0, m_dataWord, m_address, m_timing);
    if (waitForWorker(worker))
        return 1;
    // For fv and kv a failing reply keeps the worker's read value, from which compareBlocks works
    // out the failing address, and no critical box is shown.
    const bool compare = cmd == QLatin1String("fv") || cmd == QLatin1String("kv");
    switch (worker.getStatus()) {
    case NewZelCableThread::StatusOk:
        // A success stores what the command returns: the version for vs, the chip ID for id, fp
        // and po, the read word for rd, ro and fs.
        if (cmd == QLatin1String("vs"))
            m_version = worker.getVersion();
        else if (cmd == QLatin1String("id") || cmd == QLatin1String("fp") || cmd == QLatin1String("po"))
            m_chipId = worker.getIdVal();
        else if (cmd == QLatin1String("rd") || cmd == QLatin1String("ro") || cmd == QLatin1String("fs"))
            m_readValue = worker.ReadValue();
        return 0;
    case NewZelCableThread::StatusBadChecksum:
        fail(QStringLiteral("Operation failed.\nZelCable Command Process error."));
        return 1;
    case NewZelCableThread::StatusRefused:
        // The comparisons name the failing word; other refusals are reported by the
        // sequence through the failed flag.
        if (compare) {
            closeProgress();
            m_readValue = worker.ReadValue();
        }
        m_failed = true;
        return 1;
    // Any other status is a communication error, except for the two comparisons.
    default:
        if (compare) {
            closeProgress();
            m_readValue = worker.ReadValue();
            m_failed = true;
        } else {
            refuseCommunication();
        }
        return 1;
    }
}

// Returns 1 only when Abort ended the wait; every reply status otherwise gives 0, and values are
// stored only on success, so writeRegister fails only on an abort.
int NewZelcableComm::sendIrcMsgSPC(const QString &cmd, qint32 len)
{
    NewZelCableThread worker(&m_tty, cmd, len, &m_scratch, m_code, 0, m_dataWord, m_address, m_timing);
    if (waitForWorker(worker))
        return 1;
    if (worker.getStatus() == NewZelCableThread::StatusOk) {
        if (cmd == QLatin1String("vs"))
            m_version = worker.getVersion();
        else if (cmd == QLatin1String("rd") || cmd == QLatin1String("wr"))
            m_readValue = worker.ReadValue();
    }
    return 0;
}

void NewZelcableComm::pause(int ms)
{
    const int scaled = m_timing.scaled(ms);
    if (scaled <= 0)
        return;
    // The deadline is taken before the event loop runs, so the time spent in it counts: a scaled
    // 100 ms runs the loop for 99 ms and sleeps the rest, while a scaled 1 ms only sleeps.
    const timespec until = CablePause::after(CablePause::now(), scaled);
    // The window stays responsive (and Abort can be pressed) while the cable works. The
    // event loop's timer may end up to a millisecond late, so it is set one short and
    // the rest is slept.
    if (scaled > 1) {
        QEventLoop loop;
        QTimer::singleShot(scaled - 1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    CablePause::sleepUntil(until);
}

bool NewZelcableComm::syncProdType()
{
    if (!step("id"))
        return false;
    // Every rule whose fragment the code contains must match the ID, and a code with none of them
    // passes; the ID is space-padded, so 0x5 prints as "0x 5".
    if (!chipIdMatches(m_chipId, kIdRules))
        return fail(QStringLiteral("Bad product type.\nChip ID %1 does not match selected product.")
                        .arg(QStringLiteral("0x%1").arg(m_chipId, 2, 16, QLatin1Char(' '))));
    return true;
}

bool NewZelcableComm::readOtpWord(quint32 address, quint16 &value)
{
    // Overwrites m_address, so a caller in the middle of a block sequence must set it again
    // afterwards.
    m_address = address;
    if (!step("ro"))
        return false;
    value = m_readValue;
    return true;
}

bool NewZelcableComm::writeRegister(quint32 reg, quint32 value)
{
    m_address = reg;
    m_dataWord = value;
    return sendIrcMsgSPC(QStringLiteral("wr"), 12) == 0;
}

// Opens the ZUNMH477 for the cable; the full form also hands the chip its trim words
// (0x3FFC and 0x3FFE, the latter split into its low and high byte).
bool NewZelcableComm::registerPrologue(bool full)
{
    // 0x3018 gets 0 twice here; registerEpilogue sets it back to 1.
    if (!writeRegister(0x3018, 0) || !writeRegister(0x3018, 0))
        return false;
    if (!full)
        return true;
    m_address = 0x3FFC;
    if (!step("ro"))
        return false;
    const quint16 a = m_readValue;
    if (!writeRegister(0x4EA8, a))
        return false;
    m_address = 0x3FFE;
    if (!step("ro"))
        return false;
    const quint16 b = m_readValue;
    // b = 0x1234 writes 0x34 to 0x4EAA and 0x12 to 0x4EAC.
    return writeRegister(0x4EAA, b & 0xFF) && writeRegister(0x4EAC, b >> 8);
}

bool NewZelcableComm::registerEpilogue()
{
    for (quint32 reg : {0x3000u, 0x3002u, 0x3004u, 0x3006u}) {
        if (!writeRegister(reg, 0))
            return false;
    }
    return writeRegister(0x3018, 1);
}

bool NewZelcableComm::flashBusyWait(bool afterWrite)
{
    // Up to nine polls about 100 ms apart; the flash is ready when the low four bits of the status
    // are 0.
    for (int poll = 1; poll <= 9; ++poll) {
        pause(100);
        // A failed poll reads nothing, so it does not count as ready.
        if (step("fs") && (m_readValue & 0x0F) == 0)
            return true;
        if (afterWrite)
            pause(10);
        // After an abort or the ninth poll the port is closed; only the timeout sets the failed
        // flag here, with no message, since an abort has already set it.
        if (userAbort()) {
            m_tty.close();
            return false;
        }
    }
    m_tty.close();
    m_failed = true;
    return false;
}

void NewZelcableComm::resetScratch()
{
    m_scratch = QByteArray(512, char(0xFF));
}

NewZelcableComm::Loop NewZelcableComm::blockLoop(const char *cmd, qint32 frameLen, int blocks, int blockLen,
                                                 int addressStep, bool withSum, bool goOnAfterFailure,
                                                 int *failedBlock)
{
    // With withSum the checksum covers every byte sent, padding included, and replaces m_checksum
    // at the end even when the loop stopped early.
    if (withSum)
        m_checksum = 0;
    quint32 sum = 0;
    Loop outcome = Loop::Done;
    for (int block = 0; block < blocks; ++block) {
        if (userAbort()) {
            outcome = Loop::Aborted;
            break;
        }
        const qsizetype offset = qsizetype(block) * blockLen;
        for (int i = 0; i < blockLen; ++i) {
            // Bytes past the end of the image are sent as 0xFF; with 128-byte blocks, block 3
            // starts at offset 384.
            const char byte = offset + i < m_mem.size() ? m_mem.at(offset + i) : char(0xFF);
            m_scratch[i] = byte;
            sum += quint8(byte);
        }
        if (sendIrcMsg(QString::fromLatin1(cmd), frameLen) != 0) {
            if (failedBlock)
                *failedBlock = block;
            // With goOnAfterFailure the later blocks are still sent and the window is closed; the
            // outcome stays Failed unless Abort ends the loop.
            if (!goOnAfterFailure) {
                outcome = Loop::Failed;
                break;
            }
            closeProgress();
            outcome = Loop::Failed;
        }
        // The address moves on after every block, a failed one included; a step of 0 leaves it
        // where the sequence set it.
        m_address += quint32(addressStep);
    }
    if (withSum)
        m_checksum = quint16(sum & 0xFFFF);
    return outcome;
}

bool NewZelcableComm::compareBlocks(const char *cmd, qint32 frameLen, int blocks, int blockLen, int addressStep,
                                    const QString &failText, quint32 addressLimit)
{
    int failedBlock = 0;
    // Both Done and Aborted count as passing here; an abort has already set the failed flag.
    if (blockLoop(cmd, frameLen, blocks, blockLen, addressStep, true, false, &failedBlock) != Loop::Failed)
        return true;
    if (m_abort)
        return false; // reported as "Operation aborted"
    m_failed = true;
    closeProgress();
    QString text = failText;
    if (addressStep == 0) {
        // The worker's read value gives the failing word: block 3 with value 0x10 is 3 * 256 +
        // 0x20 = 0x320, and an address above addressLimit shows as 0. With a nonzero step the text
        // has no place for an address and is shown as given.
        quint32 address = quint32(failedBlock) * 256 + 2 * quint32(m_readValue);
        if (address > addressLimit)
            address = 0;
        text = text.arg(hex(address, 4));
    }
    m_prompter.information(title(), text);
    return false;
}

// Each 12-byte command brings 256 bytes into m_scratch, copied to offset block * 256 of the image,
// which the constructor made large enough. A failed command returns leaveOnFailure: true lets the
// sequence go on, and either way the ck checksum is skipped.
bool NewZelcableComm::readBlocks(const char *cmd, int blocks, int addressStep, bool leaveOnFailure)
{
    for (int block = 0; block < blocks; ++block) {
        if (sendIrcMsg(QString::fromLatin1(cmd), 12) != 0)
            return leaveOnFailure;
        const qsizetype offset = qsizetype(block) * 256;
        std::copy_n(m_scratch.constData(), 256, m_mem.data() + offset);
        // m_readCount counts the bytes filled so far, and the ck checksum covers exactly those.
        m_readCount = quint32(offset + 256);
        m_address += quint32(addressStep);
    }
    if (m_button == QLatin1String("ck"))
        m_checksum = sum8(m_readCount);
    return true;
}

quint32 NewZelcableComm::otpLastAddress() const
{
    // An H2 code has 0x8000 bytes of OTP, 128 blocks; any other code has 0x10000 bytes, 256
    // blocks.
    return m_code.contains(QLatin1String("H2")) ? 0x7FFF : 0xFFFF;
}

int NewZelcableComm::otpBlocks() const
{
    return int((otpLastAddress() + 1) / 256);
}

// ---- ZUNMB2 flash ----

bool NewZelcableComm::programFlash()
{
    if (!step("fp") || !syncProdType() || !notAborted())
        return false;
    label(QStringLiteral("Erase Flash ..."));
    if (!step("fe"))
        return false;
    pause(1000);
    if (!notAborted() || !flashBusyWait(false) || !notAborted() || !step("fr"))
        return false;

    label(QStringLiteral("Send and Program FLASH Data..."));
    m_address = 0;
    resetScratch();
    for (int sector = 0; sector < kFlashSectors; ++sector) {
        const qsizetype base = qsizetype(sector) * kFlashSectorBytes;
        // An erased sector already holds what an all-0xFF image would write.
        const QByteArray data = m_mem.mid(base, kFlashSectorBytes);
        // An all-0xFF sector is skipped without being addressed.
        if (data.count(char(0xFF)) == data.size())
            continue;
        m_address = quint32(base);
        // A failed command leaves the sector loop and goes on to the verify.
        if (!step("fa"))
            break;
        // Each sector goes as eight 256-byte blocks in 266-byte frames; Abort ends the sector's
        // blocks, but fw is still sent.
        for (int block = 0; block < kFlashSectorBytes / 256; ++block) {
            if (userAbort())
                break;
            std::copy_n(data.constData() + block * 256, 256, m_scratch.data());
            if (!step("fd", 266))
                break;
        }
        if (!step("fw"))
            break;
        // A busy wait that times out or is aborted ends the sequence without a verify.
        if (!flashBusyWait(true))
            return false;
    }

    label(QStringLiteral("Verify FLASH Data..."));
    if (!step("fp"))
        return false;
    m_address = 0;
    if (!step("fg"))
        return false;
    // With address step 0 the failing address is worked out from the block number and the read
    // value.
    return compareBlocks("fv", 266, kFlashBlocks, 256, 0,
                         QStringLiteral("Program and verify completed failed at Address : 0x%1.\n"), 0xFFFF);
}

// Verify and read-back start alike: the flash is prepared, the part checked, and the
// flash prepared again and addressed from 0.
bool NewZelcableComm::openFlashForReading(const QString &labelText)
{
    if (!step("fp"))
        return false;
    // Verify and read-back both pause one second after each fp.
    pause(1000);
    if (!syncProdType() || !notAborted())
        return false;
    label(labelText);
    m_address = 0;
    if (!step("fp"))
        return false;
    pause(1000);
    m_address = 0;
    return step("fg");
}

bool NewZelcableComm::verifyFlash()
{
    return openFlashForReading(QStringLiteral("Verify FLASH Data...")) &&
           compareBlocks("fv", 266, kFlashBlocks, 256, 0,
                         QStringLiteral("Verify completed failed at Address : 0x%1.\n"), 0xFFFF);
}

bool NewZelcableComm::readFlash()
{
    if (!openFlashForReading(QStringLiteral("Update FLASH Data through ZelCable V2...")))
        return false;
    resetScratch();
    // Any failed block fails the read, and the ck checksum is then skipped.
    return readBlocks("fi", kFlashBlocks, 0, false);
}

// ---- ZUNMH2 / ZUNMH6 OTP ----

bool NewZelcableComm::programOtp()
{
    if (!syncProdType() || !notAborted())
        return false;
    label(QStringLiteral("Checking Empty OTP.."));
    // The empty check reads at the last OTP address and needs all 256 returned bytes to be 0xFF.
    m_address = otpLastAddress();
    resetScratch();
    if (!step("kp") || !step("kr"))
        return false;
    if (m_scratch.left(256).count(char(0xFF)) != 256) {
        fail(QStringLiteral("Sorry, OTP had been programmed."));
        // The port is closed after the failure box.
        m_tty.close();
        return false;
    }
    label(QStringLiteral("Send and Program OTP to ZelCable V2..."));
    if (!step("kw"))
        return false;
    // The programming loop's outcome is not checked, and it goes on past failed blocks; the verify
    // that follows is what finds them.
    blockLoop("ks", 266, otpBlocks(), 256, 0, false, true);
    m_address = otpLastAddress();
    if (!step("kp"))
        return false;
    label(QStringLiteral("Verify OTP through ZelCable V2..."));
    // With an H2 code the limit is 0x8000, one above its last address.
    return compareBlocks("kv", 266, otpBlocks(), 256, 0,
                         QStringLiteral("Verify completed failed at Address : 0x%1.\n"),
                         m_code.contains(QLatin1String("H2")) ? 0x8000 : 0xFFFF);
}

bool NewZelcableComm::verifyOtp()
{
    if (!syncProdType() || !notAborted())
        return false;
    label(QStringLiteral("Verify OTP Data..."));
    m_address = otpLastAddress();
    if (!step("kp"))
        return false;
    resetScratch();
    return compareBlocks("kv", 266, otpBlocks(), 256, 0,
                         QStringLiteral("Verify completed failed at Address : 0x%1.\n"),
                         m_code.contains(QLatin1String("H2")) ? 0x8000 : 0xFFFF);
}

bool NewZelcableComm::readOtp()
{
    if (!syncProdType() || !notAborted())
        return false;
    label(QStringLiteral("Update OTP Data through ZelCable V2..."));
    m_address = otpLastAddress();
    if (!step("kp"))
        return false;
    resetScratch();
    // The OTP is read in its 256-byte blocks with address step 0.
    return readBlocks("kr", otpBlocks(), 0, false);
}

// ---- ZUNMH477 ----

// The start of every ZUNMH477 sequence.
bool NewZelcableComm::openSmallPart(bool fullPrologue)
{
    if (!syncProdType())
        return false;
    m_address = 0;
    // The full prologue also copies the trim words; verify and read-back use the short one.
    return notAborted() && registerPrologue(fullPrologue);
}

// The firmware goes through the chip's SRAM first. OTP is programmed once only: a
// connection that failed this check is not trusted with it.
bool NewZelcableComm::checkConnection()
{
    label(QStringLiteral("Checking connection through Program/Verify SRAM to ZelCable..."));
    m_address = 0;
    resetScratch();
    // Sends the first 96 blocks of 128 bytes, 0x3000 bytes, to SRAM; an abort does not count as a
    // failed check here.
    return blockLoop("sd", 138, kFirmwareBlocks, 128, 128, false) != Loop::Failed;
}

// Programs the first `blocks` 128-byte blocks of the image into OTP from `start`,
// compares them, and closes the chip again.
bool NewZelcableComm::programOtpBlocks(quint32 start, int blocks, bool abortCheckAfterEnd)
{
    label(QStringLiteral("Send and Program OTP to ZelCable V2..."));
    m_address = start;
    m_dataWord = 0x6A;
    if (!step("po"))
        return false;
    resetScratch();
    // Neither the programming loop's outcome nor the eo reply is checked; the verify after them is
    // what finds a bad block.
    blockLoop("so", 138, blocks, 128, 128, true);
    sendIrcMsgSPC(QStringLiteral("eo"), 12);
    if (abortCheckAfterEnd && !notAborted())
        return false;
    label(QStringLiteral("Verify OTP through ZelCable V2..."));
    m_address = start;
    // compareBlocks overwrites m_checksum with the verify sum, so the programmed sum is put back
    // for the success message. Its result is not used either, a failure showing through the failed
    // flag, and the epilogue runs in every case that gets this far.
    const quint16 sum = m_checksum; // the sum of what was programmed
    compareBlocks("sv", 138, blocks, 128, 128, QStringLiteral("Program and verify completed failed.\n"), 0);
    m_checksum = sum;
    return registerEpilogue();
}

bool NewZelcableComm::programSram()
{
    if (!openSmallPart(true))
        return false;
    label(QStringLiteral("Send and Program/Verify SRAM to ZelCable..."));
    m_address = 0;
    resetScratch();
    // The loop's outcome is ignored; the checksum shown is the sum of the 0x3000 bytes sent.
    blockLoop("sd", 138, kFirmwareBlocks, 128, 128, true);
    return registerEpilogue();
}

bool NewZelcableComm::programFirmwareParameters()
{
    if (!openSmallPart(true) || !checkConnection())
        return false;
    label(QStringLiteral("Checking Empty OTP..."));
    if (!syncEmptOTP())
        return false;
    label(QStringLiteral("Checking Parameters Address..."));
    if (!syncParaAddr())
        return false;
    const int k = m_paraBlocks;
    // After the move the image is programmed from 0 up to 0x4000 - k * 0x80: k = 3 gives 125
    // blocks, 0x3E80 bytes.
    return placeFirmwareParameters(k) && programOtpBlocks(0, 128 - k, true);
}

bool NewZelcableComm::programParameters()
{
    if (!openSmallPart(true))
        return false;
    label(QStringLiteral("Checking Parameters Address..."));
    if (!syncParaAddr())
        return false;
    const int k = m_paraBlocks;
    if (!countParameters(k))
        return false;
    const int n = m_blocksWritten;
    // The n new blocks fill positions k to k + n - 1, the lowest at 0x4000 - (k + n) * 0x80: k = 3
    // and n = 2 start at 0x3D80.
    return programOtpBlocks(quint32(0x4000 - (k + n) * 0x80), n, true);
}

bool NewZelcableComm::programFirmware()
{
    if (!openSmallPart(true) || !checkConnection())
        return false;
    label(QStringLiteral("Checking Empty OTP..."));
    // Firmware alone is the first 96 blocks, programmed from 0, with no abort check after the end
    // command.
    return syncEmptOTP() && programOtpBlocks(0, kFirmwareBlocks, false);
}

bool NewZelcableComm::verifyFirmware()
{
    if (!openSmallPart(false))
        return false;
    label(QStringLiteral("Verify OTP through ZelCable V2..."));
    m_address = 0;
    resetScratch();
    // The verify result is not read; the epilogue runs either way.
    compareBlocks("sv", 138, kFirmwareBlocks, 128, 128, QStringLiteral("Verify completed and failed.\n"), 0);
    return registerEpilogue();
}

bool NewZelcableComm::readSmallPartOtp()
{
    if (!openSmallPart(false))
        return false;
    label(QStringLiteral("Update OTP Data through ZelCable V2..."));
    m_address = 0;
    resetScratch();
    // leaveOnFailure is true, so a failed read still ends with the epilogue; the address steps 256
    // per block over 0x4000 bytes.
    readBlocks("rn", kSmallPartReads, 256, true);
    return registerEpilogue();
}
