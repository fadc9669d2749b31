#pragma once
// Expected console scripts, written out line by line from the documented line lists.
// The golden tests compare the generator's files with these.

#include "fs2script.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace expected {

struct Job {
    FS2MEM kind;
    int op;        // 0 program, 1 verify, 2 program+verify, 3 checksum, 4 upload, 5 compare
    int width;     // 8 or 16
    quint32 tck;   // kHz, 0 = console's own
    QByteArray image;
    QString workDir;
    QString logPath;
};

QStringList startupScript(const QString &consoleDir, const QString &workDir);
QStringList script(const Job &job);

} // namespace expected
