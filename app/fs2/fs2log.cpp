/*
 * Scans the console's log for marker texts that depend on the operation kind. isFS2LogGood reads
 * line by line, keeping the verdict of the last matching line and the text of the last checksum
 * line. isFS2LogComplete reads the whole file and looks for the kind's final marker within
 * finished lines.
 */
#include "fs2log.h"

#include "fs2script.h"

#include <QFile>
#include <QTextStream>

bool isFS2LogGood(int operationKind, const QString &logPath, QString &deviceChecksum)
{
    deviceChecksum.clear();
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    bool good = false;
    QString line;
    while (in.readLineInto(&line)) {
        switch (operationKind) {
        // For programming, checksum and upload a pass, once seen, stays; only the verify kinds let
        // a later "Verification Failed" overturn it.
        case FS2OP_PROGRAM:
            if (line.contains(QLatin1String("Programming Complete")))
                good = true;
            break;
        case FS2OP_VERIFY:
        case FS2OP_PROGRAM_VERIFY:
        case FS2OP_COMPARE:
            if (line.contains(QLatin1String("Verification Failed")))
                good = false;
            if (line.contains(QLatin1String("Verification Passed")))
                good = true;
            break;
        case FS2OP_CHECKSUM:
            if (line.contains(QLatin1String("Checksum:")))
                good = true;
            break;
        case FS2OP_UPLOAD:
            if (line.contains(QLatin1String("Upload Complete")))
                good = true;
            break;
        default:
            break;
        }
        // The checksum text is taken for every kind, and each later checksum line replaces the
        // earlier text.
        const int at = line.indexOf(QLatin1String("Checksum:"));
        if (at >= 0) {
            // The text follows "Checksum: "; a line without the blank keeps what follows the colon.
            const int blank = line.indexOf(QLatin1String("Checksum: "));
            // "Checksum: 0x1A2B" and "Checksum:0x1A2B" both give "0x1A2B", at offsets 10 and 9
            // past the match.
            deviceChecksum = blank >= 0 ? line.mid(blank + 10) : line.mid(at + 9);
        }
    }
    return good;
}

bool isFS2LogComplete(int operationKind, const QString &logPath)
{
    const char *last = nullptr;
    switch (operationKind) {
    case FS2OP_PROGRAM:
        last = "Programming Complete";
        break;
    case FS2OP_UPLOAD:
        last = "Upload Complete";
        break;
    case FS2OP_VERIFY:
    case FS2OP_PROGRAM_VERIFY:
    case FS2OP_CHECKSUM:
    case FS2OP_COMPARE:
        // The verify kinds also end with their checksum line, so they are complete only once it
        // has arrived.
        last = "Checksum:";
        break;
    default:
        return false;
    }
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    // Only whole lines count: the piece written last may end inside a line.
    text.truncate(text.lastIndexOf('\n') + 1);
    const qsizetype at = text.lastIndexOf(last);
    return at >= 0 && text.indexOf('\n', at) >= 0;
}
