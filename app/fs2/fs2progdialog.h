#pragma once

#include "fs2script.h"

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class Prompter;
class Ui_FS2ProgDialog;
class QTimer;

// Intervals of the console road; tests shorten them so the time-out path takes seconds.
struct Fs2Timing {
    int scriptDelayMs = 200;   // from construction to writing the scripts
    int pollIntervalMs = 250;  // log polling; the time-out is image length / 80 polls
    int startTimeoutMs = 60000;
};

// Runs one FS2 operation: writes the scripts, starts the console on them, waits for
// its log and shows the verdict. Show it modally, then read getResult().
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

    bool getResult() const { return !m_error; }
    // The run's private working folder (scripts, log, upload file); it is removed
    // with the dialog.
    QString workDir() const;
    bool isFS2LogGood(const QString &logPath, QString &deviceChecksum) const;
    QString labelText() const;
    // The console child process (tests look at its state).
    const QProcess &console() const { return m_console; }

public slots:
    void timerDoScript();
    void timerDoConsole();
    void waitForOK();
    void onCancelButtonClicked();
    void onOkButtonClicked();
    // Escape and the window's close button act as Cancel while the operation runs.
    void reject() override;

signals:
    void scriptProgress(int value);
    void consoleStarted();

private:
    void setLabel(const QString &text);

    std::unique_ptr<Ui_FS2ProgDialog> ui;
    Prompter &m_prompter;
    const QByteArray &m_image;
    QString m_fs2Path;
    QString m_logPath;
    quint32 m_tckRate;
    FS2MEM m_kind;
    int m_op;
    quint32 m_expected;
    int m_sumWidth;
    Fs2Timing m_timing;

    QTemporaryDir m_workDir; // outlives the console, which the destructor stops first
    QProcess m_console;
    QTimer *m_poll = nullptr;
    int m_progress = 0;
    int m_ticks = 0;
    qint64 m_logSize = -1;
    QElapsedTimer m_logQuiet; // since the log last grew
    bool m_abort = false;
    bool m_error = false;
    bool m_finished = false;
};
