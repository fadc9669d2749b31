#pragma once

#include "fs2script.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class Prompter;

// What a session hands an image to. Each call is one complete operation that reports
// through the Prompter it is given; none of them reads the session.

enum class CableGeneration { First = 1, Second = 2 };

// A serial programming cable. Runs the action code (button) for the product and
// operation texts on the cable at port and baud; mem is the image to send or the buffer
// a read-back fills. dataNumber, when given, receives the bytes a read-back delivered.
class CableBackEnd
{
public:
    virtual ~CableBackEnd() = default;
    virtual bool runCable(CableGeneration generation, const QString &button, QByteArray &mem, const QString &port,
                          quint32 baud, const QString &product, const QString &operation, quint32 checksum,
                          Prompter &prompter, quint32 *dataNumber) = 0;
};

// Several cables at once (a gang run): the same operation on every port, each with its own
// copy of mem. Read-backs are written one file per port, output with the port's name
// inserted (output empty: nothing is written). report receives the result lines. True
// when every port passed.
class GangBackEnd
{
public:
    virtual ~GangBackEnd() = default;
    virtual bool runGang(CableGeneration generation, const QStringList &ports, quint32 baud, const QString &button,
                         const QByteArray &mem, const QString &product, const QString &operation, quint32 checksum,
                         const QString &output, Prompter &prompter,
                         const std::function<void(const QString &)> &report) = 0;
};

// The outside JTAG console. tckRateIndex is the index of the TCK rate setting; an upload
// ("u") replaces outMem with what the console read.
class Fs2BackEnd
{
public:
    virtual ~Fs2BackEnd() = default;
    virtual bool runFs2(QByteArray &outMem, const QString &fs2Path, quint32 tckRateIndex, FS2MEM kind,
                        const QString &button, quint32 checksum, int sumWidth, Prompter &prompter) = 0;
};

// Where exports, uploads and saves are written.
class FileExport
{
public:
    virtual ~FileExport() = default;
    // Writes the whole file or reports false.
    virtual bool writeFile(const QString &path, const QByteArray &data) = 0;
};
