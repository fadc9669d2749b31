#pragma once

#include "fs2operation.h"

#include <QByteArray>
#include <QDialog>
#include <QProcess>
#include <QString>

#include <memory>

class Prompter;
class Ui_FS2ProgDialog;

// Shows one FS2 operation (an Fs2Run it owns): its title, labels and progress, Cancel
// while it runs and OK at its end. Show it modally, then read getResult().
// Unattended (prompter.interactive() false) every label text goes to
// prompter.progress() and the dialog closes itself when it reaches its final label.
class FS2ProgDialog : public QDialog
{
    Q_OBJECT

public:
    FS2ProgDialog(QWidget *parent, Prompter &prompter, const QByteArray &image,
                  const QString &fs2Path, quint32 tckRate, FS2MEM kind, const QString &operation,
                  quint32 expectedChecksum, int sumWidth, const Fs2Timing &timing = Fs2Timing());
    ~FS2ProgDialog() override;

    bool getResult() const { return m_run.getResult(); }
    // The run's private working folder (scripts, log, upload file); it is removed
    // with the dialog.
    QString workDir() const { return m_run.workDir(); }
    bool isFS2LogGood(const QString &logPath, QString &deviceChecksum) const
    {
        return m_run.isFS2LogGood(logPath, deviceChecksum);
    }
    QString labelText() const;
    // The console child process (tests look at its state).
    const QProcess &console() const { return m_run.console(); }

public slots:
    void timerDoScript() { m_run.timerDoScript(); }
    void timerDoConsole() { m_run.timerDoConsole(); }
    void waitForOK() { m_run.waitForOK(); }
    void onCancelButtonClicked() { m_run.cancel(); }
    void onOkButtonClicked();
    // Escape and the window's close button act as Cancel while the operation runs.
    void reject() override;

signals:
    void scriptProgress(int value);
    void consoleStarted();

private:
    void showFinished();

    std::unique_ptr<Ui_FS2ProgDialog> ui;
    Prompter &m_prompter;
    Fs2Run m_run;
};
