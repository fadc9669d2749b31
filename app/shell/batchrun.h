#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

class Fs2BackEnd;
class VaroProgrammer2;
class VaroSession;

// The command line: nothing, a project file, or "-a project [switch]" with options
// of the form --name or --name=value anywhere after "-a"; --help and --version
// anywhere.
struct CommandLine {
    bool batch = false;
    bool help = false;       // --help
    bool version = false;    // --version
    QStringList positional;  // after "-a": project file, then the optional switch
    bool unattended = false; // --unattended
    QString output;          // --output=FILE
    QStringList ports;       // --ports=PORT1,PORT2,...: a gang run on every port at once
    QStringList unknownOptions;
    QString usageError;      // why the line cannot be run; empty when it can
};

CommandLine parseCommandLine(const QStringList &arguments); // without the program name
// The same on main's arguments.
CommandLine parseCommandLine(int argc, char *argv[]);

// Why a gang run (--ports) cannot run the project's operation with the action code, or
// empty when it can: only ZelCable items running one of the cable's own codes may, and
// when every port writes a file, no two ports may write the same one.
QString gangUsageError(const CommandLine &commandLine, const QString &code, const QString &operation);

// What --help prints: the command line, every switch with its action code, the
// options and the exit statuses.
QString usageText();
// What --version prints.
QString versionText();

// Answers --help, --version and a usage error as the program does, before anything else
// (no display, no window, no settings). Returns the exit status, or -1 when the command
// line is to be run.
int answerWithoutRunning(const CommandLine &commandLine);

// Exit statuses of a batch run.
enum BatchStatus { BatchSucceeded = 0, BatchFailed = 1, BatchUsageError = 2, BatchInterrupted = 130 };

// Where the main window opens on a desktop of the given size (left and top may be
// negative on a small desktop).
QRect startGeometry(const QSize &desktop);

// True when a window can be shown (an X11 or Wayland display is named).
bool displayAvailable();

// True when a batch run must not wait on anybody: --unattended, no display, or one of
// the platforms that draw nothing named in QT_QPA_PLATFORM.
bool unattendedRun(const CommandLine &commandLine);

// An unattended batch run on a session of its own with the program's cable and gang
// back ends and the given console back end (none: console items are refused). Needs a
// QCoreApplication; returns the exit status.
int runUnattendedBatch(const CommandLine &commandLine, Fs2BackEnd *fs2);

// What a window adds to a batch run: it loads the project into what it shows, and ends
// the run by closing (which stores the settings). Without them the session loads the
// project itself and stores the settings at the end.
struct BatchView {
    std::function<bool(const QString &)> loadProject;
    std::function<void()> close;
};

// Runs the batch road on a session and returns the exit status: 0 when loading and
// executing both succeeded, 1 when either failed (a named project that cannot be
// loaded runs nothing and stores no settings), 130 when the run was interrupted.
int runBatch(VaroSession &session, const CommandLine &commandLine, bool unattended, FILE *out = stdout,
             FILE *err = stderr, const BatchView &view = BatchView());
// The same on a constructed window (the attended road).
int runBatch(VaroProgrammer2 &window, const CommandLine &commandLine, bool unattended, FILE *out = stdout,
             FILE *err = stderr);
