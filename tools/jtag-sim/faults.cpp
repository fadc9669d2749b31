/*
 * Parses one fault text of the form "kind" or "kind:arg" into a field of Faults; a kind that needs
 * a number goes through the local parser, and anything unmatched fails with "unknown fault: " plus
 * the whole text in `error`.
 */
#include "faults.h"

#include <cstdlib>

namespace jtagsim {

namespace {

// An empty text fails; strtol uses base 0, so "0x14" is hex. Trailing characters or a value
// outside [min, max] fail, and `out` is then left unchanged.
bool number(const std::string &text, long min, long max, long *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || v < min || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

bool Faults::add(const std::string &text, std::string *error)
{
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    // With no colon the argument is empty, so "command" or "transfer" alone fails the number
    // check.
    const std::string arg = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    long v = 0;
    // The transfer count must be at least 1, because 0 in failRequest means no fault.
    if (kind == "transfer" && number(arg, 1, 0x7FFFFFFF, &v)) {
        failRequest = uint64_t(v);
    } else if (kind == "command" && number(arg, 0, 255, &v)) {
        failCommand = int(v);
    } else if (kind == "status") {
        std::string code = arg;
        // "status:5:always" gives badStatus 5 with badStatusAlways set; "status:5:once" fails.
        const size_t more = arg.find(':');
        if (more != std::string::npos) {
            if (arg.substr(more + 1) != "always") {
                *error = "unknown fault: " + text;
                return false;
            }
            badStatusAlways = true;
            code = arg.substr(0, more);
        }
        if (!number(code, 0, 255, &v)) {
            *error = "unknown fault: " + text;
            return false;
        }
        badStatus = int(v);
    } else if (text == "in-use") {
        inUse = true;
    } else if (text == "old-driver") {
        oldDriver = true;
    } else if (text == "fpga-load") {
        fpgaLoad = true;
    } else if (text == "no-reenumerate") {
        noReenumerate = true;
    } else {
        *error = "unknown fault: " + text;
        return false;
    }
    return true;
}

} // namespace jtagsim
