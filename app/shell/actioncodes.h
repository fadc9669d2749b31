#pragma once

#include <QString>

// The short action codes ("pv", "x", "ck", ...) that the buttons and the batch
// switches turn an operation into.
namespace actioncodes {

enum class Button { Execute, ProgramVerify, Program };

// Code of an action button for the operation text.
QString forButton(Button button, const QString &operation);

// Batch runs: the code for a switch such as "-x", "-v" or "-us".
QString forBatchSwitch(const QString &operation, const QString &batchSwitch);
// Batch runs without a switch.
QString batchDefault(const QString &operation);

} // namespace actioncodes
