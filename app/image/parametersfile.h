#pragma once

#include "imagestate.h"

#include <optional>

namespace VaroImage {

// Largest parameter image: 31 blocks of 128 bytes.
constexpr int maxParameterBytes = 0xF80;

// The number a value line of a parameters file holds (hexadecimal after "0x"/"0X",
// binary after "0b"/"0B", decimal otherwise), or nothing when the line has none.
std::optional<quint16> parseParameterValue(const QByteArray &line);

// Parses a parameters text into 128-byte blocks (63 little-endian values and a checksum
// word each). Returns 0, 13 (no block, a block without "MOTOR1_REGS", or a value line
// without a number) or 4 (more than 31 blocks).
int parseParameters(const QByteArray &text, QByteArray &paraMem);

// Reads choices.hexPath (the parameters file) into state.paraMem.
void generateMParaVaro(const BuildChoices &choices, ImageState &state, BuildMessages &messages);

} // namespace VaroImage
