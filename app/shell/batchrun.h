#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdio>

class VaroProgrammer2;

// The command line: nothing, a project file, or "-a project [switch]" with options
// of the form --name or --name=value anywhere after "-a".
struct CommandLine {
    bool batch = false;
    QStringList positional; // after "-a": project file, then the optional switch
    bool unattended = false; // --unattended
    QString output;          // --output=FILE
    QStringList unknownOptions;
};

CommandLine parseCommandLine(const QStringList &arguments); // without the program name

// Where the main window opens on a desktop of the given size (left and top may be
// negative on a small desktop).
QRect startGeometry(const QSize &desktop);

// True when a window can be shown (an X11 or Wayland display is named).
bool displayAvailable();

// Runs the batch road on a constructed window and returns the exit status:
// 0 when loading and executing both succeeded, else 1.
int runBatch(VaroProgrammer2 &window, const CommandLine &commandLine, bool unattended, FILE *out = stdout);
