/*
 * Ties process lifetime and back-end binding to the shared library state returned by lib().
 * processAttach creates the two named locks and joins the shared attach block. processDetach does
 * one of two things: if other processes are still attached, it only leaves the block; otherwise it
 * parks the bound back end and detaches the block, passing the names of both locks. hardReset
 * binds a back end once, probing the gen1 controller under the tavrin lock and then the gen2
 * controller under kestreLock, and every later call goes straight to that back end's reset.
 */
#include "frame.h"

#include "backend.h"
#include "device/libstate.h"
#include "device/report.h"
#include "gen1/gen1.h"
#include "gen2/gen2.h"

#include <string>

namespace kestre {

void processAttach()
{
    LibState &s = lib();
    // A failed create only shows a message; attach goes on after either failure.
    if (!s.tavrin.create())
        showMessage("Semaphore creation failed", "The creation of semaphore has failed.\nRunning multiple programs "
                                                 "which uses Tavrin controller may hang the system.");
    if (!s.kestreLock.create())
        showMessage("Semaphore creation failed", "The creation of semaphore has failed.\nRunning multiple programs "
                                                 "which uses Kestre controller may hang the system.");
    // attached records whether this process joined the shared block, and processDetach reads it to
    // choose between leaving and detaching.
    s.attached = s.block.attach();
    gen2::defaultPinMap();
}

void processDetach()
{
    LibState &s = lib();
    // Marks the library as detaching before any teardown step runs.
    s.detaching = true;
    // When leaveIfOthers succeeds, other processes remain attached, so this one leaves without
    // touching the controller.
    if (s.attached && s.block.leaveIfOthers()) {
        s.attached = false;
        return;
    }
    if (Backend *b = s.backend) {
        b->setVoltage(1250);
        b->configureIo(0, 0);
        b->configureIo(1, 0);
        b->configureIo(2, 0);
        b->disconnect();
    }
    if (s.attached) {
        const std::string names[2] = {s.tavrin.name(), s.kestreLock.name()};
        s.block.detach(names, 2);
        s.attached = false;
    }
}

int hardReset(int millivolts)
{
    LibState &s = lib();
    // Once bound, the back end stays for the process and reset goes straight to it.
    if (s.backend)
        return s.backend->reset(millivolts);
    // -3 is the library's device-failure code; it is returned here when the lock cannot be taken.
    if (!s.tavrin.take())
        return -3;
    // The lock is released before binding because gen1 reset takes it again itself.
    const bool found = gen1::deviceCheck() == 0;
    s.tavrin.release();
    if (found) {
        s.backend = &gen1Backend();
    } else {
        // gen2 is probed only when gen1 did not answer; if neither finds its controller, backend
        // stays null and the call returns -3.
        if (!s.kestreLock.take())
            return -3;
        if (gen2::deviceCheck() == 0)
            s.backend = &gen2Backend();
        s.kestreLock.release();
    }
    return s.backend ? s.backend->reset(millivolts) : -3;
}

} // namespace kestre
