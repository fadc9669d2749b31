/*
 * Adapters that run ZelCable operations. CableRunner runs one cable on one port through the first-
 * or second-generation communication class. GangRunner packs the same choices into a gang job run
 * on several ports at once. In CableRunner the communication object is built with every setting
 * and then only asked for its result and data number. GangRunner passes each per-port result line
 * to the caller's report function.
 */
#include "backends.h"

#include "gangrun.h"
#include "newzelcablecomm.h"
#include "zelcablecomm.h"

#include <algorithm>

bool CableRunner::runCable(CableGeneration generation, const QString &button, QByteArray &mem, const QString &port,
                           quint32 baud, const QString &product, const QString &operation, quint32 checksum,
                           Prompter &prompter, quint32 *dataNumber)
{
    // Only First picks the older class; every other generation value falls through to
    // NewZelcableComm.
    if (generation == CableGeneration::First) {
        zelcableComm comm(mem, baud, port, button, product, operation, checksum, prompter, m_parent);
        // The data number is optional: a null pointer skips it, and the boolean result is returned
        // either way.
        if (dataNumber)
            *dataNumber = comm.getDataNumber();
        return comm.getResult();
    }
    NewZelcableComm comm(mem, baud, port, button, product, operation, checksum, prompter, m_parent);
    if (dataNumber)
        *dataNumber = comm.getDataNumber();
    return comm.getResult();
}

bool GangRunner::runGang(CableGeneration generation, const QStringList &ports, quint32 baud, const QString &button,
                         const QByteArray &mem, const QString &product, const QString &operation, quint32 checksum,
                         const QString &output, Prompter &prompter,
                         const std::function<void(const QString &)> &report)
{
    gang::Job job;
    const bool second = generation == CableGeneration::Second;
    // Any generation other than Second runs the gang as first generation, matching the choice in
    // runCable.
    job.cable = second ? gang::Cable::SecondGeneration : gang::Cable::FirstGeneration;
    job.ports = ports;
    job.baudRate = baud;
    job.button = button;
    job.product = product;
    job.operation = operation;
    job.checksum = checksum;
    job.image = mem;
    job.output = output;
    // Images read from the first-generation cable's EEPROM are as long as the data it stored.
    job.cutToDataNumber = !second && product.contains(QLatin1String("B6"));
    const QList<gang::PortResult> results = gang::run(job, prompter);
    // The report function gets every line from resultLines in order, before the overall verdict is
    // computed.
    for (const QString &line : gang::resultLines(results))
        report(line);
    // The gang passes only when every port passed. An empty result list counts as passed, since
    // std::all_of is true on an empty range.
    return std::all_of(results.begin(), results.end(), [](const gang::PortResult &r) { return r.passed; });
}
