#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdio>

class VaroProgrammer2;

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

// Why a gang run (--ports) cannot run the project's operation with the action code, or
// empty when it can: only ZelCable items running one of the cable's own codes may, and
// when every port writes a file, no two ports may write the same one.
QString gangUsageError(const CommandLine &commandLine, const QString &code, const QString &operation);

// What --help prints: the command line, every switch with its action code, the
// options and the exit statuses.
QString usageText();
// What --version prints.
QString versionText();

// Exit statuses of a batch run.
enum BatchStatus { BatchSucceeded = 0, BatchFailed = 1, BatchUsageError = 2, BatchInterrupted = 130 };

// Where the main window opens on a desktop of the given size (left and top may be
// negative on a small desktop).
QRect startGeometry(const QSize &desktop);

// True when a window can be shown (an X11 or Wayland display is named).
bool displayAvailable();

// Runs the batch road on a constructed window and returns the exit status: 0 when
// loading and executing both succeeded, 1 when either failed (a named project that
// cannot be loaded runs nothing and stores no settings), 130 when the run was
// interrupted.
int runBatch(VaroProgrammer2 &window, const CommandLine &commandLine, bool unattended, FILE *out = stdout,
             FILE *err = stderr);
