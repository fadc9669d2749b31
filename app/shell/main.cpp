#include "batchrun.h"
#include "interruption.h"
#include "varopaboutdialog.h"
#include "varoprogrammer2.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

namespace {

QtMessageHandler defaultHandler = nullptr;

// A window that is never shown still asks the platform for things the headless
// platforms do not offer; those notes are noise in a batch run's output.
void batchMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    defaultHandler(type, context, message);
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

    // A batch run without a display still builds its window, just never shows it.
    if (commandLine.batch)
        defaultHandler = qInstallMessageHandler(batchMessageHandler);
    if (commandLine.batch && !displayAvailable() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "minimal"); // starts faster than offscreen; nothing is drawn

    QApplication app(argc, argv);
    VaroProgrammer2 window;
    window.setWindowIcon(QIcon(QStringLiteral(":/VaroProgrammer2/Resources/VaroProgrammer.png")));
    window.setWindowTitle(varopAboutDialog::mainWindowTitle());
    window.setFont(QFont(QApplication::font().family(), 10));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.setGeometry(startGeometry(screen->geometry().size()));
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);

    if (commandLine.batch) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        // Ctrl-C and SIGTERM act as the operation's Abort button.
        Interruption::instance().catchSignals();
        const QString platform = QGuiApplication::platformName();
        const bool unattended = commandLine.unattended || !displayAvailable()
            || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
        return runBatch(window, commandLine, unattended);
    }

    if (!commandLine.positional.isEmpty())
        window.parseMcpFile(commandLine.positional.first());
    window.show();
    return app.exec();
}
