/*
 * Window FS2 runner: forwards to the free runFs2 with the parent widget, turning the TCK index
 * into a rate through JtagTckDialog::GetFs2TckInt.
 */
#include "backends.h"

#include "fs2run.h"
#include "jtagtckdialog.h"

bool Fs2Runner::runFs2(QByteArray &outMem, const QString &fs2Path, quint32 tckRateIndex, FS2MEM kind,
                       const QString &button, quint32 checksum, int sumWidth, Prompter &prompter)
{
    return ::runFs2(m_parent, prompter, outMem, fs2Path, JtagTckDialog::GetFs2TckInt(int(tckRateIndex)), kind,
                    button, checksum, sumWidth);
}
