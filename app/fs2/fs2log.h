#pragma once

#include <QString>

// Reads the console's log and judges it for one operation kind (Fs2Operation). The
// last line that matches the kind's pass/fail texts decides. deviceChecksum gets the
// text after "Checksum: " of the last checksum line, or stays empty.
// Returns false when the log cannot be opened.
bool isFS2LogGood(int operationKind, const QString &logPath, QString &deviceChecksum);

// True when the log already holds, as a whole line, the last line the operation kind's
// script prints (its checksum line, "Programming Complete" or "Upload Complete"): the
// console writes its log in pieces, and a log read before that line is not final.
bool isFS2LogComplete(int operationKind, const QString &logPath);
