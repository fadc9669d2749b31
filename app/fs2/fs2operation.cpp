/*
 * Runs one FS2 console operation as a chain of timers. The constructor schedules timerDoScript,
 * which writes the startup and operation scripts and starts the console. It then has
 * timerDoConsole poll the log until the log is final, the console stops or the tick limit passes.
 * Each ending goes through waitForOK, which stops polling and emits finished once; cancel() and an
 * Interruption request reach it too. runFs2 runs an Fs2Run in a local event loop, stops the
 * console, and for uploads reads the data file back into the caller's buffer.
 */
#include "fs2operation.h"

#include "fs2log.h"
#include "interruption.h"
#include "prompter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// How long a log that lacks its last line must stay unchanged before it is judged.
constexpr qint64 kLogQuietMs = 1000;

} // namespace

// The operation name is turned into its kind once; every later branch switches on m_op.
Fs2Run::Fs2Run(Prompter &prompter, const QByteArray &image, const QString &fs2Path, quint32 tckRate,
               FS2MEM kind, const QString &operation, quint32 expectedChecksum, int sumWidth,
               const Fs2Timing &timing, QObject *parent)
    : QObject(parent),
      m_prompter(prompter),
      m_image(image),
      m_fs2Path(fs2Path),
      m_tckRate(tckRate),
      m_kind(kind),
      m_op(fs2OperationKind(operation)),
      m_expected(expectedChecksum),
      m_sumWidth(sumWidth),
      m_timing(timing),
      m_workDir(fs2WorkDirTemplate())
{
    // The console's output is not used; reading it keeps its pipes from filling up.
    connect(&m_console, &QProcess::readyReadStandardOutput, this,
            [this] { m_console.readAllStandardOutput(); });
    connect(&m_console, &QProcess::readyReadStandardError, this,
            [this] { m_console.readAllStandardError(); });
    // Ctrl-C in a batch run is the Cancel button.
    connect(&Interruption::instance(), &Interruption::requested, this, [this] {
        // Once the run has ended, a late request changes nothing.
        if (!m_finished)
            cancel();
    });
    // The script starts from the event loop after scriptDelayMs, so a caller that connects to the
    // run's signals after construction still receives its first label and its finished signal.
    QTimer::singleShot(m_timing.scriptDelayMs, this, &Fs2Run::timerDoScript);
}

Fs2Run::~Fs2Run()
{
    // A run destroyed with the console still going kills it and waits up to 5 s for it to exit.
    if (m_console.state() != QProcess::NotRunning) {
        m_console.kill();
        m_console.waitForFinished(5000);
    }
}

QString Fs2Run::workDir() const
{
    // A folder that could not be made keeps its template name; writing the scripts
    // there fails and says so.
    return m_workDir.isValid() ? m_workDir.path() : fs2WorkDirTemplate();
}

void Fs2Run::setLabel(const QString &text)
{
    m_label = text;
    emit labelChanged(text);
    // Without a person at the window each label is also printed through the prompter as progress
    // text.
    if (!m_prompter.interactive())
        m_prompter.progress(text);
}

void Fs2Run::setTitle(const QString &title)
{
    m_title = title;
    emit titleChanged(title);
}

bool Fs2Run::isFS2LogGood(const QString &logPath, QString &deviceChecksum) const
{
    return ::isFS2LogGood(m_op, logPath, deviceChecksum);
}

void Fs2Run::timerDoScript()
{
    if (m_abort || m_finished) // cancelled before the script was started
        return;
    // Interruption emits requested() only once, so a request made before this run was constructed
    // never reached the lambda above and is checked here.
    if (Interruption::instance().isRequested()) {
        cancel();
        return;
    }

    const QString workDir = this->workDir();
    // The console's folder is everything before the last '/'; a path without '/' gives left(-1),
    // which is the whole path.
    const QString consoleDir = m_fs2Path.left(m_fs2Path.lastIndexOf(QLatin1Char('/')));
    m_logPath = fs2LogPath(workDir);

    Fs2ScriptWriter::CreateStartupScript(consoleDir, workDir);

    // OTP and TOPT take the OTP wording; every other kind takes the flash wording, except SRAM
    // under program-and-verify.
    const bool otpWords = m_kind == FS2MEM_OTP || m_kind == FS2MEM_TOPT;
    const auto pick = [otpWords](const char *otp, const char *flash) {
        return QString::fromLatin1(otpWords ? otp : flash);
    };
    switch (m_op) {
    case FS2OP_PROGRAM:
        setTitle(pick("Program OTP via FS2 JTAG", "Program flash via FS2 JTAG"));
        setLabel(QStringLiteral("Creating programming script..."));
        break;
    case FS2OP_VERIFY:
    case FS2OP_COMPARE:
        setTitle(pick("Verify OTP via FS2 JTAG", "Verify flash via FS2 JTAG"));
        setLabel(QStringLiteral("Creating verification script..."));
        break;
    case FS2OP_PROGRAM_VERIFY:
        setTitle(m_kind == FS2MEM_SRAM ? QStringLiteral("Program and verify SRAM via FS2 JTAG")
                                       : pick("Program and verify OTP via FS2 JTAG",
                                              "Program and verify flash via FS2 JTAG"));
        setLabel(QStringLiteral("Creating program/verify script..."));
        break;
    case FS2OP_CHECKSUM:
        setTitle(pick("Calculate OTP checksum via FS2 JTAG", "Calculate flash checksum via FS2 JTAG"));
        setLabel(QStringLiteral("Creating checksum calculation script..."));
        break;
    case FS2OP_UPLOAD:
        setTitle(pick("Upload OTP data via FS2 JTAG", "Upload flash data via FS2 JTAG"));
        setLabel(QStringLiteral("Creating upload script..."));
        break;
    default:
        // Nothing can be run: finish at once rather than wait for a Cancel.
        setTitle(QStringLiteral("Unsupported operation"));
        setLabel(QStringLiteral("ERROR..."));
        m_error = true;
        waitForOK();
        return;
    }

    Fs2ScriptWriter writer(m_image, m_op, m_tckRate, m_sumWidth);
    // The writer calls this at each step: it reports the step, lets the event loop run so a Cancel
    // can arrive, and returns false to stop the writer once cancel() has set m_abort.
    writer.setStepHook([this](int progress) {
        emit progressChanged(progress);
        emit scriptProgress(progress);
        QCoreApplication::processEvents();
        return !m_abort;
    });
    // A cancelled write counts as an error, but cancel() has already set its label and finished
    // the run, so only a real write failure sets a label here.
    if (!writer.createScript(m_kind, consoleDir, workDir, m_logPath) || m_abort) {
        m_error = true;
        if (!m_abort) {
            setLabel(QStringLiteral("Could not write the script file %1.").arg(fs2ScriptPath(workDir)));
            waitForOK();
        }
        return;
    }

    // A 0..0 range turns a progress bar into a busy indicator for the console phase.
    emit progressRangeChanged(0, 0);
    switch (m_op) {
    case FS2OP_VERIFY:
    case FS2OP_COMPARE:
        setLabel(QStringLiteral("Verifying..."));
        break;
    case FS2OP_PROGRAM_VERIFY:
        setLabel(QStringLiteral("Program and verify..."));
        break;
    case FS2OP_CHECKSUM:
        setLabel(QStringLiteral("Calculating checksum (sum of %1-bit values)...").arg(m_sumWidth));
        break;
    case FS2OP_UPLOAD:
        setLabel(QStringLiteral("Uploading data..."));
        break;
    default:
        setLabel(QStringLiteral("Programming..."));
        break;
    }

    m_console.start(m_fs2Path, {fs2StartupScriptPath(workDir)}, QIODevice::ReadWrite);
    m_console.setReadChannel(QProcess::StandardOutput);
    if (!m_console.waitForStarted(m_timing.startTimeoutMs)) {
        setLabel(QStringLiteral("Could not start FS2 Console application"));
        m_error = true;
        waitForOK();
        return;
    }

    // From here m_poll is set, which cancel() takes as the sign that the console was started.
    m_ticks = 0;
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &Fs2Run::timerDoConsole);
    m_poll->start(m_timing.pollIntervalMs);
    emit consoleStarted();
}

void Fs2Run::timerDoConsole()
{
    if (m_finished)
        return;
    ++m_ticks;
    // The tick limit scales with the image: one poll per 80 bytes, so 65536 bytes allow 819 polls.
    // An image under 80 bytes allows none, and the first poll already ends the run.
    if (m_ticks > m_image.size() / 80) {
        setLabel(QStringLiteral("FS2 Console application did not finish within expected time."));
        m_error = true;
        waitForOK();
        return;
    }
    if (m_console.state() == QProcess::NotRunning) {
        setLabel(QStringLiteral("FS2 Console application terminated abnormally."));
        m_error = true;
        waitForOK();
        return;
    }
    // Until the log exists, a poll only counts towards the tick limit.
    if (!QFile::exists(m_logPath))
        return;
    // The console writes its log in pieces. It is judged once it holds its last line, or
    // once it has not grown for a while (a console that stopped half-way).
    const qint64 size = QFileInfo(m_logPath).size();
    // Any change in size restarts the quiet clock; the first sight of the log starts it.
    if (size != m_logSize || !m_logQuiet.isValid()) {
        m_logSize = size;
        m_logQuiet.start();
    }
    // An incomplete log is judged once its size has held for the larger of the poll interval and
    // 1000 ms; with 250 ms polls, a stalled log is judged about 1 s after it last grew.
    if (!isFS2LogComplete(m_op, m_logPath) && m_logQuiet.elapsed() < qMax(m_timing.pollIntervalMs, kLogQuietMs))
        return;

    // Only the low 16 bits, as four uppercase hex digits: 0x12ABC becomes "2ABC".
    const QString expected =
        QStringLiteral("%1").arg(m_expected & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
    QString device;
    if (isFS2LogGood(m_logPath, device)) {
        if (m_op == FS2OP_UPLOAD) {
            setLabel(QStringLiteral("FS2 Console application terminated normally.\nOperation complete."));
        } else if (m_op == FS2OP_COMPARE) {
            setLabel(QStringLiteral(
                "FS2 Console application terminated normally.\nData comparison successful."));
        } else {
            // For programming, the label shows the expected checksum in place of any text from the
            // log.
            if (m_op == FS2OP_PROGRAM)
                device = QStringLiteral("0x") + expected;
            setLabel(QStringLiteral("FS2 Console application terminated normally.\nOperation complete. "
                                    "Checksum (sum of %1-bit values): %2")
                         .arg(m_sumWidth)
                         .arg(device));
        }
    } else {
        m_error = true;
        if (m_op == FS2OP_COMPARE) {
            setLabel(QStringLiteral("FS2 Console application comparison failed.\nDevice programming "
                                    "does not match memory image."));
        } else {
            setLabel(QStringLiteral("FS2 Console application verification failure.\nInput File Checksum "
                                    "(sum of %1-bit values): 0x%2\nDevice Checksum (sum of %3-bit "
                                    "values): %4")
                         .arg(m_sumWidth)
                         .arg(expected)
                         .arg(m_sumWidth)
                         .arg(device));
        }
    }
    // Every verdict, passed or failed, ends the run here.
    waitForOK();
}

void Fs2Run::waitForOK()
{
    // Polling stops even on a repeated call, but finished is emitted only the first time.
    if (m_poll)
        m_poll->stop();
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

void Fs2Run::cancel()
{
    if (m_finished)
        return;
    // Without a poll timer the console has not been started, so setting m_abort is enough to stop
    // timerDoScript or the writer's hook; otherwise close() ends the console process.
    if (!m_poll) {
        m_abort = true;
        setLabel(QStringLiteral("Script creation aborted.\nFS2 Operation was terminated before completion."));
    } else {
        m_console.close();
        setLabel(QStringLiteral("Console application aborted.\nFS2 Operation was terminated before completion."));
    }
    m_error = true;
    waitForOK();
}

void Fs2Run::stopConsole()
{
    if (m_console.state() != QProcess::NotRunning) {
        m_console.terminate();
        // The console is asked to terminate first and is killed only if it has not exited within 2
        // s.
        if (!m_console.waitForFinished(2000)) {
            m_console.kill();
            m_console.waitForFinished(2000);
        }
    }
}

quint32 fs2TckKHz(int index)
{
    static const quint32 kHz[] = {0, 1000, 500, 300};
    // Index 0 and any index outside 0..3 give 0; indexes 1 to 3 give 1000, 500 and 300.
    return index >= 0 && index < int(sizeof kHz / sizeof kHz[0]) ? kHz[index] : 0;
}

bool fs2ConsoleConfigured(Prompter &prompter, const QString &fs2Path)
{
    if (!fs2Path.isEmpty())
        return true;
    prompter.critical(QStringLiteral("File missing"),
                      QStringLiteral("Please select FS2 Setup from the Tools menu to specify the "
                                     "FS2 Console application."));
    return false;
}

bool fs2TakeUpload(Prompter &prompter, bool result, const QString &operation, const QString &workDir,
                   QByteArray &outMem)
{
    // A failed run, or any operation other than upload, passes its result through unchanged.
    if (!result || fs2OperationKind(operation) != FS2OP_UPLOAD)
        return result;
    const QString dataPath = fs2UploadPath(workDir);
    QFile data(dataPath);
    if (!data.exists() || !data.open(QIODevice::ReadOnly)) {
        prompter.critical(QStringLiteral("File missing"),
                          QStringLiteral("The temporary binary image file %1 created by FS2 could not be opened.")
                              .arg(dataPath));
        return false;
    }
    // outMem is replaced by the uploaded bytes; when the file cannot be read it keeps the image.
    outMem = data.readAll();
    return true;
}

bool runFs2(Prompter &prompter, QByteArray &outMem, const QString &fs2Path, quint32 tckRate, FS2MEM kind,
            const QString &button, quint32 expectedChecksum, int sumWidth, const Fs2Timing &timing)
{
    if (!fs2ConsoleConfigured(prompter, fs2Path))
        return false;
    // The run's working folder goes with it, so the upload file is read before it ends.
    Fs2Run run(prompter, outMem, fs2Path, tckRate, kind, button, expectedChecksum, sumWidth, timing);
    QEventLoop loop;
    // A queued quit still ends the loop if finished was emitted before exec() starts.
    QObject::connect(&run, &Fs2Run::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!run.isFinished())
        loop.exec();
    // The console can still be running after finished (a timeout, a failed verdict), so it is
    // stopped before the upload file is read.
    run.stopConsole();
    return fs2TakeUpload(prompter, run.getResult(), button, run.workDir(), outMem);
}
