#pragma once

#include "fs2progdialog.h"

#include <QByteArray>
#include <QString>

class Prompter;
class QWidget;

// The one call the main window makes for every FS2 run (program, verify, compare,
// checksum, upload). It checks that a console is configured ("File missing"), runs
// FS2ProgDialog modally and returns its result. For an upload ("u") it then reads
// the file the console wrote into outMem (replacing it); a missing file is reported
// as "File missing". Otherwise outMem is only read.
bool runFs2(QWidget *parent, Prompter &prompter, QByteArray &outMem, const QString &fs2Path,
            quint32 tckRate, FS2MEM kind, const QString &button, quint32 expectedChecksum,
            int sumWidth, const Fs2Timing &timing = Fs2Timing());
