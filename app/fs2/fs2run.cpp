#include "fs2run.h"

#include "prompter.h"

#include <QFile>

bool runFs2(QWidget *parent, Prompter &prompter, QByteArray &outMem, const QString &fs2Path,
            quint32 tckRate, FS2MEM kind, const QString &button, quint32 expectedChecksum,
            int sumWidth, const Fs2Timing &timing)
{
    if (fs2Path.isEmpty()) {
        prompter.critical(QStringLiteral("File missing"),
                          QStringLiteral("Please select FS2 Setup from the Tools menu to specify the "
                                         "FS2 Console application."));
        return false;
    }
    const bool upload = fs2OperationKind(button) == FS2OP_UPLOAD;

    // The dialog's working folder is new for this run and goes with the dialog, so the
    // upload file is read before the dialog is destroyed.
    FS2ProgDialog dialog(parent, prompter, outMem, fs2Path, tckRate, kind, button, expectedChecksum, sumWidth,
                         timing);
    dialog.exec();
    if (!dialog.getResult() || !upload)
        return dialog.getResult();

    const QString dataPath = fs2UploadPath(dialog.workDir());
    QFile data(dataPath);
    if (!data.exists() || !data.open(QIODevice::ReadOnly)) {
        prompter.critical(QStringLiteral("File missing"),
                          QStringLiteral("The temporary binary image file %1 created by FS2 could not be opened.")
                              .arg(dataPath));
        return false;
    }
    outMem = data.readAll();
    return true;
}
