// Engine .bin reader on arbitrary bytes, then the info structure and the EEPROM pages built from it.
#include "engineimage.h"
#include "outputlayout.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char *>(data), qsizetype(size));
    VaroImage::EngineFile engine;
    if (!VaroImage::parseEngineFile(file, engine))
        return 0;
    if (engine.program.isEmpty() || engine.program.size() > 0x7FFF)
        abort();
    const QByteArray info = VaroImage::buildInfoStructure(engine);
    if (info.size() < 60 || info.size() > 60 + 127)
        abort();
    const QByteArray eeprom = VaroImage::eepromBootImage(QByteArray(), engine.program, engine.loadAddress, true,
                                                         engine.word4, info);
    if ((eeprom.size() - 6) % 257 != 0)
        abort();
    return 0;
}
