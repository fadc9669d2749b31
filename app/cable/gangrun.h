#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Prompter;

// Gang programming: one cable operation run on many ports at once, each port with its
// own controller on its own thread and its own copy of the image. A failing port never
// stops the others; Ctrl-C aborts every port as their Abort buttons would.
namespace gang {

enum class Cable { FirstGeneration, SecondGeneration };

struct Job
{
    Cable cable = Cable::FirstGeneration;
    QStringList ports;
    quint32 baudRate = 0;
    QString button;    // the action code
    QString product;   // product text
    QString operation; // operation text
    quint32 checksum = 0;
    QByteArray image; // built once; every port works on a copy
    // Read-backs: the file each port's name is inserted into (see outputFileFor).
    // Empty: nothing is written.
    QString output;
    // Images read from the first-generation cable's EEPROM are as long as the data the
    // cable stored.
    bool cutToDataNumber = false;
};

struct PortResult
{
    QString port;
    bool passed = false;
    QString reason; // why it failed
};

// Runs the job on every port and returns when all have finished, one result per port
// in the order of job.ports. Every message of a port goes to console with the port's
// name before each of its lines, one whole message at a time; console must not be
// interactive (nobody could answer a dialog from a worker thread).
QList<PortResult> run(const Job &job, Prompter &console);

// The result lines ("PORT: Sucessful", "PORT: Failed: reason") and the summary
// ("3 of 4 passed").
QStringList resultLines(const QList<PortResult> &results);

// The port's name as a file name may carry it: the last part of its path, with every
// character other than a letter, a digit, '.', '-' or '_' turned into '_'.
QString portFileName(const QString &port);
// output with "-" and the port's file name inserted before the extension:
// "read.bin" on /dev/ttyUSB0 is "read-ttyUSB0.bin".
QString outputFileFor(const QString &output, const QString &port);

// Why a port list cannot be run, or empty when it can: an empty list or an empty item,
// a port named twice (also under another name of the same device), and, when each port
// writes a file, two ports whose files would be the same.
QString checkPorts(const QStringList &ports, bool writesFiles);

} // namespace gang
