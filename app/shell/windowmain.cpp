// The window program: the window, batch runs somebody watches, and unattended runs that
// go to the JTAG console (whose progress dialog is built but never shown).
#include "backends.h"
#include "batchrun.h"
#include "interruption.h"
#include "varopaboutdialog.h"
#include "varoprogrammer2.h"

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

} // namespace

int main(int argc, char *argv[])
{
    const CommandLine commandLine = parseCommandLine(argc, argv);

    if (const int status = answerWithoutRunning(commandLine); status >= 0)
        return status;

    if (commandLine.batch) {
        defaultHandler = qInstallMessageHandler(batchMessageHandler);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        // VaroProgrammer2 runs unattended runs itself; one started on this program directly
        // builds the console's progress dialog (never shown) on a platform that draws nothing.
        if (unattendedRun(commandLine)) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "minimal"); // starts faster than offscreen
            QApplication app(argc, argv);
            Fs2Runner fs2;
            return runUnattendedBatch(commandLine, &fs2);
        }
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
