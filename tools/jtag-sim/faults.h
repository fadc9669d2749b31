#pragma once

// Faults the emulator plays on request (--fault, repeatable).

#include <cstdint>
#include <string>

namespace jtagsim {

struct Faults
{
    uint64_t failRequest = 0;    // transfer:N   the N-th driver request fails (0: none)
    int failCommand = -1;        // command:C    the write carrying command C fails, once
    int badStatus = -1;          // status:C     the reply to command C carries status 0
    bool badStatusAlways = false; //  status:C:always  every reply to C, not only the first
    bool inUse = false;          // in-use       configured and used by another program
    bool oldDriver = false;      // old-driver   command 12 reports driver level 29
    bool fpgaLoad = false;       // fpga-load    every FPGA load fails
    bool noReenumerate = false;  // no-reenumerate  after a firmware download the controller stays away

    // Parses one --fault value; false with `error` set when it is not one of the above.
    bool add(const std::string &text, std::string *error);
};

} // namespace jtagsim
