/*
 * Runs one build from the product and operation texts: it picks which input steps run (parameters,
 * engine firmware, Motor1, Motor2, 8051 HEX) and in what order, and sets the ZUNMH477 memory
 * geometry itself. All steps share the same ImageState and add to the same message list. The
 * output layout runs only when errorCode is still 0 at the end.
 */
#include "imagebuilder.h"

#include "engineimage.h"
#include "intelhexreader.h"
#include "outputlayout.h"
#include "parametersfile.h"

namespace VaroImage {

bool buildImage(const QString &button, const BuildChoices &choices, ImageState &state, BuildMessages &messages)
{
    const QString &p = choices.product;
    const QString &t = choices.operation;
    auto has = [](const QString &text, const char *fragment) { return text.contains(QLatin1String(fragment)); };

    // Cleared first so the 8051 reader's info-structure check only sees a placement made by this
    // run's engine step.
    state.infoPlaced = false;
    state.infoBoxChecked = false;

    // This test must come before the general ZUNMH477 branch, which would otherwise take the
    // parameters-only operation and run the firmware step.
    if (has(p, "ZUNMH477") && has(t, "ZelCable: Program Parameters OTP")) {
        state.memSize = 0xF80;
        state.varoMaxSize = 0xF7F;
        state.errorCode = 0;
        generateMParaVaro(choices, state, messages);
    } else if (has(p, "ZUNMH477")) {
        state.memSize = 0x3F80;
        state.varoMaxSize = 0x3F7F;
        state.errorCode = 0;
        generateTINEVaro(choices, state, messages);
        // Parameters are read after the firmware into the same geometry, and only for the two
        // operations that carry both.
        if (has(t, "Generate OTP") || has(t, "Program Firmware & Parameters OTP"))
            generateMParaVaro(choices, state, messages);
    } else {
        state.errorCode = 0;
        const bool b9 = has(p, "ZUNMB9");
        if (b9 && has(t, "Program OTP without Motor1")) {
            // Only Motor2 goes into this image.
            generateFanVaro(choices, state, messages);
        } else if (b9 && has(t, "Program OTP with Motor1")) {
            generateFanVaro(choices, state, messages);
            generateVaroMem(choices, state, messages);
        } else if (b9 && has(t, "Program flash without Motor1 & Motor2")) {
            generate8051Mem(choices, state, messages);
        } else {
            // Motor1 runs before the 8051 reader because the reader uses state.infoPlaced, which
            // is set by this run.
            generateVaroMem(choices, state, messages);
            if (b9 && (choices.motor2 || has(t, "Generate flash + OTP")))
                generateFanVaro(choices, state, messages);
            // Once an earlier step has failed, the 8051 file is not read, so only the first
            // failure's message is added.
            if (state.errorCode == 0)
                generate8051Mem(choices, state, messages);
        }
        // The result is a built image, so a previously loaded one no longer counts as loaded.
        state.imageLoaded = false;
    }

    if (state.errorCode != 0)
        return false;
    generateOutputMem(button, choices, state);
    return true;
}

} // namespace VaroImage
