#include "backends.h"
#include "batchrun.h"
#include "interruption.h"
#include "recordingprompter.h"
#include "varopaboutdialog.h"
#include "varoprogrammer2.h"
#include "varosession.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

namespace {

QtMessageHandler defaultHandler = nullptr;

// Notes of Qt about the surroundings of a headless run (a window never shown asks the
// platform for things the headless platforms do not offer; no runtime folder is set)
// are noise in a batch run's output.
void batchMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg
        && (message.startsWith(QLatin1String("This plugin does not support"))
            || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    defaultHandler(type, context, message);
}

// The session a batch run will execute, read without showing anything: true when its
// operation goes to the JTAG console, whose progress dialog needs a QApplication.
bool batchNeedsWidgets(const CommandLine &commandLine)
{
    VaroSession probe;
    probe.readSettings();
    probe.parseMcpFile(commandLine.positional.value(0));
    QString code;
    if (commandLine.positional.size() > 1)
        probe.getValidOp(commandLine.positional.at(1), code);
    else
        probe.getDefaultOp(code);
    return probe.usesFs2(code);
}

// An unattended batch run: a session and the back ends, no window. Only the JTAG console
// road builds its (never shown) progress dialog, on the minimal platform.
int runUnattended(int argc, char *argv[], const CommandLine &commandLine)
{
    std::unique_ptr<QCoreApplication> app;
    if (batchNeedsWidgets(commandLine)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "minimal"); // starts faster than offscreen; nothing is drawn
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Ctrl-C and SIGTERM act as the operation's Abort button.
    Interruption::instance().catchSignals();
    VaroSession session(QCoreApplication::applicationDirPath());
    CableRunner cable;
    Fs2Runner fs2;
    GangRunner gang;
    session.setCableBackEnd(&cable);
    session.setFs2BackEnd(&fs2);
    session.setGangBackEnd(&gang);
    session.readSettings();
    return runBatch(session, commandLine, true);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);

    // Answered before anything else: no display, no window, no settings.
    if (commandLine.help) {
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (commandLine.version) {
        std::printf("%s\n", versionText().toLocal8Bit().constData());
        return 0;
    }
    if (!commandLine.usageError.isEmpty()) {
        std::fprintf(stderr, "%s\n\n%s", commandLine.usageError.toLocal8Bit().constData(),
                     usageText().toLocal8Bit().constData());
        return BatchUsageError;
    }

    if (commandLine.batch) {
        defaultHandler = qInstallMessageHandler(batchMessageHandler);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        if (unattendedRun(commandLine))
            return runUnattended(argc, argv, commandLine);
    }

    QApplication app(argc, argv);
    VaroProgrammer2 window;
    window.setWindowIcon(QIcon(QStringLiteral(":/VaroProgrammer2/Resources/VaroProgrammer.png")));
    window.setWindowTitle(varopAboutDialog::mainWindowTitle());
    window.setFont(QFont(QApplication::font().family(), 10));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(startGeometry(screen->geometry().size()));
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    // An attended batch run shows its messages in the window's boxes.
    if (commandLine.batch) {
        Interruption::instance().catchSignals();
        return runBatch(window, commandLine, false);
    }

    if (!commandLine.positional.isEmpty())
        window.parseMcpFile(commandLine.positional.first());
    window.show();
    return app.exec();
}
