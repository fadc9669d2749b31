/*
 * Console FS2 runner: forwards to the free runFs2 without a parent widget, turning the TCK index
 * into kHz with fs2TckKHz.
 */
#include "backends.h"

#include "fs2operation.h"

bool Fs2ConsoleRunner::runFs2(QByteArray &outMem, const QString &fs2Path, quint32 tckRateIndex, FS2MEM kind,
                              const QString &button, quint32 checksum, int sumWidth, Prompter &prompter)
{
    return ::runFs2(prompter, outMem, fs2Path, fs2TckKHz(int(tckRateIndex)), kind, button, checksum, sumWidth);
}
