#pragma once

#include <QString>

// Reads the console's log and judges it for one operation kind (Fs2Operation). The
// last line that matches the kind's pass/fail texts decides. deviceChecksum gets the
// text after "Checksum: " of the last checksum line, or stays empty.
// Returns false when the log cannot be opened.
bool isFS2LogGood(int operationKind, const QString &logPath, QString &deviceChecksum);
