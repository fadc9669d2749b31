#pragma once

// The program is two executables: VaroProgrammer2 runs unattended batch runs on QtCore
// alone and hands every other command line, unchanged, to the window program beside it
// (or in the installed helper folder), which can show windows.
namespace launch {

// File name of the window program.
const char *windowProgramName();

// Replaces this process by the window program with the same arguments (the process id
// stays, so signals and the caller's wait still reach the run). Returns only when that
// fails, after saying why on standard error.
int execWindowProgram(char *argv[]);

} // namespace launch
