// The console's log is written by an outside program: any text must be judged
// without a crash, for every operation kind.
#include "fs2log.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("VaroPgm.log");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    for (int kind = 0; kind <= 5; ++kind) {
        QString checksum;
        isFS2LogGood(kind, path, checksum);
    }
    return 0;
}
