#pragma once

#include "imagestate.h"
#include "ui_varoprogrammer2.h"
#include "varosession.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class Prompter;
class QAction;
class QMenu;

class CableBackEnd;
class Fs2BackEnd;
class GangBackEnd;

// The main window: a view of a session. It shows the session's choices in its widgets,
// fills the session from them before every operation and shows what the session reports.
class VaroProgrammer2 : public QMainWindow
{
    Q_OBJECT

    // First: the state members below are the session's own.
    VaroSession m_session;

public:
    explicit VaroProgrammer2(QWidget *parent = nullptr);
    ~VaroProgrammer2() override;

    // Messages and file dialogs go here; the window's own Qt prompter by default.
    void setPrompter(Prompter *prompter);
    Prompter &prompter() const { return *m_prompter; }
    // Where the serial set-up dialogs get their port list (the system's ports by default).
    std::function<QStringList()> portLister;

    // Batch runs name their export file in advance (--output=FILE).
    void setBatchOutput(const QString &file) { m_session.setBatchOutput(file); }
    // Batch runs name every file they write, with its size, through this.
    void setBatchReport(std::function<void(const QString &)> report) { m_session.setBatchReport(std::move(report)); }
    // In a batch run an FS2 upload ("u") goes on to save what it read.
    void setBatchRun(bool batch) { m_session.setBatchRun(batch); }

    // The session the window shows, filled from the widgets.
    VaroSession &session();
    // A gang run: cable operations run on every one of these ports at once.
    void setBatchPorts(const QStringList &ports) { m_session.setBatchPorts(ports); }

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

    // The session's state record: images, geometry, errorCode and the checksum/fill options.
    ImageState &image = m_session.image;

    quint32 &fs2TckRate = m_session.fs2TckRate;
    quint32 &baudRate = m_session.baudRate;
    quint32 &newBaudRate = m_session.newBaudRate;
    QString &hexDir = m_session.hexDir;
    QString &binDir = m_session.binDir;
    QString &fanBinDir = m_session.fanBinDir;
    QString &mcpPath = m_session.mcpPath;
    QString &imageSavePath = m_session.imageSavePath;
    QString &imageLoadPath = m_session.imageLoadPath;
    QString &fs2Path = m_session.fs2Path;
    QString lastProduct;
    QString &comPort = m_session.comPort;
    QString &newComPort = m_session.newComPort;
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

    // The session and the widgets.
    void fillSession();
    void showSession();
    bool generateOutputMem(const QString &button);
    QString productText() const;
    QString operationText() const;

    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter *m_prompter = nullptr;
    std::unique_ptr<CableBackEnd> m_cable;
    std::unique_ptr<Fs2BackEnd> m_fs2;
    std::unique_ptr<GangBackEnd> m_gang;
};
