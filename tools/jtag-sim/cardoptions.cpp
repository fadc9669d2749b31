// The card's command-line options, taken out of argv before the first generation's
// options are parsed.
#include "card.h"

#include <cstdlib>
#include <cstring>

namespace jtagsim {

const char kCardUsage[] =
    "Second-generation card (Kestre), beside the first-generation controller or alone:\n"
    "  --card ioctl|pipes   the card is on the bus, reached through its IOCTL interface\n"
    "                       {627E1BE5-B588-4FDF-A745-C969D7037735}.sock, or in pipe mode\n"
    "                       through {0B993C5F-D166-48E1-9EF1-5A5AC920C4DB}.sock (the probe)\n"
    "                       and {0B993C5F-D166-48E1-9EF1-5A5AC920C4DB}/PIPE00.sock ...\n"
    "                       PIPE03.sock (endpoints 1, 129, 2, 134)\n"
    "  --card-only          no first-generation controller (implies --card ioctl unless\n"
    "                       --card is given)\n"
    "  --card-running       the card's FPGA is configured from the start\n"
    "  --card-missing-pipe N  pipe mode: PIPE0N does not open\n"
    "  --card-firmware N    command 12 answers N: high nibble major, low minor (0x21)\n"
    "  --card-hardware N    control register 0, the hardware byte (8: rev 2)\n"
    "  --card-board-status N  command 3 answers N (bit 4: stop input) (0)\n"
    "  --card-transfer-size N  answer of the transfer-size query (4096)\n"
    "  --card-adc CH:V      converter channel CH (0-7) reads V (0-255); channel 6\n"
    "                       reads 206 (3296 mV as the library scales it), others 0\n"
    "  --card-port-in P:V   port P (1-4) reads V on the pins the card does not drive (0)\n"
    "  --card-pin-map P:ABCDEFGH  pins of signals 0-7 of port P (identity 01234567)\n"
    "  --card-fault F       command:C, status:C[:always] or fpga-load, as for the\n"
    "                       first generation but on the card (repeatable)\n"
    "  The chain above hangs on port 1; the card keeps its own copy of it.\n";

namespace {

bool number(const char *text, long min, long max, long *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!*text || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// "A:B" with A and B numbers in their ranges.
bool pair(const char *text, long minA, long maxA, long maxB, long *a, long *b)
{
    const char *colon = std::strchr(text, ':');
    if (!colon)
        return false;
    const std::string left(text, colon);
    return number(left.c_str(), minA, maxA, a) && number(colon + 1, 0, maxB, b);
}

} // namespace

int takeCardOptions(int argc, char **argv, CardOptions *o, bool *ok, std::string *error)
{
    *ok = true;
    bool modeGiven = false;
    bool other = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name.rfind("--card", 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const char *value = nullptr;
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = argv[i] + eq + 1;
            name.resize(eq);
        }
        const bool flag = name == "--card-only" || name == "--card-running";
        if (!flag && !value) {
            if (i + 1 >= argc) {
                *ok = false;
                *error = name + " takes a value";
                return kept;
            }
            value = argv[++i];
        }
        long a = 0, b = 0;
        bool good = true;
        if (name == "--card") {
            good = !std::strcmp(value, "ioctl") || !std::strcmp(value, "pipes");
            o->pipes = good && !std::strcmp(value, "pipes");
            modeGiven = true;
        } else if (name == "--card-only") {
            o->only = true;
        } else if (name == "--card-running") {
            o->running = true;
            other = true;
        } else if (name == "--card-missing-pipe") {
            good = number(value, 0, 3, &a);
            o->missingPipe = int(a);
            other = true;
        } else if (name == "--card-firmware" || name == "--card-hardware" || name == "--card-board-status") {
            good = number(value, 0, 255, &a);
            (name == "--card-firmware" ? o->firmware : name == "--card-hardware" ? o->hardware : o->boardStatus) = a;
            other = true;
        } else if (name == "--card-transfer-size") {
            good = number(value, 0, 0x7FFFFFFF, &a);
            o->transferSize = a;
            other = true;
        } else if (name == "--card-adc") {
            good = pair(value, 0, 7, 255, &a, &b);
            if (good)
                o->adc[size_t(a)] = uint8_t(b);
            other = true;
        } else if (name == "--card-port-in") {
            good = pair(value, 1, 4, 255, &a, &b);
            if (good)
                o->portInputs[size_t(a - 1)] = uint8_t(b);
            other = true;
        } else if (name == "--card-pin-map") {
            const char *map = std::strchr(value, ':');
            good = map && number(std::string(value, map).c_str(), 1, 4, &a) && std::strlen(map + 1) == 8;
            unsigned seen = 0;
            for (int s = 0; good && s < 8; ++s) {
                const int pin = map[1 + s] - '0';
                good = pin >= 0 && pin <= 7 && !(seen & (1u << pin));
                seen |= 1u << (pin & 7);
                if (good)
                    o->pinMap[size_t(a - 1)][size_t(s)] = uint8_t(pin);
            }
            other = true;
        } else if (name == "--card-fault") {
            std::string why;
            good = o->faults.add(value, &why) && o->faults.failRequest == 0 && !o->faults.inUse &&
                   !o->faults.oldDriver && !o->faults.noReenumerate;
            other = true;
        } else {
            *ok = false;
            *error = "unknown option " + name;
            return kept;
        }
        if (!good) {
            *ok = false;
            *error = "bad value for " + name + ": " + value;
            return kept;
        }
    }
    if (o->only && !modeGiven)
        modeGiven = true; // the IOCTL interface by default
    if (other && !modeGiven) {
        *ok = false;
        *error = "the --card-... options need --card ioctl|pipes (or --card-only)";
    }
    if (o->missingPipe >= 0 && !o->pipes) {
        *ok = false;
        *error = "--card-missing-pipe needs --card pipes";
    }
    o->present = modeGiven;
    argv[kept] = nullptr;
    return kept;
}

} // namespace jtagsim
