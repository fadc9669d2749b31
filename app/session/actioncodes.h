#pragma once

#include <QString>

// The short action codes ("pv", "x", "ck", ...) that the buttons and the batch
// switches turn an operation into.
namespace actioncodes {

enum class Button { Execute, ProgramVerify, Program };

// Code of an action button for the operation text.
QString forButton(Button button, const QString &operation);

// Batch runs: true for "-x", "-v" and a minus sign followed by an action code; any
// other switch is a usage error.
bool isBatchSwitch(const QString &batchSwitch);
// The code for a valid switch such as "-x", "-v" or "-us". Cable items follow the
// window's buttons ("-x" as Program + Verify, "-v" as Execute).
QString forBatchSwitch(const QString &operation, const QString &batchSwitch);
// Batch runs without a switch.
QString batchDefault(const QString &operation);

// True when the code hands the built image to a back end (cable or console); false
// when the hand-over writes it to a file instead.
bool handsOverToBackEnd(const QString &code, const QString &operation);
// True when running the code on the operation ends by writing a file the user names.
// A batch run saves what an FS2 upload ("u") read; the window keeps it in memory.
bool writesFile(const QString &code, const QString &operation, bool batchRun = false);
// True when the code may change the chip (or the image stored in the cable).
bool changesChip(const QString &code, const QString &operation);

} // namespace actioncodes
