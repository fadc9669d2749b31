/*
 * Runs one first-generation cable operation to the end inside the constructor: it checks the
 * action code, opens the port through varoTty and shows progress, then run() asks the cable for
 * its version, picks the data length and mode word from the product code and content text, and
 * hands over to one run* sequence per action. Each sequence is a chain of step() calls. Each call
 * builds a ZelCableThread worker in sendIrcMsg, and the worker's results (chip ID, sums, version,
 * stored type) land in members that later steps and checks read. Members such as m_code,
 * m_dataNumber and m_address must be set before the step that sends them.
 */
#include "zelcablecomm.h"

#include "prompter.h"
#include "zelcablethread.h"

#include <algorithm>
#include <iterator>

namespace {

// Largest transfer the cable can hold: anything bigger is a corrupted number.
constexpr quint32 kMaxTransfer = 0x10000;

// Display text for the chip-ID mismatch message: the four known IDs get a part name, and any other
// ID shows only its hex value.
QString chipIdName(quint8 id)
{
    switch (id) {
    case 0x03:
        return QStringLiteral("0x03 (ZUNMH6xx)");
    case 0x6A:
        return QStringLiteral("0x6A (ZUNMH4xx)");
    case 0x72:
        return QStringLiteral("0x72 (ZUNMH2xx)");
    case 0x77:
        return QStringLiteral("0x77 (ZUNMB2xx)");
    default:
        return QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char(' '));
    }
}

// Chip ID each product type code requires, by fragment; codes without one pass.
constexpr CableOperation::IdRule kIdRules[] = {{"B2", 0x77}, {"B9", 0x77}, {"H2", 0x72}, {"H6", 0x03}, {"H4", 0x6A}};

// Fragments compared by syncIrcType between the selected code and the type stored in the cable;
// unlike kIdRules this list has B6 and lacks B9.
constexpr const char *kStoredTypeFragments[] = {"B2", "H2", "H6", "B6", "H4"};

} // namespace

zelcableComm::zelcableComm(QByteArray &outMem, quint32 baudRate, const QString &comPort, const QString &button,
                           const QString &product, const QString &operation, quint32 checksum,
                           Prompter &prompter, QWidget *parent, const ZelCableTiming &timing)
    : CableOperation(outMem, button, product, operation, prompter), m_timing(timing)
{
    // The expected checksum of the caller plays no part here; message boxes and the
    // progress window have no parent window.
    Q_UNUSED(checksum);
    Q_UNUSED(parent);
    // Set before run() so that every transfer of the operation uses the configured waits.
    m_tty.setTimeouts(m_timing.byteWaitMs, m_timing.writeWaitMs);

    // Only the cable's own operations run; any other code would fall through to
    // storing the image in the cable EEPROM, which nobody asked for.
    if (!runsCode(button)) {
        m_prompter.critical(QStringLiteral("ZelCable"),
                            QStringLiteral("The action \"%1\" is not one the ZelCable can run.").arg(button));
        m_failed = true;
        return;
    }

    // Setup has already shown its own message on failure, so only the failed flag is set here.
    if (!m_tty.Setup(comPort, baudRate)) {
        m_failed = true;
        return;
    }
    openProgress(QStringLiteral("Connecting to ZelCable..."), QStringLiteral("ZelCable"));
    // The whole operation runs synchronously; the port is closed afterwards whether run()
    // succeeded or not.
    run();
    m_tty.close();
}

zelcableComm::~zelcableComm() = default;

bool zelcableComm::runsCode(const QString &button)
{
    // Exact, case-sensitive match against the six codes that run() dispatches on, so "PV" is
    // refused.
    static const char *const kCableCodes[] = {"pv", "x", "us", "ck", "re", "se"};
    return std::any_of(std::begin(kCableCodes), std::end(kCableCodes),
                       [&button](const char *code) { return button == QLatin1String(code); });
}

QString zelcableComm::title() const
{
    // m_version holds what the "vs" step stored, or "v0.1" when the cable reported no version.
    return QStringLiteral("ZelCable %1").arg(m_version);
}

double zelcableComm::versionNumber() const
{
    QString text = m_version;
    // Every capital V is removed before parsing, so "V2.45" gives 2.45; text that still does not
    // parse gives 0.0.
    text.remove(QLatin1Char('V'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

// Runs one cable command through a worker and returns 0 when the sequence may go on and 1 when it
// must stop. Failures are reported here through refuseCommunication or fail, so callers only stop.
int zelcableComm::sendIrcMsg(const QString &cmd, qint32 len)
{
    const bool sendsImage = cmd == QLatin1String("sd");
    const bool readsImage = cmd == QLatin1String("rd") || cmd == QLatin1String("gt");
    // Nothing is sent from outside the image; a read-back larger than the image makes
    // the image grow to hold it, up to what a cable can hold.
    if (sendsImage && (len < 0 || len > m_mem.size())) {
        // For example, a send of 0x3000 bytes from a 0x2000-byte image is refused before any
        // worker starts.
        refuseCommunication();
        return 1;
    }
    if (readsImage) {
        // A read is capped at kMaxTransfer (0x10000) bytes.
        if (len < 0 || quint32(len) > kMaxTransfer) {
            refuseCommunication();
            return 1;
        }
        if (len > m_mem.size()) {
            m_mem.resize(len);
            // The image is grown here so the worker writes into a buffer that is already big
            // enough. detach gives this QByteArray its own data if it was shared, so writes
            // through the pointer handed to the worker stay in this image.
            m_mem.detach();
        }
    }

    // The worker receives the port, the image, and the current code, data number, mode word and
    // address, which is why callers set those members before the step.
    std::unique_ptr<ZelCableThread> worker(new ZelCableThread(&m_tty, cmd, len, &m_mem, m_code, m_dataNumber,
                                                              m_modeWord, m_address, m_timing));
    // When waitForWorker returns true, the step ends as failed without the worker's status being
    // read.
    if (waitForWorker(*worker))
        return 1;

    switch (worker->getStatus()) {
    case ZelCableThread::StatusOk:
        if (cmd == QLatin1String("md")) {
            // syncIrcType compares against this stored type.
            m_storedType = worker->getTypeStr();
        } else if (cmd == QLatin1String("id")) {
            // syncProdType checks this chip ID against kIdRules.
            m_chipId = worker->getIdVal();
        } else if (cmd == QLatin1String("vr") || cmd == QLatin1String("su")) {
            // "vr" and "su" both return a cable sum. The flag tells run() that a cable sum exists,
            // so it does not put the image sum in its place.
            m_checksum = worker->getChecksum();
            m_haveCableChecksum = true;
        } else if (cmd == QLatin1String("nm")) {
            // Kept whole: a 64 KB image would read back as 0 bytes if cut to 16 bits.
            m_storedDataNumber = worker->getDataNumb();
        } else if (cmd == QLatin1String("vs")) {
            m_version = worker->getVersion();
        } else if (cmd == QLatin1String("rn")) {
            m_readValue = worker->getParAddr();
        } else if (sendsImage) {
            // Length of the last "sd"; the checks after "su" and "vr" compare against sum8 over
            // this many bytes.
            m_sentLen = len;
        } else if (readsImage) {
            // getDataNumber reports this count.
            m_readCount = quint32(len);
        }
        // The cable's sum of what it received must be the sum of what was sent.
        if (cmd == QLatin1String("su") && m_checksum != sum8(m_sentLen)) {
            // For example, after an "sd" of 0x3000 bytes the "su" result must equal sum8(0x3000),
            // or the sequence stops before anything is programmed.
            refuseCommunication();
            return 1;
        }
        return 0;
    case ZelCableThread::StatusCommError:
        refuseCommunication();
        return 1;
    // The meaning of code 3 depends on the command: a programming data error after "bn", a device
    // sum mismatch after "vr", and the EEPROM check for any other command.
    case ZelCableThread::StatusCode3:
        if (cmd == QLatin1String("bn"))
            fail(QStringLiteral("Programming failed.\nData verification error."));
        else if (cmd == QLatin1String("vr"))
            fail(QStringLiteral("Verification failed.\nExpected checksum (sum of 8-bit values) 0x%1.")
                     .arg(hex(m_checksum, 4)));
        else
            fail(QStringLiteral("F300 EEPROM Verification failed."));
        return 1;
    // Code 4 after "id" is taken as no target answering; after any other command it is taken as a
    // type mismatch.
    case ZelCableThread::StatusCode4:
        if (cmd == QLatin1String("id"))
            fail(QStringLiteral("Product type check failed.\nVerify that target platform is connected and powered on."));
        else
            fail(QStringLiteral("Bad product type.\nChip ID does not match selected product."));
        return 1;
    case ZelCableThread::StatusNoVersion:
        // A cable that gives no version counts as "v0.1", and the sequence goes on.
        m_version = QStringLiteral("v0.1");
        return 0;
    default:
        refuseCommunication();
        return 1;
    }
}

// Sends "st", then reads the chip ID with "id". chipIdMatches judges the ID against kIdRules for
// the current m_code, for example 0x72 for a code containing "H2".
bool zelcableComm::syncProdType()
{
    if (!step("st", 4) || !step("id", 2))
        return false;
    if (!chipIdMatches(m_chipId, kIdRules))
        return fail(QStringLiteral("Bad product type.\nChip ID %1 does not match selected product.")
                        .arg(chipIdName(m_chipId)));
    return true;
}

bool zelcableComm::syncIrcType()
{
    // Reads the stored type with "md". Each fragment found in the selected code must also appear
    // in the stored type, and fragments absent from the code are not checked. For example, code
    // "B2xx" with stored "H2xx" fails on "B2".
    if (!step("lm", 0) || !step("md", 4))
        return false;
    for (const char *fragment : kStoredTypeFragments) {
        const QLatin1String f(fragment);
        if (m_code.contains(f) && !m_storedType.contains(f))
            return fail(QStringLiteral("Bad product type.\nStored product type \"%1\" does not match selected product.")
                            .arg(m_storedType));
    }
    return true;
}

bool zelcableComm::readOtpWord(quint32 address, quint16 &value)
{
    // The address is set before "sa" sends it. value is written only when both steps succeed.
    m_address = qint32(address);
    if (!step("sa", 4) || !step("rn", 2))
        return false;
    value = m_readValue;
    return true;
}

bool zelcableComm::modeStep()
{
    const double v = versionNumber();
    // Cable versions 1.2 to 2.4 inclusive skip "sr"; 2.45, or 0.0 from an unparsable version,
    // sends it.
    if (v >= 1.2 && v <= 2.4)
        return true;
    return step("sr", 4);
}

void zelcableComm::run()
{
    m_modeWord = 0;
    // The tests run in order and the first match wins, so a code containing both "B6" and "H2"
    // takes the image size. The mode word stays 0 except on the H477 and B9 Program OTP paths.
    if (m_code.contains(QLatin1String("B6"))) {
        m_dataNumber = quint32(m_mem.size());
    } else if (m_code.contains(QLatin1String("H477"))) {
        m_dataNumber = m_content.contains(QLatin1String("Upload OTP")) ? 0x4000 : 0x3000;
        m_modeWord = m_content.contains(QLatin1String("ZelCable: Program SRAM")) ? 0xAAAA : 0x5555;
    } else if (m_code.contains(QLatin1String("B9")) && m_content.contains(QLatin1String("Program OTP"))) {
        m_dataNumber = 0x3000;
        m_modeWord = 0x5555;
    } else if (m_code.contains(QLatin1String("H2"))) {
        m_dataNumber = 0x8000;
    } else {
        m_dataNumber = 0x10000;
    }

    // An image too short for what the operation will send is refused before the
    // cable hears anything.
    if (plannedSendLength() > m_mem.size()) {
        // Nothing has been sent to the cable yet, so a short image ends the operation before any
        // exchange.
        refuseCommunication();
        return;
    }

    // The version is needed before anything else, both for the checks below and for modeStep.
    if (sendIrcMsg(QStringLiteral("vs"), 4) != 0)
        return;

    const double v = versionNumber();
    // For example, version 2.3 is refused for a B236 code, while 2.35 passes.
    if (m_code.contains(QLatin1String("B236")) && v < 2.35) {
        closeProgress();
        m_prompter.information(title(), QStringLiteral("Current ZelCable doesn't support this type IC."));
        m_failed = true;
        return;
    }
    // Only versions strictly between 1.2 and 2.45 are refused, so 1.2 and 2.45 themselves pass.
    if ((m_code.contains(QLatin1String("H4")) || m_code.contains(QLatin1String("B9"))) && v > 1.2 && v < 2.45) {
        closeProgress();
        m_prompter.information(title(), QStringLiteral("Current ZelCable doesn't support this ZUNMH477 IC."));
        m_failed = true;
        return;
    }
    setProgressTitle(QStringLiteral("V1 ZelCable %1").arg(m_version));

    bool done;
    if (m_button == QLatin1String("pv"))
        done = runProgramVerify();
    else if (m_button == QLatin1String("x"))
        done = runVerify();
    else if (m_button == QLatin1String("us"))
        done = runUpload();
    else if (m_button == QLatin1String("ck"))
        done = runChecksum();
    else if (m_button == QLatin1String("re"))
        done = runReadOffline();
    else // "se", the only code left
        done = runStoreOffline();
    // Stops when a sequence failed or m_failed was set, so no success is shown after a failed
    // step.
    if (!done || m_failed)
        return;
    // Where the cable gave no sum of its own (the ZUNMB6 road through the EEPROM),
    // the sum of the image sent is shown rather than a meaningless zero.
    if (!m_haveCableChecksum && (m_button == QLatin1String("pv") || m_button == QLatin1String("x")))
        m_checksum = sum8(m_sentLen);
    showSuccess();
}

qint64 zelcableComm::plannedSendLength() const
{
    // Gives the length that run() compares with the image size. Reading actions send nothing, and
    // B6 sends the image size itself, so both give 0.
    const bool sends = m_button != QLatin1String("us") && m_button != QLatin1String("ck") &&
                       m_button != QLatin1String("re");
    if (!sends || m_code.contains(QLatin1String("B6")))
        return 0;
    const bool h477 = m_code.contains(QLatin1String("H477"));
    if (m_button == QLatin1String("pv") && h477) {
        if (m_content.contains(QLatin1String("Program Firmware & Parameters OTP")))
            return 0x3F80; // the parameter blocks are moved within the first 0x3F80 bytes
        // This path sends the whole image, which always fits.
        if (m_content.contains(QLatin1String("Program Parameters OTP")))
            return 0;
        return 0x3000;
    }
    // "se" does not go through selectTarget, so it keeps the m_dataNumber chosen in run().
    if (m_button != QLatin1String("se") && m_code.contains(QLatin1String("B933")) &&
        m_content.contains(QLatin1String("Program OTP")))
        return 0x3FE0;
    return m_dataNumber;
}

// Works under the "H4PR" code. It sends "sn" with 2 and checks that the OTP is blank, finds and
// places the parameter blocks, then sends from address 0 a length that shrinks by 0x80 per block.
bool zelcableComm::runProgramFirmwareParameters()
{
    m_code = QStringLiteral("H4PR");
    if (!syncProdType() || !notAborted() || !step("sr", 4))
        return false;
    m_dataNumber = 2;
    if (!step("sn", 4) || !syncEmptOTP())
        return false;
    label(QStringLiteral("Checking Parameters Address..."));
    if (!syncParaAddr())
        return false;
    const int k = m_paraBlocks;
    if (!placeFirmwareParameters(k))
        return false;

    label(QStringLiteral("Send data Number to ZelCable..."));
    m_address = 0;
    if (!step("sa", 4))
        return false;
    // For example, k=1 gives 0x4000-0x80 = 0x3F80 and k=2 gives 0x3F00.
    m_dataNumber = quint32(0x4000 - k * 0x80);
    if (!step("sn", 4))
        return false;
    return sendAndProgram();
}

bool zelcableComm::runProgramParameters()
{
    m_code = QStringLiteral("H4PR");
    if (!syncProdType() || !notAborted() || !step("sr", 4))
        return false;
    m_dataNumber = 2;
    if (!step("sn", 4))
        return false;
    label(QStringLiteral("Checking Parameters Address..."));
    if (!syncParaAddr())
        return false;
    const int k = m_paraBlocks;
    if (!countParameters(k))
        return false;
    // For example, k=2 with m_blocksWritten=1 gives 0x4000-3*0x80 = 0x3E80.
    m_address = 0x4000 - (k + m_blocksWritten) * 0x80;
    if (!step("sa", 4))
        return false;
    label(QStringLiteral("Send data Number to ZelCable..."));
    // The whole image is sent, which is why plannedSendLength counts 0 for this path.
    m_dataNumber = quint32(m_mem.size());
    if (!step("sn", 4))
        return false;
    return sendAndProgram();
}

// Sends the image to the cable, checks the cable's sum of it, and has the device programmed.
bool zelcableComm::sendAndProgram()
{
    label(QStringLiteral("Sending data to ZelCable..."));
    if (!notAborted() || !step("sd", qint32(m_dataNumber)) || !notAborted() || !step("su", 2))
        return false;
    label(QStringLiteral("Programming device..."));
    // "bn" is sent only after "su" has matched in sendIrcMsg, so a corrupted transfer is not
    // programmed.
    return notAborted() && step("bn", 0);
}

// Tells the cable where the data goes: the two-motor part's OTP on the socket board (under
// the small part's type code, checked blank first when programming), or the product's own mode.
bool zelcableComm::selectTarget(bool checkBlankOtp)
{
    // Any other product goes through syncProdType and modeStep only, and m_dataNumber keeps the
    // value run() chose.
    if (!(m_code.contains(QLatin1String("B933")) && m_content.contains(QLatin1String("Program OTP"))))
        return syncProdType() && modeStep();
    m_code = QStringLiteral("H4PR");
    if (!syncProdType() || !step("sr", 4) || !notAborted())
        return false;
    if (checkBlankOtp) {
        m_dataNumber = 2;
        if (!step("sn", 4) || !syncEmptOTP() || !notAborted())
            return false;
    }
    m_address = 0;
    if (!step("sa", 4))
        return false;
    label(QStringLiteral("Send data Number to ZelCable..."));
    // This is the same 0x3FE0 that plannedSendLength checked against the image.
    m_dataNumber = 0x3FE0;
    return step("sn", 4);
}

bool zelcableComm::runProgramVerify()
{
    const bool h477 = m_code.contains(QLatin1String("H477"));
    if (h477 && m_content.contains(QLatin1String("Program Firmware & Parameters OTP")))
        return runProgramFirmwareParameters();
    if (h477 && m_content.contains(QLatin1String("Program Parameters OTP")))
        return runProgramParameters();

    // label is part of the && chain, so the chain goes on only while it returns true.
    if (m_code.contains(QLatin1String("B6"))) {
        return step("st", 4) && notAborted() && label(QStringLiteral("Send data Number to ZelCable...")) &&
               step("sn", 4) && label(QStringLiteral("Sending data to ZelCable...")) && notAborted() &&
               step("sd", qint32(m_dataNumber)) && notAborted() &&
               label(QStringLiteral("Saving data to EEPROM...")) && step("sv", 0) && notAborted() &&
               step("se", 0) && label(QStringLiteral("Verifing data with F300 EEPROM...")) && notAborted() &&
               step("le", 0);
    }

    if (h477) {
        // The blank check runs under H4PR. The code then returns to H477 and the length to 0x3000,
        // undoing the "sn" length of 2, so selectTarget checks the H477 rules.
        if (m_content.contains(QLatin1String("Program Firmware OTP"))) {
            m_code = QStringLiteral("H4PR");
            if (!syncProdType())
                return false;
            m_dataNumber = 2;
            if (!step("sn", 4) || !syncEmptOTP())
                return false;
        }
        m_code = QStringLiteral("H477");
        m_dataNumber = 0x3000;
    }
    if (!selectTarget(true))
        return false;
    return sendAndProgram();
}

bool zelcableComm::runVerify()
{
    if (m_code.contains(QLatin1String("B6"))) {
        return step("st", 4) && notAborted() && label(QStringLiteral("Send data Number to ZelCable...")) &&
               step("sn", 4) && label(QStringLiteral("Sending data to ZelCable...")) && notAborted() &&
               step("sd", qint32(m_dataNumber)) && label(QStringLiteral("Verifing data with F300 EEPROM...")) &&
               notAborted() && step("sv", 0) && notAborted() && step("le", 0);
    }
    if (!selectTarget(false))
        return false;
    label(QStringLiteral("Sending data to ZelCable for comparison..."));
    if (!notAborted() || !step("sd", qint32(m_dataNumber)) || !step("su", 2))
        return false;
    label(QStringLiteral("Verifying device..."));
    if (!notAborted() || !step("vr", 2))
        return false;
    // The device's sum must be the sum of what it was compared with.
    if (m_checksum != sum8(m_sentLen))
        return refuseCommunication();
    return true;
}

bool zelcableComm::runUpload()
{
    if (m_code.contains(QLatin1String("H4"))) {
        // H4 codes read under H4PR from address 0, and "sn" sends the length run() chose.
        m_code = QStringLiteral("H4PR");
        if (!syncProdType() || !step("sr", 4))
            return false;
        m_address = 0;
        if (!step("sa", 4) || !step("sn", 4))
            return false;
    } else if (!syncProdType() || !modeStep()) {
        return false;
    }
    label(QStringLiteral("Loading data from device to ZelCable SRAM..."));
    if (!notAborted() || !step("lc", 0))
        return false;
    label(QStringLiteral("Verifying SRAM data..."));
    if (!notAborted() || !step("vr", 2))
        return false;
    label(QStringLiteral("Reading data from ZelCable..."));
    if (!notAborted() || !step("rd", qint32(m_dataNumber)))
        return false;
    // What arrived must add up to the sum the cable gave for the device's data.
    if (sum8(m_dataNumber) != m_checksum)
        return refuseCommunication();
    return true;
}

bool zelcableComm::runChecksum()
{
    if (!syncProdType() || !modeStep())
        return false;
    label(QStringLiteral("Reading data from device..."));
    if (!notAborted() || !step("rd", qint32(m_dataNumber)))
        return false;
    // The sum covers the whole image, which can be longer than the m_dataNumber bytes read.
    m_checksum = sum8(m_mem.size());
    return true;
}

bool zelcableComm::runReadOffline()
{
    if (!syncIrcType() || !notAborted() || !modeStep())
        return false;
    if (m_code.contains(QLatin1String("B6"))) {
        label(QStringLiteral("Get data Number From ZelCable..."));
        if (!step("nm", 4))
            return false;
        // Checked before the reported number becomes the "gt" length.
        if (m_storedDataNumber > kMaxTransfer)
            return refuseCommunication();
        m_dataNumber = m_storedDataNumber;
    }
    label(QStringLiteral("Loading data from ZelCable EEPROM to SRAM..."));
    if (!notAborted() || !step("ld", 0))
        return false;
    label(QStringLiteral("Reading data from ZelCable..."));
    return notAborted() && step("gt", qint32(m_dataNumber));
}

bool zelcableComm::runStoreOffline()
{
    // "st" is sent without the chip-ID check; only B6 codes send "sn" before the data.
    if (!step("st", 4) || !notAborted())
        return false;
    if (m_code.contains(QLatin1String("B6"))) {
        label(QStringLiteral("Send data Number to ZelCable..."));
        if (!step("sn", 4))
            return false;
    }
    label(QStringLiteral("Sending data to ZelCable..."));
    if (!notAborted() || !step("sd", qint32(m_dataNumber)) || !step("su", 2))
        return false;
    label(QStringLiteral("Programming ZelCable EEPROM..."));
    return notAborted() && step("sv", 0);
}
