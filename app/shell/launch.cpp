#include "launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <limits.h>
#include <unistd.h>

namespace launch {
namespace {

// The folder of the running program, from the kernel (no Qt object exists yet).
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string p(path, size_t(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

} // namespace

const char *windowProgramName()
{
    return "VaroProgrammer2-window";
}

int execWindowProgram(char *argv[])
{
    const std::string folder = programFolder();
    // Beside the program in the build tree; in the helper folder once installed.
    const std::string candidates[] = {folder + "/" + windowProgramName(),
                                      folder + "/" VARO_WINDOW_RELATIVE_DIR "/" + windowProgramName()};
    int error = ENOENT;
    std::string tried;
    for (const std::string &candidate : candidates) {
        if (access(candidate.c_str(), X_OK) != 0) {
            tried = candidate;
            continue;
        }
        execv(candidate.c_str(), argv);
        error = errno;
        tried = candidate;
    }
    std::fprintf(stderr, "VaroProgrammer2: cannot start %s: %s\n", tried.c_str(), std::strerror(error));
    return 1;
}

} // namespace launch
