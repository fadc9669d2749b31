/*
 * Parses the command line and runs a project without the main window. parseCommandLine sorts
 * arguments into options and positionals and keeps the first usage error. answerWithoutRunning
 * then handles help, version or that error before anything is loaded. runBatch borrows a
 * VaroSession, points its prompter, output, ports and report at the console, loads the project,
 * turns the switch into an action code, executes it and restores the session. runUnattendedBatch
 * builds its own session and back ends for runs without a window.
 */
#include "batchrun.h"

#include "actioncodes.h"
#include "backends.h"
#include "consoleprompter.h"
#include "gangrun.h"
#include "interruption.h"
#include "varosession.h"
#include "zelcablecomm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <optional>

// Options other than help and version are accepted only after a leading "-a"; without it they land
// in unknownOptions. Example: "-a p.mcp -us --output=r.bin" gives batch true, positional {p.mcp,
// -us} and output "r.bin".
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine c;
    std::optional<QString> gangPorts;
    c.batch = !arguments.isEmpty() && arguments.first() == QLatin1String("-a");
    // Options are taken out first, so they never collide with an action switch.
    for (int i = c.batch ? 1 : 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            c.positional << a;
            continue;
        }
        // For "--output=x", eq is 8, so mid(2, 6) gives "output" and the value is "x". Without
        // '=', mid(2, -1) takes the rest. A flag given a value, such as "--help=1", falls through
        // to unknownOptions.
        const int eq = a.indexOf(QLatin1Char('='));
        const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
        const QString value = eq < 0 ? QString() : a.mid(eq + 1);
        if (name == QLatin1String("help") && eq < 0)
            c.help = true;
        else if (name == QLatin1String("version") && eq < 0)
            c.version = true;
        else if (c.batch && name == QLatin1String("unattended") && eq < 0)
            c.unattended = true;
        else if (c.batch && name == QLatin1String("output") && eq >= 0)
            c.output = value;
        else if (c.batch && name == QLatin1String("ports") && eq >= 0)
            gangPorts = value;
        else
            c.unknownOptions << a;
    }

    // Only the first error is kept, in this order: an unknown option, a third positional, then a
    // second positional that is not a batch switch. Outside batch mode the positionals are not
    // checked here.
    if (!c.unknownOptions.isEmpty())
        c.usageError = QStringLiteral("Unknown option %1.").arg(c.unknownOptions.first());
    else if (c.batch && c.positional.size() > 2)
        c.usageError = QStringLiteral("Unexpected argument %1.").arg(c.positional.at(2));
    else if (c.batch && c.positional.size() == 2 && !actioncodes::isBatchSwitch(c.positional.at(1)))
        c.usageError = QStringLiteral("Unknown switch %1.").arg(c.positional.at(1));
    // Ports are checked only when nothing else failed, and "--ports=" gives an empty list for
    // checkPorts to judge. "-x", "-v" and a missing switch pass here because the code they select
    // depends on the project's operation, which is not loaded yet; gangUsageError checks the final
    // code later.
    if (gangPorts && c.usageError.isEmpty()) {
        c.ports = gangPorts->isEmpty() ? QStringList() : gangPorts->split(QLatin1Char(','));
        const QString sw = c.positional.value(1);
        c.usageError = gang::checkPorts(c.ports, false);
        // The switches that never reach a cable: what the gang would run is not a cable operation.
        if (c.usageError.isEmpty() && !sw.isEmpty() && !zelcableComm::runsCode(sw.mid(1))
            && sw != QLatin1String("-x") && sw != QLatin1String("-v"))
            c.usageError = QStringLiteral("The switch %1 does not run a cable; --ports cannot be used with it.").arg(sw);
    }
    return c;
}

// Runs after the project is loaded and the code chosen: the item must be a cable item running a
// cable code. Then the ports are checked again, this time told whether the code writes a file.
QString gangUsageError(const CommandLine &c, const QString &code, const QString &operation)
{
    if (!operation.contains(QLatin1String("ZelCable")) || !zelcableComm::runsCode(code))
        return QStringLiteral("--ports runs ZelCable operations only; \"%1\" is not one.").arg(operation);
    return gang::checkPorts(c.ports, actioncodes::writesFile(code, operation, true));
}

// Skips argv[0] and decodes each argument in the local 8-bit encoding.
CommandLine parseCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parseCommandLine(arguments);
}

// Returns the exit status to end with, or -1 when the program should go on. Help wins over
// version, and both win over a usage error.
int answerWithoutRunning(const CommandLine &c)
{
    if (c.help) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (c.version) {
        std::printf("%s\n", versionText().toLocal8Bit().constData());
        return 0;
    }
    if (!c.usageError.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", c.usageError.toLocal8Bit().constData(), usageText().toLocal8Bit().constData());
        return BatchUsageError;
    }
    return -1;
}

QString usageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  VaroProgrammer2                      open the window with the stored settings\n"
        "  VaroProgrammer2 PROJECT.mcp          open the window with the project loaded\n"
        "  VaroProgrammer2 -a PROJECT.mcp [SWITCH] [OPTIONS]\n"
        "                                       run the project's operation without the window\n"
        "\n"
        "Switches of a batch run (the action code each selects):\n"
        "  (none)  ZelCable items: as the Program + Verify button (us on Upload items, se on\n"
        "          offline items, else pv); FS2 items: p; export and checksum items: x; others: pv\n"
        "  -x      the same as no switch\n"
        "  -v      ZelCable items: as the Execute button (ck on Checksum items, re on offline\n"
        "          items, pv on SRAM items, else x); other items: x (verify)\n"
        "  -p      p   program only\n"
        "  -pv     pv  program and verify\n"
        "  -ck     ck  checksum of the chip's memory\n"
        "  -us     us  read the chip back through the cable and save it (--output)\n"
        "  -se     se  store the image in the cable's EEPROM for offline use\n"
        "  -re     re  read the image stored in the cable's EEPROM and save it (--output)\n"
        "  -u      u   read the chip back through FS2 and save it (--output)\n"
        "  -c      c   compare the image in memory with the chip\n"
        "  -s      s   save the image in memory (--output)\n"
        "  -l      l   load the image file remembered as the image load path\n"
        "  Export items (Generate ...) and FS2 checksum items run their one action whatever\n"
        "  the switch. c and s need an image uploaded or loaded in the same run.\n"
        "\n"
        "Options:\n"
        "  --output=FILE   the file an export, upload or save writes; an unattended run\n"
        "                  that would write a file fails without it\n"
        "  --unattended    never wait on a dialog: messages go to the console (always so\n"
        "                  without a display)\n"
        "  --ports=PORT1,PORT2,...\n"
        "                  gang run: the operation of a ZelCable item on every port at\n"
        "                  once (the image is built once); each line a port prints starts\n"
        "                  with its name, then one result line per port and the number\n"
        "                  that passed. Read-backs write one file per port: --output with\n"
        "                  \"-PORT\" before its extension. Messages go to the console.\n"
        "  --help          print this text\n"
        "  --version       print the program's version\n"
        "\n"
        "Relative input paths in a project file are taken from the project file's folder.\n"
        "\n"
        "Exit status:\n"
        "  0    the project was loaded and the operation succeeded (on every port)\n"
        "  1    the project could not be loaded, or the operation failed (on any port)\n"
        "  2    usage error: nothing was loaded or run\n"
        "  130  interrupted (Ctrl-C or SIGTERM): the operation was aborted\n");
}

QString versionText()
{
    return QStringLiteral("VaroProgrammer2 " VARO_VERSION);
}

// Centres a 600 by 460 rectangle: on a 1920 by 1080 desktop its corner is at 660, 310.
QRect startGeometry(const QSize &desktop)
{
    return QRect(desktop.width() / 2 - 300, desktop.height() / 2 - 230, 600, 460);
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool unattendedRun(const CommandLine &commandLine)
{
    // The run is unattended when asked for, when neither display variable is set, or when Qt's
    // platform plugin opens no real window.
    if (commandLine.unattended || !displayAvailable())
        return true;
    // "offscreen:fontengine=..." names the platform before its options.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

namespace {

// What an aborted operation may have left behind.
QString stateAfterAbort(const QString &code, const QString &operation)
{
    // Codes that change nothing get the first message. Among the rest, "se" is named apart because
    // it stores the image in the cable rather than on the chip.
    if (!actioncodes::changesChip(code, operation))
        return QStringLiteral("The chip was not changed.");
    if (code == QLatin1String("se"))
        return QStringLiteral("The image stored in the ZelCable may be incomplete.");
    return QStringLiteral("The chip may be partly programmed.");
}

} // namespace

// The prompter moves to the console only for unattended or gang runs; otherwise dialogs still
// reach the window's prompter. finish undoes every batch setting on each return path so the window
// can use the session again. close lets the view close, or saves settings when the view gives no
// close.
int runBatch(VaroSession &session, const CommandLine &c, bool unattended, FILE *out, FILE *err,
             const BatchView &view)
{
    ConsolePrompter console(out, err);
    Prompter *before = &session.prompter();
    // Nobody could answer a dialog opened by one of a gang's threads: it reports on the console.
    if (unattended || !c.ports.isEmpty())
        session.setPrompter(&console);
    session.setBatchOutput(c.output);
    session.setBatchPorts(c.ports);
    session.setBatchRun(true);
    // The report captures console by reference; finish clears it on every return, before console
    // goes out of scope.
    session.setBatchReport([&console](const QString &text) { console.line(text); });
    auto finish = [&session, before](int status) {
        session.setBatchRun(false);
        session.setBatchReport(nullptr);
        session.setBatchPorts({});
        session.setPrompter(before);
        return status;
    };
    auto close = [&session, &view] {
        if (view.close)
            view.close();
        else
            session.writeSettings();
    };

    const QString project = c.positional.value(0);
    console.beginStep(QStringLiteral("Loading Programmer File..."));
    // The view's loader is used when the caller gives one; otherwise the session parses the file
    // itself.
    const bool loaded = view.loadProject ? view.loadProject(project) : session.parseMcpFile(project);
    console.endStep(loaded ? QStringLiteral("Sucessful") : QStringLiteral("Failed"));
    // An empty project name is not a reason to stop, so the run executes on the session's current
    // choices. Its status is still BatchFailed, because loaded is false.
    if (!loaded && !project.isEmpty() && !QFileInfo::exists(project))
        console.errorLine(QStringLiteral("File missing: The project file %1 could not be found.").arg(project));
    // A named project that cannot be loaded must not run on what an earlier session left.
    if (!loaded && !project.isEmpty())
        return finish(BatchFailed);

    QString code;
    if (c.positional.size() > 1)
        session.getValidOp(c.positional.at(1), code);
    else
        session.getDefaultOp(code);

    // Gang rules are checked against the final code and the loaded operation before anything runs.
    // Breaking them is a usage error even though the project was loaded.
    if (!c.ports.isEmpty()) {
        const QString error = gangUsageError(c, code, session.operationText());
        if (!error.isEmpty()) {
            console.errorLine(error);
            return finish(BatchUsageError);
        }
    }

    console.beginStep(QStringLiteral("Execute Configuration..."));
    const bool executed = session.execute(code);
    // The interruption is checked whatever execute returned. The window still closes or settings
    // are saved before BatchInterrupted is returned.
    if (Interruption::instance().isRequested()) {
        console.endStep(QStringLiteral("Failed"));
        console.errorLine(QStringLiteral("Operation aborted"));
        console.errorLine(stateAfterAbort(code, session.operationText()));
        close();
        return finish(BatchInterrupted);
    }
    console.endStep(executed ? QStringLiteral("Sucessful") : QStringLiteral("Failed"));

    // The pause lets a person at the console read the outcome; nobody reads an unattended run.
    if (!unattended)
        QThread::msleep(2000);
    close();
    return finish(loaded && executed ? BatchSucceeded : BatchFailed);
}

int runUnattendedBatch(const CommandLine &c, Fs2BackEnd *fs2)
{
    // Makes each step line appear at once, even when stdout is piped.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Ctrl-C and SIGTERM act as the operation's Abort button.
    Interruption::instance().catchSignals();
    VaroSession session(QCoreApplication::applicationDirPath());
    CableRunner cable;
    GangRunner gang;
    session.setCableBackEnd(&cable);
    session.setGangBackEnd(&gang);
    session.setFs2BackEnd(fs2);
    // Settings are read before runBatch so that the project loads on top of them.
    session.readSettings();
    return runBatch(session, c, true);
}
