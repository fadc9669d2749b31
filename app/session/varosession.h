#pragma once

#include "imagestate.h"
#include "sessionbackends.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Prompter;

// One programming session without a window: the user's choices, the images built from
// them, the back-end settings, the settings store and project files, and execute with
// its hand-over to a cable, the JTAG console or a file. Everything it has to say goes
// through its Prompter; a window shows a session and fills it from its widgets.
class VaroSession
{
public:
    // Folders start at programFolder (the program's own folder in the window).
    explicit VaroSession(const QString &programFolder = QString());
    ~VaroSession();

    VaroSession(const VaroSession &) = delete;
    VaroSession &operator=(const VaroSession &) = delete;

    // Messages and file dialogs go here; without one nothing is shown and every
    // question gets its default answer.
    void setPrompter(Prompter *prompter);
    Prompter &prompter() const { return *m_prompter; }

    // Back ends; a session without a cable or console back end refuses those operations.
    // Files are written whole to disk unless another export is set.
    void setCableBackEnd(CableBackEnd *cable) { m_cable = cable; }
    void setFs2BackEnd(Fs2BackEnd *fs2) { m_fs2 = fs2; }
    void setGangBackEnd(GangBackEnd *gang) { m_gang = gang; }
    void setFileExport(FileExport *files);
    CableBackEnd *cableBackEnd() const { return m_cable; }

    // Batch runs name their export file in advance (--output=FILE).
    void setBatchOutput(const QString &file) { m_batchOutput = file; }
    // Batch runs name every file they write, with its size, through this.
    void setBatchReport(std::function<void(const QString &)> report) { m_batchReport = std::move(report); }
    // In a batch run an FS2 upload ("u") goes on to save what it read.
    void setBatchRun(bool batch) { m_batchRun = batch; }
    // A gang run: cable operations run on every one of these ports at once.
    void setBatchPorts(const QStringList &ports) { m_batchPorts = ports; }
    bool batchRun() const { return m_batchRun; }

    // Called when what outMem holds changed its kind (an upload or a load), and when a
    // build turned the info structure on; a window refreshes what it shows.
    std::function<void()> imageChanged;
    std::function<void()> infoStructureChanged;

    // ---- the user's choices ----
    // Index into the product list and into the product's operation list (-1: none).
    int productIndex = 0;
    int operationIndex = 0;
    QString hexPath;      // as typed; relative paths are taken from projectDir
    QString binPath;
    QString fanBinPath;
    QString infoAddressText = QStringLiteral("0x5FA0");
    bool infoStructure = true; // "Enable Varo Info Structure"
    bool protect = false;      // "Protect OTP" / "Protect Flash"
    bool motor2 = true;        // "Include" Motor2
    // Folder of the loaded project: relative input paths are taken from there.
    QString projectDir;

    QString productText() const;
    QString operationText() const;
    // Selecting a product sets its geometry; an operation index on a separator line
    // moves on to the next operation. Both then apply the inputs the operation fixes.
    void selectProduct(int index);
    void selectOperation(int index);

    // ---- the state record ----
    ImageState image;

    quint32 fs2TckRate = 0;
    quint32 baudRate = 256000;
    quint32 newBaudRate = 57600;
    QString hexDir;
    QString binDir;
    QString fanBinDir;
    QString mcpPath;
    QString imageSavePath;
    QString imageLoadPath;
    QString fs2Path;
    QString comPort;
    QString newComPort;

    // ---- settings and project files ----
    void readSettings();
    void writeSettings();
    // Loads a project. A project that cannot be read or that selects something other than
    // an operation changes nothing and returns false (refusals are reported).
    bool parseMcpFile(QString file);
    bool writeMcpFile(const QString &file) const;

    // ---- batch codes ----
    void getValidOp(QString arg, QString &button);
    void getDefaultOp(QString &button);
    // Where a version 2.0 product and operation index point today.
    void translateProdOp(int oldProdIndex, int oldOpIndex);

    // ---- execute ----
    bool execute(QString button);
    bool generateOutputMem(const QString &button);
    // True when running the code hands over to the JTAG console.
    bool usesFs2(const QString &button) const;
    BuildChoices buildChoices() const;

private:
    bool checkProject(const QString &file, const QStringList &lines);
    void applyFixedInputs();
    void showMessages(const BuildMessages &messages);
    bool handOver(const QString &button);
    bool calculateChecksum();
    bool uploadData();
    bool uploadZelCableData(const QString &button);
    bool loadImage();
    bool runCable(CableGeneration generation, const QString &button, quint32 checksum,
                  quint32 *dataNumber = nullptr);
    bool runGang(CableGeneration generation, const QString &button, quint32 checksum);
    bool runFs2(FS2MEM kind, const QString &button, quint32 checksum);
    bool chooseSaveName(QString &name);
    bool refuseMissingOutput();
    bool saveImage(const QByteArray &data);
    bool writeOutput(const QString &file, const QByteArray &data);
    QString inputPath(const QString &text) const;

    std::unique_ptr<Prompter> m_silent;
    Prompter *m_prompter = nullptr;
    std::unique_ptr<FileExport> m_diskFiles;
    FileExport *m_files = nullptr;
    CableBackEnd *m_cable = nullptr;
    Fs2BackEnd *m_fs2 = nullptr;
    GangBackEnd *m_gang = nullptr;
    QStringList m_batchPorts;
    QString m_batchOutput;
    std::function<void(const QString &)> m_batchReport;
    bool m_batchRun = false;
};
