// Intel HEX reader on arbitrary text: every input either loads or is refused, never read out of bounds.
#include "intelhexreader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    VaroImage::HexReadLimits limits;
    limits.memSize = 0x8000;
    limits.fill = size % 2 ? 0x00 : 0xFF;
    limits.checkInfo = true;
    limits.infoAddr = 0x4FA0;
    limits.infoSize = 76;
    QByteArray image;
    int errorCode = 0;
    int badLine = 0;
    const bool ok = VaroImage::readHexFile(buffer, image, 0, limits, errorCode, &badLine);
    // 16-bit addresses and at most 255 bytes a record bound the image.
    if (ok && image.size() > 0x10000 + 255)
        abort();
    if (!ok && errorCode != 13 && errorCode != 6)
        abort();
    return 0;
}
