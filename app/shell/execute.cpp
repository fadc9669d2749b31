// The execute pipeline: action code -> image build -> hand-over to a back end or a file.
#include "varoprogrammer2.h"

#include "actioncodes.h"
#include "checksum.h"
#include "fs2propdialog.h"
#include "fs2run.h"
#include "gangrun.h"
#include "imagebuilder.h"
#include "imageexport.h"
#include "jtagtckdialog.h"
#include "newzelcablecomm.h"
#include "outputlayout.h"
#include "prompter.h"
#include "zelcablecomm.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

bool has(const QString &text, const char *fragment)
{
    return text.contains(QLatin1String(fragment));
}

} // namespace

BuildChoices VaroProgrammer2::buildChoices() const
{
    BuildChoices c;
    c.product = productText();
    c.operation = operationText();
    c.hexPath = inputPath(ui.hexLineEdit->text());
    c.binPath = inputPath(ui.binLineEdit->text());
    c.fanBinPath = inputPath(ui.binLineEdit_2->text());
    c.infoAddressText = ui.infoLineEdit->text();
    c.infoStructure = ui.infoCheckBox->isChecked();
    c.protect = ui.otpCheckBox->isChecked();
    c.motor2 = ui.CheckBox->isChecked();
    return c;
}

// A relative input path is taken from the loaded project's folder, so a project runs
// the same from any current folder; the line edits keep what the user typed.
QString VaroProgrammer2::inputPath(const QString &text) const
{
    if (text.isEmpty() || m_projectDir.isEmpty() || QFileInfo(text).isAbsolute())
        return text;
    return QDir(m_projectDir).filePath(text);
}

void VaroProgrammer2::showMessages(const BuildMessages &messages)
{
    for (const BuildMessage &m : messages)
        m_prompter->critical(m.title, m.text);
}

bool VaroProgrammer2::execute(QString button)
{
    const QString op = operationText();
    // A run nobody watches never guesses where to write: it fails before it starts.
    if (!m_prompter->interactive() && m_batchOutput.isEmpty() && actioncodes::writesFile(button, op, m_batchRun))
        return refuseMissingOutput();
    if (has(op, "checksum") || button == QLatin1String("ck"))
        return calculateChecksum();
    if (button == QLatin1String("u")) {
        const bool ok = uploadData();
        if (ok) {
            image.imageLoaded = true;
            refreshOperation();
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
    if (image.infoBoxChecked)
        ui.infoCheckBox->setChecked(true);
    showMessages(messages);
    if (!built)
        return false;
    return handOver(button);
}

bool VaroProgrammer2::generateOutputMem(const QString &button)
{
    VaroImage::generateOutputMem(button, buildChoices(), image);
    return handOver(button);
}

bool VaroProgrammer2::handOver(const QString &button)
{
    const QString op = operationText();
    const QString product = productText();
    const quint32 checksum = image.imageChecksum;

    if (actioncodes::handsOverToBackEnd(button, op)) {
        if (has(op, "FS2 JTAG: Program SRAM"))
            return runFs2Dialog(FS2MEM_SRAM, button, checksum);
        if (has(op, "ZelCable: Program SRAM") || has(op, "ZelCable")) {
            if (has(op, "V2 "))
                return runSecondGenerationCable(button, checksum);
            return runFirstGenerationCable(button, checksum);
        }
        if (has(op, "OTP"))
            return runFs2Dialog(has(product, "ZUNMH4") ? FS2MEM_TOPT : FS2MEM_OTP, button, checksum);
        return runFs2Dialog(FS2MEM_FLASH, button, checksum);
    }

    QString name;
    if (!chooseSaveName(name))
        return false;
    if (name.isEmpty())
        return true; // no name chosen: nothing written
    imageSavePath = name;
    return writeOutput(name, VaroImage::exportFor(op, image.outMem));
}

bool VaroProgrammer2::calculateChecksum()
{
    image.outMem = QByteArray(int(image.memSize), '\0');
    const QString op = operationText();
    if (has(op, "V2 "))
        return runSecondGenerationCable(QStringLiteral("ck"), 0);
    if (has(op, "ZelCable"))
        return runFirstGenerationCable(QStringLiteral("ck"), 0);
    return runFs2Dialog(has(op, "OTP") ? FS2MEM_OTP : FS2MEM_FLASH, QStringLiteral("ck"), 0);
}

bool VaroProgrammer2::uploadData()
{
    image.outMem = QByteArray(int(image.memSize), '\0');
    return runFs2Dialog(has(operationText(), "OTP") ? FS2MEM_OTP : FS2MEM_FLASH, QStringLiteral("u"), 0);
}

bool VaroProgrammer2::uploadZelCableData(const QString &button)
{
    image.outMem = QByteArray(int(image.memSize), '\0');
    quint32 dataNumber = 0;
    const bool read = has(operationText(), "V2 ") ? runSecondGenerationCable(button, 0)
                                                  : runFirstGenerationCable(button, 0, &dataNumber);
    if (!read)
        return false;
    if (!m_batchPorts.isEmpty())
        return true; // every port saved its own

    // Images read from the cable's EEPROM are as long as the data the cable stored.
    QByteArray data = image.outMem;
    if (has(productText(), "B6"))
        data.truncate(int(qMin<quint32>(dataNumber, quint32(data.size()))));
    return saveImage(data);
}

// Saves an image read from a chip under the name the user gives; no name given in the
// dialog: nothing is written and that is no failure.
bool VaroProgrammer2::saveImage(const QByteArray &data)
{
    QString name;
    if (!chooseSaveName(name))
        return false;
    if (name.isEmpty())
        return true;
    imageSavePath = name;
    return writeOutput(name, data);
}

bool VaroProgrammer2::loadImage()
{
    BuildMessages messages;
    const bool ok = VaroImage::loadImageFile(imageLoadPath, image, messages);
    showMessages(messages);
    if (!messages.isEmpty() || ok)
        refreshOperation();
    return ok;
}

bool VaroProgrammer2::runFirstGenerationCable(const QString &button, quint32 checksum, quint32 *dataNumber)
{
    if (!m_batchPorts.isEmpty())
        return runGang(false, button, checksum);
    zelcableComm comm(image.outMem, baudRate, comPort, button, productText(), operationText(), checksum,
                      *m_prompter, this);
    if (dataNumber)
        *dataNumber = comm.getDataNumber();
    return comm.getResult();
}

bool VaroProgrammer2::runSecondGenerationCable(const QString &button, quint32 checksum)
{
    if (!m_batchPorts.isEmpty())
        return runGang(true, button, checksum);
    NewZelcableComm comm(image.outMem, newBaudRate, newComPort, button, productText(), operationText(), checksum,
                         *m_prompter, this);
    return comm.getResult();
}

bool VaroProgrammer2::runGang(bool secondGeneration, const QString &button, quint32 checksum)
{
    gang::Job job;
    job.cable = secondGeneration ? gang::Cable::SecondGeneration : gang::Cable::FirstGeneration;
    job.ports = m_batchPorts;
    job.baudRate = secondGeneration ? newBaudRate : baudRate;
    job.button = button;
    job.product = productText();
    job.operation = operationText();
    job.checksum = checksum;
    job.image = image.outMem;
    if (actioncodes::writesFile(button, job.operation, true))
        job.output = m_batchOutput;
    job.cutToDataNumber = !secondGeneration && has(job.product, "B6");
    const QList<gang::PortResult> results = gang::run(job, *m_prompter);
    for (const QString &line : gang::resultLines(results)) {
        if (m_batchReport)
            m_batchReport(line);
        else
            m_prompter->progress(line);
    }
    return std::all_of(results.begin(), results.end(), [](const gang::PortResult &r) { return r.passed; });
}

bool VaroProgrammer2::runFs2Dialog(int kind, const QString &button, quint32 checksum)
{
    return runFs2(this, *m_prompter, image.outMem, fs2Path, JtagTckDialog::GetFs2TckInt(int(fs2TckRate)),
                  FS2MEM(kind), button, checksum, image.chksumType != 0 ? 8 : 16);
}

// The save name of an export or upload: the --output file of a batch run, else the
// dialog in the window (empty when the user cancels). False when nobody can answer the
// dialog and no file is named.
bool VaroProgrammer2::chooseSaveName(QString &name)
{
    if (!m_batchOutput.isEmpty()) {
        name = m_batchOutput;
        return true;
    }
    if (!m_prompter->interactive())
        return refuseMissingOutput();
    name = m_prompter->saveFileName(tr("Image File Save Location"), imageSavePath, tr("Image File Output (*)"));
    return true;
}

bool VaroProgrammer2::refuseMissingOutput()
{
    m_prompter->critical(tr("Image File Save Location"),
                         tr("No output file is named. Give the file to write with --output=FILE."));
    return false;
}

bool VaroProgrammer2::writeOutput(const QString &file, const QByteArray &data)
{
    if (!VaroImage::writeFileWhole(file, data)) {
        m_prompter->critical(tr("File error"), tr("The file %1 could not be written.").arg(file));
        return false;
    }
    if (m_batchReport)
        m_batchReport(tr("Wrote %1 (%2 bytes)").arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()))
                          .arg(data.size()));
    return true;
}

// ---- FS2 set-up ----

void VaroProgrammer2::setFS2path()
{
    FS2PropDialog dialog(this, *m_prompter);
    dialog.SetFS2path(fs2Path);
    if (dialog.exec() == QDialog::Accepted)
        dialog.GetFS2path(fs2Path);
}

void VaroProgrammer2::setTckProg()
{
    JtagTckDialog dialog(this);
    dialog.SetTckRate(int(fs2TckRate));
    if (dialog.exec() == QDialog::Accepted) {
        int index = 0;
        dialog.GetTckRate(index);
        fs2TckRate = quint32(index);
    }
}
