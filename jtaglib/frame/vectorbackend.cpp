/*
 * Implements the repeated-vector calls of VectorBackend once for any back end that supplies a
 * link. Calls that send words to the controller (start, baseVector and scan) get vectorLink().
 * Loading, reading, status and end work only on the shared fmode state and take no link.
 */
#include "backend.h"
#include "gen1/fmode.h"

namespace kestre {

int VectorBackend::fmodeStart(int width, int flags)
{
    return fmode::start(vectorLink(), width, flags);
}

int VectorBackend::fmodeBaseVector(int bits, uint16_t *tdi, int *fieldMap, int type)
{
    return fmode::baseVector(vectorLink(), bits, tdi, fieldMap, type);
}

int VectorBackend::fmodeLoadData(int count, void *data)
{
    return fmode::loadData(count, data);
}

int VectorBackend::fmodeScan(int count, int startAddress)
{
    return fmode::scan(vectorLink(), count, startAddress);
}

int VectorBackend::fmodeStatus(int *failIndex, int *failFlag)
{
    return fmode::status(failIndex, failFlag);
}

int VectorBackend::fmodeEnd()
{
    return fmode::end();
}

int VectorBackend::fmodeReadBuffer(int count, void *out)
{
    return fmode::readBuffer(count, out);
}

} // namespace kestre
