#include "batchrun.h"

#include "consoleprompter.h"
#include "varoprogrammer2.h"

#include <QThread>

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine c;
    c.batch = !arguments.isEmpty() && arguments.first() == QLatin1String("-a");
    if (!c.batch) {
        c.positional = arguments;
        return c;
    }
    // Options are taken out first, so they never collide with an action switch.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            c.positional << a;
            continue;
        }
        const int eq = a.indexOf(QLatin1Char('='));
        const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
        const QString value = eq < 0 ? QString() : a.mid(eq + 1);
        if (name == QLatin1String("unattended") && eq < 0)
            c.unattended = true;
        else if (name == QLatin1String("output") && eq >= 0)
            c.output = value;
        else
            c.unknownOptions << a;
    }
    return c;
}

QRect startGeometry(const QSize &desktop)
{
    return QRect(desktop.width() / 2 - 300, desktop.height() / 2 - 230, 600, 460);
}

bool displayAvailable()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int runBatch(VaroProgrammer2 &window, const CommandLine &c, bool unattended, FILE *out)
{
    ConsolePrompter console(out);
    if (unattended)
        window.setPrompter(&console);
    window.setBatchOutput(c.output);

    auto print = [out](const char *text) {
        std::fputs(text, out);
        std::fflush(out);
    };
    for (const QString &option : c.unknownOptions)
        std::fprintf(stderr, "Unknown option %s ignored.\n", option.toLocal8Bit().constData());

    print("Loading Programmer File...");
    const bool loaded = window.parseMcpFile(c.positional.value(0));
    print(loaded ? "Sucessful\n" : "Failed\n");

    QString code;
    if (c.positional.size() > 1)
        window.getValidOp(c.positional.at(1), code);
    else
        window.getDefaultOp(code);

    print("Execute Configuration...");
    const bool executed = window.execute(code);
    print(executed ? "Sucessful\n" : "Failed\n");

    // The pause lets a person at the console read the outcome; nobody reads an unattended run.
    if (!unattended)
        QThread::msleep(2000);
    window.close();
    window.setPrompter(nullptr);
    return loaded && executed ? 0 : 1;
}
