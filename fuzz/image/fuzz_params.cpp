// Motor parameters reader on arbitrary text.
#include "parametersfile.h"

#include <cstdint>
#include <cstdlib>

// Only the result codes 0, 4 and 13 are accepted. On success, the parameter memory must be
// non-empty, a whole number of 128-byte blocks and at most 0xF80 bytes, which is 31 blocks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray paraMem;
    const int result = VaroImage::parseParameters(text, paraMem);
    if (result != 0 && result != 4 && result != 13)
        abort();
    if (result == 0 && (paraMem.isEmpty() || paraMem.size() % 128 != 0 || paraMem.size() > 0xF80))
        abort();
    if (result == 0) {
        // Each block's 64 words add up to 0.
        for (qsizetype b = 0; b < paraMem.size(); b += 128) {
            quint32 sum = 0;
            for (int i = 0; i < 128; i += 2)
                sum += quint8(paraMem[b + i]) | (quint8(paraMem[b + i + 1]) << 8);
            if (sum & 0xFFFF)
                abort();
        }
    }
    return 0;
}
