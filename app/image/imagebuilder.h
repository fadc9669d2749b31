#pragma once

#include "imagestate.h"

namespace VaroImage {

// Builds the image for an execute run: the input steps the product and operation need
// (in the pipeline's order, each failing one adding its message), then, when errorCode
// is still 0, the layout and checksum. Returns true when state.outMem and
// state.imageChecksum are ready for the hand-over.
bool buildImage(const QString &button, const BuildChoices &choices, ImageState &state, BuildMessages &messages);

} // namespace VaroImage
