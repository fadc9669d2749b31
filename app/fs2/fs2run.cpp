#include "fs2run.h"

bool runFs2(QWidget *parent, Prompter &prompter, QByteArray &outMem, const QString &fs2Path,
            quint32 tckRate, FS2MEM kind, const QString &button, quint32 expectedChecksum,
            int sumWidth, const Fs2Timing &timing)
{
    if (!fs2ConsoleConfigured(prompter, fs2Path))
        return false;
    // The dialog's working folder is new for this run and goes with the dialog, so the
    // upload file is read before the dialog is destroyed.
    FS2ProgDialog dialog(parent, prompter, outMem, fs2Path, tckRate, kind, button, expectedChecksum, sumWidth,
                         timing);
    dialog.exec();
    return fs2TakeUpload(prompter, dialog.getResult(), button, dialog.workDir(), outMem);
}
