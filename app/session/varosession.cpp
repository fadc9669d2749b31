// The session's choices, execute and the hand-over: action code -> image build -> a back
// end or a file.
#include "varosession.h"

#include "actioncodes.h"
#include "checksum.h"
#include "imagebuilder.h"
#include "imageexport.h"
#include "outputlayout.h"
#include "productcatalogue.h"
#include "recordingprompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if defined(QT_WIDGETS_LIB)
#error "this part of the program links QtCore only"
#endif

namespace {

// Case-sensitive, like the test in actioncodes.
bool has(const QString &text, const char *fragment)
{
    return text.contains(QLatin1String(fragment));
}

QString tr(const char *text)
{
    return QCoreApplication::translate("VaroSession", text);
}

// The default FileExport, which writes straight to disk.
class DiskFiles : public FileExport
{
public:
    bool writeFile(const QString &path, const QByteArray &data) override
    {
        return VaroImage::writeFileWhole(path, data);
    }
};

} // namespace

VaroSession::VaroSession(const QString &programFolder)
    : m_silent(std::make_unique<RecordingPrompter>())
    , m_prompter(m_silent.get())
    , m_diskFiles(std::make_unique<DiskFiles>())
    , m_files(m_diskFiles.get())
{
    // Every folder and remembered path starts at the program folder until settings or a project
    // replace it.
    hexDir = binDir = fanBinDir = mcpPath = imageSavePath = imageLoadPath = programFolder;
    // The first product of the list with its family's defaults.
    productIndex = -1;
    selectProduct(0);
}

VaroSession::~VaroSession() = default;

void VaroSession::setPrompter(Prompter *prompter)
{
    // A null argument restores the owned recording prompter, so m_prompter is never null and
    // callers use it without checks.
    m_prompter = prompter ? prompter : m_silent.get();
}

void VaroSession::setFileExport(FileExport *files)
{
    // A null argument restores disk writing, so m_files is never null.
    m_files = files ? files : m_diskFiles.get();
}

// ---- choices ----

QString VaroSession::productText() const
{
    const QStringList products = catalogue::productNames();
    // Returns a null string, not just an empty one, when nothing is selected; selectProduct tests
    // isNull on it.
    return productIndex >= 0 && productIndex < products.size() ? products.at(productIndex) : QString();
}

QString VaroSession::operationText() const
{
    const QList<catalogue::OperationItem> ops = catalogue::operationsFor(productText());
    return operationIndex >= 0 && operationIndex < ops.size() ? QString::fromLatin1(ops.at(operationIndex).text)
                                                              : QString();
}

void VaroSession::selectProduct(int index)
{
    const QString before = productText();
    const int count = int(catalogue::productNames().size());
    // An out-of-range index clears the selection. The product text is then null, the geometry sets
    // nothing and the family test below always resets.
    productIndex = index >= 0 && index < count ? index : -1;
    const QString product = productText();

    // Geometry is applied on every call, even within one family, so the info address follows the
    // product.
    if (const std::optional<QString> info = catalogue::applyGeometry(product, image))
        infoAddressText = *info;

    // A change of family brings the family's operation list, its first operation and its
    // info structure default.
    if (before.isNull() || !catalogue::sameFamily(product, before)) {
        // Example: ZUNMB602 to ZUNMB606 share "ZUNMB6" and keep the operation; ZUNMB602 to
        // ZUNMB206 reset it to 0.
        operationIndex = 0;
        image.imageLoaded = false;
        infoStructure = !has(product, "ZUNMH477");
    }
    applyFixedInputs();
}

void VaroSession::selectOperation(int index)
{
    const QList<catalogue::OperationItem> ops = catalogue::operationsFor(productText());
    operationIndex = index >= 0 && index < ops.size() ? index : -1;
    // A separator moves the selection one step to the next entry, or to no selection when the
    // separator is last; no list has two separators in a row.
    if (has(operationText(), "----"))
        operationIndex = operationIndex + 1 < ops.size() ? operationIndex + 1 : -1;
    applyFixedInputs();
}

// Inputs an operation fixes whatever was chosen; checksum and offline items keep theirs.
void VaroSession::applyFixedInputs()
{
    const QString op = operationText();
    const QString product = productText();
    // "hecksum" matches items spelled with "Checksum" and with "checksum".
    if (has(op, "hecksum") || has(op, "offline"))
        return;
    // Example: ZUNMB933 with "ZelCable: Program OTP with Motor1" forces the info structure on.
    if (has(product, "ZUNMB9") && has(op, "Program OTP"))
        infoStructure = true;
    if (has(product, "ZUNMH477")) {
        protect = false;
        infoStructure = false;
    }
}

void VaroSession::translateProdOp(int oldProdIndex, int oldOpIndex)
{
    const catalogue::Selection s = catalogue::translatedSelection(oldProdIndex, oldOpIndex);
    const qint64 products = catalogue::productNames().size();
    // Out-of-range translated indices clear the selection instead of keeping the previous one.
    selectProduct(s.product >= 0 && s.product < products ? int(s.product) : -1);
    // Without a translated operation, the operation that selectProduct chose stays.
    if (s.operation) {
        const qint64 ops = catalogue::operationsFor(productText()).size();
        selectOperation(*s.operation >= 0 && *s.operation < ops ? int(*s.operation) : -1);
    }
}

BuildChoices VaroSession::buildChoices() const
{
    BuildChoices c;
    c.product = productText();
    c.operation = operationText();
    // The paths go through inputPath, so relative ones are taken from the project folder.
    c.hexPath = inputPath(hexPath);
    c.binPath = inputPath(binPath);
    c.fanBinPath = inputPath(fanBinPath);
    c.infoAddressText = infoAddressText;
    c.infoStructure = infoStructure;
    c.protect = protect;
    c.motor2 = motor2;
    return c;
}

// A relative input path is taken from the loaded project's folder, so a project runs
// the same from any current folder; the choices keep what the user typed.
QString VaroSession::inputPath(const QString &text) const
{
    if (text.isEmpty() || projectDir.isEmpty() || QFileInfo(text).isAbsolute())
        return text;
    return QDir(projectDir).filePath(text);
}

// ---- batch codes ----

void VaroSession::getValidOp(QString arg, QString &button)
{
    // The switch must already have passed isBatchSwitch; the resulting code is written into
    // button.
    button = actioncodes::forBatchSwitch(operationText(), arg);
}

void VaroSession::getDefaultOp(QString &button)
{
    button = actioncodes::batchDefault(operationText());
}

// ---- execute ----

void VaroSession::showMessages(const BuildMessages &messages)
{
    for (const BuildMessage &m : messages)
        m_prompter->critical(m.title, m.text);
}

bool VaroSession::usesFs2(const QString &button) const
{
    const QString op = operationText();
    // Checksums run on the console only when the item is neither a ZelCable item nor a V2 item.
    if (has(op, "checksum") || button == QLatin1String("ck"))
        return !has(op, "ZelCable") && !has(op, "V2 ");
    if (button == QLatin1String("u"))
        return true;
    if (button == QLatin1String("us") || button == QLatin1String("re") || button == QLatin1String("l"))
        return false;
    // Example: "Generate OTP ROM .bin Image" with "x" does not hand over, so it does not use the
    // console.
    return actioncodes::handsOverToBackEnd(button, op) && !has(op, "ZelCable");
}

bool VaroSession::execute(QString button)
{
    // The output check comes before any branch, so a batch run that lacks --output fails without
    // reading or programming a chip.
    const QString op = operationText();
    // A run nobody watches never guesses where to write: it fails before it starts.
    if (!m_prompter->interactive() && m_batchOutput.isEmpty() && actioncodes::writesFile(button, op, m_batchRun))
        return refuseMissingOutput();
    // On a checksum item, every button calculates the checksum.
    if (has(op, "checksum") || button == QLatin1String("ck"))
        return calculateChecksum();
    if (button == QLatin1String("u")) {
        const bool ok = uploadData();
        if (ok) {
            image.imageLoaded = true;
            // imageChanged is an optional callback and is called only when set.
            if (imageChanged)
                imageChanged();
        }
        // Nothing follows the upload in a batch run: what was read is saved, as a
        // cable upload saves it.
        if (ok && m_batchRun)
            return saveImage(image.outMem);
        return ok;
    }
    if (button == QLatin1String("us") || button == QLatin1String("re"))
        return uploadZelCableData(button);
    if (button == QLatin1String("l"))
        return loadImage();
    if (button == QLatin1String("c") || button == QLatin1String("s")) {
        if (!image.imageLoaded) {
            m_prompter->critical(tr("No image"),
                                 tr("There is no uploaded or loaded image to %1. Upload or load an image first.")
                                     .arg(button == QLatin1String("c") ? tr("compare") : tr("save")));
            return false;
        }
        // The uploaded or loaded image goes on as it is.
        image.imageChecksum = VaroImage::imageChecksum(image.outMem, image.chksumType);
        return handOver(button);
    }

    BuildMessages messages;
    const bool built = VaroImage::buildImage(button, buildChoices(), image, messages);
    // The build may report the info box as checked; the session then turns its own flag on and
    // tells any listener.
    if (image.infoBoxChecked && !infoStructure) {
        infoStructure = true;
        if (infoStructureChanged)
            infoStructureChanged();
    }
    // Messages are shown whether or not the build succeeded, so warnings reach the user too.
    showMessages(messages);
    if (!built)
        return false;
    return handOver(button);
}

bool VaroSession::generateOutputMem(const QString &button)
{
    // The build result is not checked and no messages are shown; whatever the build left in the
    // image is handed over.
    VaroImage::generateOutputMem(button, buildChoices(), image);
    return handOver(button);
}

bool VaroSession::handOver(const QString &button)
{
    const QString op = operationText();
    const QString product = productText();
    const quint32 checksum = image.imageChecksum;

    if (actioncodes::handsOverToBackEnd(button, op)) {
        if (has(op, "FS2 JTAG: Program SRAM"))
            return runFs2(FS2MEM_SRAM, button, checksum);
        // ZelCable is tested before "OTP" because cable items such as "ZelCable: Program OTP"
        // contain both.
        if (has(op, "ZelCable"))
            return runCable(has(op, "V2 ") ? CableGeneration::Second : CableGeneration::First, button, checksum);
        if (has(op, "OTP"))
            return runFs2(has(product, "ZUNMH4") ? FS2MEM_TOPT : FS2MEM_OTP, button, checksum);
        return runFs2(FS2MEM_FLASH, button, checksum);
    }

    QString name;
    if (!chooseSaveName(name))
        return false;
    // A cancelled dialog is not a failure.
    if (name.isEmpty())
        return true; // no name chosen: nothing written
    // Remembered so the next save dialog opens there.
    imageSavePath = name;
    return writeOutput(name, VaroImage::exportFor(op, image.outMem));
}

bool VaroSession::calculateChecksum()
{
    // A zeroed buffer of the memory size for the read-back; the checksum argument is 0 because
    // nothing is compared.
    image.outMem = QByteArray(int(image.memSize), '\0');
    const QString op = operationText();
    // "V2 " is tested first because V2 items also contain "ZelCable".
    if (has(op, "V2 "))
        return runCable(CableGeneration::Second, QStringLiteral("ck"), 0);
    if (has(op, "ZelCable"))
        return runCable(CableGeneration::First, QStringLiteral("ck"), 0);
    return runFs2(has(op, "OTP") ? FS2MEM_OTP : FS2MEM_FLASH, QStringLiteral("ck"), 0);
}

bool VaroSession::uploadData()
{
    image.outMem = QByteArray(int(image.memSize), '\0');
    return runFs2(has(operationText(), "OTP") ? FS2MEM_OTP : FS2MEM_FLASH, QStringLiteral("u"), 0);
}

bool VaroSession::uploadZelCableData(const QString &button)
{
    image.outMem = QByteArray(int(image.memSize), '\0');
    quint32 dataNumber = 0;
    const bool second = has(operationText(), "V2 ");
    // Only first-generation runs are given dataNumber; second-generation runs leave it 0.
    const bool read = second ? runCable(CableGeneration::Second, button, 0)
                             : runCable(CableGeneration::First, button, 0, &dataNumber);
    if (!read)
        return false;
    if (!m_batchPorts.isEmpty())
        return true; // every port saved its own

    // Images read from the cable's EEPROM are as long as the data the cable stored.
    QByteArray data = image.outMem;
    // Example: with memory 0x10000 and dataNumber 0x3000, 0x3000 bytes are saved; a larger
    // dataNumber keeps the whole buffer.
    if (has(productText(), "B6"))
        data.truncate(int(qMin<quint32>(dataNumber, quint32(data.size()))));
    return saveImage(data);
}

// Saves an image read from a chip under the name the user gives; no name given in the
// dialog: nothing is written and that is no failure.
bool VaroSession::saveImage(const QByteArray &data)
{
    QString name;
    if (!chooseSaveName(name))
        return false;
    if (name.isEmpty())
        return true;
    imageSavePath = name;
    return writeOutput(name, data);
}

bool VaroSession::loadImage()
{
    BuildMessages messages;
    const bool ok = VaroImage::loadImageFile(imageLoadPath, image, messages);
    showMessages(messages);
    // Listeners are told on success and also whenever the load produced messages.
    if ((!messages.isEmpty() || ok) && imageChanged)
        imageChanged();
    return ok;
}

bool VaroSession::runCable(CableGeneration generation, const QString &button, quint32 checksum,
                           quint32 *dataNumber)
{
    // When the batch names ports, every cable is driven through the gang back end instead.
    if (!m_batchPorts.isEmpty())
        return runGang(generation, button, checksum);
    if (!m_cable) {
        m_prompter->critical(tr("ZelCable"), tr("This program cannot drive a ZelCable."));
        return false;
    }
    const bool first = generation == CableGeneration::First;
    // First-generation cables use comPort and baudRate; second-generation cables use newComPort
    // and newBaudRate.
    return m_cable->runCable(generation, button, image.outMem, first ? comPort : newComPort,
                             first ? baudRate : newBaudRate, productText(), operationText(), checksum, *m_prompter,
                             dataNumber);
}

bool VaroSession::runGang(CableGeneration generation, const QString &button, quint32 checksum)
{
    if (!m_gang) {
        m_prompter->critical(tr("ZelCable"), tr("This program cannot drive several ZelCables at once."));
        return false;
    }
    const QString op = operationText();
    // Ports write read-backs only for codes that write a file in a batch run; an empty output
    // tells the gang back end to write nothing.
    const QString output = actioncodes::writesFile(button, op, true) ? m_batchOutput : QString();
    Prompter &prompter = *m_prompter;
    auto report = [this, &prompter](const QString &line) {
        // Result lines go to the batch report when one is set, and otherwise to the prompter's
        // progress.
        if (m_batchReport)
            m_batchReport(line);
        else
            prompter.progress(line);
    };
    return m_gang->runGang(generation, m_batchPorts, generation == CableGeneration::First ? baudRate : newBaudRate,
                           button, image.outMem, productText(), op, checksum, output, prompter, report);
}

bool VaroSession::runFs2(FS2MEM kind, const QString &button, quint32 checksum)
{
    if (!m_fs2) {
        m_prompter->critical(tr("FS2 JTAG"), tr("This program cannot drive the FS2 console."));
        return false;
    }
    // The checksum width passed is 8 for a nonzero checksum type and 16 for type 0.
    return m_fs2->runFs2(image.outMem, fs2Path, fs2TckRate, kind, button, checksum, image.chksumType != 0 ? 8 : 16,
                         *m_prompter);
}

// The save name of an export or upload: the --output file of a batch run, else the
// dialog (empty when the user cancels). False when nobody can answer the dialog and no
// file is named.
bool VaroSession::chooseSaveName(QString &name)
{
    // A named --output wins even in an interactive session.
    if (!m_batchOutput.isEmpty()) {
        name = m_batchOutput;
        return true;
    }
    if (!m_prompter->interactive())
        return refuseMissingOutput();
    name = m_prompter->saveFileName(tr("Image File Save Location"), imageSavePath, tr("Image File Output (*)"));
    return true;
}

bool VaroSession::refuseMissingOutput()
{
    m_prompter->critical(tr("Image File Save Location"),
                         tr("No output file is named. Give the file to write with --output=FILE."));
    return false;
}

bool VaroSession::writeOutput(const QString &file, const QByteArray &data)
{
    if (!m_files->writeFile(file, data)) {
        m_prompter->critical(tr("File error"), tr("The file %1 could not be written.").arg(file));
        return false;
    }
    // On success a batch run reports the absolute path with native separators and the byte count
    // written.
    if (m_batchReport)
        m_batchReport(tr("Wrote %1 (%2 bytes)").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()))
                          .arg(data.size()));
    return true;
}
