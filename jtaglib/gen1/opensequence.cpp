/*
 * Opens the first-generation controller at most once per check and keeps it in the shared library
 * state. The ready interface is used as is; otherwise the loader interface either joins a
 * controller already configured elsewhere or has its firmware downloaded and is reopened, after
 * which the FPGA image is loaded when none is configured or the loader path was taken. Every
 * failure goes through fail, which clears the checked flag and the device so the next call starts
 * over. A failed FPGA load sets loadFailed, so later checks return -3 at once.
 */
#include "device/libstate.h"
#include "device/report.h"
#include "device/transfers.h"
#include "gen1/gen1.h"
#include "loaders/loaders.h"

namespace kestre::gen1 {

void deviceUnCheck()
{
    LibState &s = lib();
    s.deviceChecked = false;
    s.device.reset();
    s.usbVersion = 0;
}

namespace {

int fail()
{
    deviceUnCheck();
    return -3;
}

} // namespace

int deviceCheck(const uint8_t *fpgaImage, uint32_t fpgaLength)
{
    LibState &s = lib();
    if (s.deviceChecked)
        return 0;
    if (s.loadFailed)
        return -3; // a failed FPGA load is not retried while the library stays loaded
    loaders::Item image = loaders::Item::FpgaReady;
    if (auto ready = openInterface(kTavrinReady)) {
        s.device = std::move(ready);
        s.loaderInUse = false;
    } else {
        auto loader = openInterface(kTavrinLoader);
        if (!loader)
            return fail();
        s.loaderInUse = true;
        s.device = std::move(loader);
        // Command 19 returns the configuration byte in reply[1]; nonzero means the controller is
        // already configured.
        buildCommand(19);
        if (sendCommand(4) != 0 || readReply(2) != 0)
            return fail();
        const uint8_t config = s.reply[1];
        if (config != 0) {
            // Already configured: a DRN-2000 controller shared by several programs.
            buildCommand(11);
            const bool ok = sendCommand(4) == 0 && readReply(2) == 0 && s.reply[0] == 1;
            // Joining needs both a successful command 11 and bit 7 of the configuration byte;
            // register 15 is then read, raised by one (wrapping at 255) and written back.
            if (ok && (config & 0x80)) {
                uint8_t users = 0;
                testRRegister(15, &users);
                users = uint8_t(users + 1);
                testWRRegister(15, &users);
                s.fastClock = false;
                s.deviceChecked = true;
                return 0;
            }
            // With bit 7 clear a message is shown before failing; with bit 7 set but command 11
            // failing, the failure is silent.
            if (!(config & 0x80))
                showMessage("Controller Error",
                            "DRN-2000 JTAG Controller is currently being used by another application.");
            return fail();
        }
        auto reopened = loaders::downloadFirmware(s.device.get());
        if (!reopened)
            return fail();
        s.device = std::move(reopened);
        image = loaders::Item::FpgaLoader;
    }
    // skipFpgaOnce skips both the configuration query and the load for this single check.
    if (s.skipFpgaOnce) {
        s.skipFpgaOnce = false;
    } else {
        buildCommand(19);
        if (sendCommand(4) != 0 || readReply(2) != 0)
            return fail();
        if (s.reply[1] == 0 || s.loaderInUse) {
            const loaders::Blob builtin = loaders::builtin(image);
            const uint8_t *data = fpgaImage ? fpgaImage : builtin.data;
            const uint32_t length = fpgaImage ? fpgaLength : builtin.size;
            if (!loaders::loadFpga(data, length)) {
                s.loadFailed = true;
                return fail();
            }
            if (s.loaderInUse) {
                // The register write goes through a command reply, which replaces lastValue; it is
                // put back so lastValue keeps the value the earlier reply left.
                const uint8_t lastValue = s.lastValue;
                uint8_t one = 1;
                testWRRegister(15, &one);
                s.lastValue = lastValue;
            }
        }
    }
    // The fast clock is used only on the ready interface, and only when bit 0 of the last reply
    // value is set.
    s.fastClock = !s.loaderInUse && (s.lastValue & 1);
    s.deviceChecked = true;
    return 0;
}

} // namespace kestre::gen1
