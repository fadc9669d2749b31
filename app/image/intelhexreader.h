#pragma once

#include "imagestate.h"

class QIODevice;

namespace VaroImage {

// What the reader needs besides the file: the pre-fill and where the info structure sits.
struct HexReadLimits
{
    quint32 memSize = 0;
    quint8 fill = 0xFF;
    bool checkInfo = false;  // keep records off [infoAddr, infoAddr + infoSize)
    quint32 infoAddr = 0;
    quint32 infoSize = 0;
};

// Fills buffer from an Intel HEX text: memSize fill bytes first, then the data records
// (address minus offset), trailing fill bytes cut off. On false, errorCode is 13 (record
// below offset, or a malformed record: then *badLine holds its line number from 1, else 0)
// or 6 (record over the info structure).
bool readHexFile(QIODevice &file, QByteArray &buffer, quint32 offset, const HexReadLimits &limits,
                 int &errorCode, int *badLine = nullptr);

// Reads choices.hexPath into state.mem8051 and applies the product's size rules.
void generate8051Mem(const BuildChoices &choices, ImageState &state, BuildMessages &messages);

} // namespace VaroImage
