#pragma once

#include "fs2script.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Prompter;
class QTimer;

// Intervals of the console road; tests shorten them so the time-out path takes seconds.
struct Fs2Timing {
    int scriptDelayMs = 200;   // from construction to writing the scripts
    int pollIntervalMs = 250;  // log polling; the time-out is image length / 80 polls
    int startTimeoutMs = 60000;
};

// One FS2 operation without any widget: writes the scripts, starts the console on them,
// polls its log and judges it. It starts by itself scriptDelayMs after construction and
// emits finished() once, at its final label. Unattended (prompter.interactive() false)
// every label text also goes to prompter.progress(). Ctrl-C (Interruption) acts as cancel().
class Fs2Run : public QObject
{
    Q_OBJECT

public:
    Fs2Run(Prompter &prompter, const QByteArray &image, const QString &fs2Path, quint32 tckRate, FS2MEM kind,
           const QString &operation, quint32 expectedChecksum, int sumWidth,
           const Fs2Timing &timing = Fs2Timing(), QObject *parent = nullptr);
    ~Fs2Run() override;

    bool getResult() const { return !m_error; }
    bool isFinished() const { return m_finished; }
    // The run's private working folder (scripts, log, upload file); it is removed with the run.
    QString workDir() const;
    bool isFS2LogGood(const QString &logPath, QString &deviceChecksum) const;
    QString labelText() const { return m_label; }
    QString title() const { return m_title; }
    const QProcess &console() const { return m_console; }

public slots:
    void timerDoScript();
    void timerDoConsole();
    // Marks the run finished (stops polling) and emits finished().
    void waitForOK();
    // Cancel while the operation runs; nothing once it has finished.
    void cancel();
    // Ends a console that is still running (after the run has finished).
    void stopConsole();

signals:
    void labelChanged(const QString &text);
    void titleChanged(const QString &title);
    void progressRangeChanged(int minimum, int maximum);
    void progressChanged(int value);
    void scriptProgress(int value);
    void consoleStarted();
    void finished();

private:
    void setLabel(const QString &text);
    void setTitle(const QString &title);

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
    QString m_label;
    QString m_title;

    QTemporaryDir m_workDir; // outlives the console, which the destructor stops first
    QProcess m_console;
    QTimer *m_poll = nullptr;
    int m_ticks = 0;
    qint64 m_logSize = -1;
    QElapsedTimer m_logQuiet; // since the log last grew
    bool m_abort = false;
    bool m_error = false;
    bool m_finished = false;
};

// The console's TCK rate in kHz for the set-up's choice (0 keeps the console's own rate).
quint32 fs2TckKHz(int index);

// Says "File missing" through the prompter when no console is configured.
bool fs2ConsoleConfigured(Prompter &prompter, const QString &fs2Path);
// After a finished run: for a good upload, reads the file the console wrote in workDir
// into outMem (a missing file is "File missing"). Returns the operation's result.
bool fs2TakeUpload(Prompter &prompter, bool result, const QString &operation, const QString &workDir,
                   QByteArray &outMem);

// The whole FS2 operation without a widget, for unattended runs: an Fs2Run in a local
// event loop until it finishes, then the upload as fs2TakeUpload reads it. outMem is the
// image (and receives the upload).
bool runFs2(Prompter &prompter, QByteArray &outMem, const QString &fs2Path, quint32 tckRate, FS2MEM kind,
            const QString &button, quint32 expectedChecksum, int sumWidth, const Fs2Timing &timing = Fs2Timing());
