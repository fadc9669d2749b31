#pragma once

#include "imagestate.h"

namespace VaroImage {

// The layout part of generateOutputMem: lays mem8051, varoMem, fanMem, paraMem and infoMem
// out in state.outMem for the product and operation, sets state.imageChecksum, and turns
// the image into an EEPROM boot image for the EEPROM operations. Hand-over is the caller's.
void generateOutputMem(const QString &button, const BuildChoices &choices, ImageState &state);

// The EEPROM boot image: 257-byte pages of the 8051 program, the engine program and,
// when enabled, the info structure, with a length word in front and a checksum word behind.
QByteArray eepromBootImage(const QByteArray &mem8051, const QByteArray &varoMem, quint16 varoLoadAddr,
                           bool withInfo, quint32 infoAddress, const QByteArray &infoMem);

} // namespace VaroImage
