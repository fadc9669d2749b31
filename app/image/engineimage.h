#pragma once

#include "imagestate.h"

class QIODevice;

namespace VaroImage {

// The parts of an engine .bin file the builder uses.
struct EngineFile
{
    quint16 loadAddress = 0;
    quint16 word4 = 0;
    quint16 word5 = 0;
    QByteArray line1;     // description line 1 (line 0 is not used)
    QByteArray line2;     // description line 2
    QByteArray pairs;     // table list A: the leading byte pairs, each pair swapped
    QByteArray tail;      // table list B: the remaining table bytes in file order
    QByteArray program;
};

// Parses an engine .bin image. False when the header, description, table or program
// block lies (partly) outside the data, or the program is empty.
bool parseEngineFile(const QByteArray &data, EngineFile &engine);

// The Varo Info Structure for an engine program (60 bytes plus the table).
QByteArray buildInfoStructure(const EngineFile &engine);

// Parses the info address box: blanks around it, optional 0x/0X, hexadecimal digits only,
// at most 0xFFFFFFFF. Returns false for anything else.
bool parseInfoAddress(const QString &text, quint32 &value);

// The three engine steps: Motor1 (with the info structure), Motor2, and the ZUNMH477 firmware.
void generateVaroMem(const BuildChoices &choices, ImageState &state, BuildMessages &messages);
void generateFanVaro(const BuildChoices &choices, ImageState &state, BuildMessages &messages);
void generateTINEVaro(const BuildChoices &choices, ImageState &state, BuildMessages &messages);

// The ZUNMB9 modes that put Motor2, Motor1 and the structure into OTP.
bool isZunmb9OtpMode(const BuildChoices &choices);

} // namespace VaroImage
