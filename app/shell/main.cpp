// VaroProgrammer2: unattended batch runs on QtCore alone (no widget, no platform plugin);
// every other command line goes to the window program.
#include "backends.h"
#include "batchrun.h"
#include "launch.h"

#include <QCoreApplication>

#if defined(QT_WIDGETS_LIB)
#error "this part of the program links QtCore only"
#endif

int main(int argc, char *argv[])
{
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (const int status = answerWithoutRunning(commandLine); status >= 0)
        return status;

    if (!commandLine.batch || !unattendedRun(commandLine))
        return launch::execWindowProgram(argv);

    QCoreApplication app(argc, argv);
    Fs2ConsoleRunner fs2;
    return runUnattendedBatch(commandLine, &fs2);
}
