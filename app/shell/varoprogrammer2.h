#pragma once

#include "imagestate.h"
#include "ui_varoprogrammer2.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class Prompter;
class QAction;
class QMenu;

// The main window: holds every choice of the user, the images built from them and
// the back-end settings, and turns button presses into operations.
class VaroProgrammer2 : public QMainWindow
{
    Q_OBJECT

public:
    explicit VaroProgrammer2(QWidget *parent = nullptr);
    ~VaroProgrammer2() override;

    // Messages and file dialogs go here; the window's own Qt prompter by default.
    void setPrompter(Prompter *prompter);
    Prompter &prompter() const { return *m_prompter; }
    // Where the serial set-up dialogs get their port list (the system's ports by default).
    std::function<QStringList()> portLister;

    // Batch runs name their export file in advance (--output=FILE).
    void setBatchOutput(const QString &file) { m_batchOutput = file; }
    // Batch runs name every file they write, with its size, through this.
    void setBatchReport(std::function<void(const QString &)> report) { m_batchReport = std::move(report); }
    // In a batch run an FS2 upload ("u") goes on to save what it read.
    void setBatchRun(bool batch) { m_batchRun = batch; }
    // A gang run: cable operations run on every one of these ports at once.
    void setBatchPorts(const QStringList &ports) { m_batchPorts = ports; }

    bool execute(QString button);
    void getValidOp(QString arg, QString &button);
    void getDefaultOp(QString &button);
    void translateProdOp(int oldProdIndex, int oldOpIndex);
    void readSettings();
    void writeSettings();

    Ui_VaroProgrammer2Class ui;

    QMenu *fileMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QAction *openAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *quitAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *fs2Action = nullptr;
    QAction *tckAction = nullptr;
    QAction *serialAction = nullptr;
    QAction *newSerialAction = nullptr;
    QAction *optionsAction = nullptr;

    // Images, geometry, errorCode and the checksum/fill options.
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
    QString lastProduct;
    QString comPort;
    QString newComPort;
    // imageLoaded lives in image: outMem holds an uploaded or loaded image.

public slots:
    void selectHexFile();
    void selectBinFile();
    void selectFanBinFile();
    void loadMcpFile();
    bool parseMcpFile(QString file);
    void saveMcpFile();
    void reset();
    bool doButton4();
    bool doButton3();
    bool doButton2();
    bool doButton1();
    void setVaroInfoEnable(int value);
    void setVaroInfo();
    void setProduct(int index);
    void setOperation(int index);
    void operationDescription(QString string);
    void setOtpCheckBox(int value);
    void setCheckBox(int value);
    void aboutD();
    void setFS2path();
    void setTckProg();
    void setSerial();
    void setNewSerial();
    void setOptions();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupConnections();
    void loadDefaults();
    void updateOperations();
    void adjustFileRows();
    void setInputs(const QString &product, const QString &operation);
    void setButtons(const QString &operation);
    void refreshOperation();
    bool writeMcpFile(const QString &file);

    // Execute pipeline (execute.cpp).
    BuildChoices buildChoices() const;
    void showMessages(const BuildMessages &messages);
    bool generateOutputMem(const QString &button);
    bool handOver(const QString &button);
    bool calculateChecksum();
    bool uploadData();
    bool uploadZelCableData(const QString &button);
    bool loadImage();
    bool runFirstGenerationCable(const QString &button, quint32 checksum, quint32 *dataNumber = nullptr);
    bool runSecondGenerationCable(const QString &button, quint32 checksum);
    bool runGang(bool secondGeneration, const QString &button, quint32 checksum);
    bool runFs2Dialog(int kind, const QString &button, quint32 checksum);
    bool chooseSaveName(QString &name);
    bool refuseMissingOutput();
    bool saveImage(const QByteArray &data);
    bool writeOutput(const QString &file, const QByteArray &data);
    QString inputPath(const QString &text) const;
    bool checkProject(const QString &file, const QStringList &lines);
    QString productText() const;
    QString operationText() const;

    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter *m_prompter = nullptr;
    QString m_batchOutput;
    std::function<void(const QString &)> m_batchReport;
    bool m_batchRun = false;
    QStringList m_batchPorts;
    // Folder of the loaded project: relative input paths are taken from there.
    QString m_projectDir;
};
