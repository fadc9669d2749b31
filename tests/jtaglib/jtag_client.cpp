// A client process of the delivered library for the two-process tests: loads it with dlopen
// (attach), runs the commands read from standard input, unloads it on "quit" (detach).
//   reset MV     hard_reset            -> its result
//   idcodes N    tms_reset, then DR scan of N IDCODEs  -> the IDCODEs in hex
//   loop K N     K times: move to Test-Logic-Reset and read N IDCODEs; "same" when all agree
//   cardcheck    KESTRE_CardCheck (takes the second-generation lock) -> its result
//   quit
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using IntFn = int (*)(int);
using VoidFn = int (*)();
using ScanFn = int (*)(unsigned short *, int, unsigned short *);

void *lib;

template <typename F>
F fn(const char *name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

std::vector<unsigned> idcodes(int n, int *rc)
{
    std::vector<unsigned short> tdi(size_t(2 * n), 0xFFFF), tdo(size_t(2 * n), 0);
    *rc = fn<VoidFn>("tms_reset")();
    if (*rc == 0)
        *rc = fn<ScanFn>("scan_dr")(tdi.data(), 32 * n, tdo.data());
    std::vector<unsigned> out;
    for (int i = 0; i < n; ++i)
        out.push_back(unsigned(tdo[2 * i]) | unsigned(tdo[2 * i + 1]) << 16);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("error %s\n", dlerror());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        int a = 0, b = 0;
        if (std::sscanf(line, "reset %d", &a) == 1) {
            std::printf("%d\n", fn<IntFn>("hard_reset")(a));
        } else if (std::sscanf(line, "idcodes %d", &a) == 1) {
            int rc = 0;
            const auto ids = idcodes(a, &rc);
            std::printf("%d", rc);
            for (unsigned id : ids)
                std::printf(" %08X", id);
            std::printf("\n");
        } else if (std::sscanf(line, "loop %d %d", &a, &b) == 2) {
            int rc = 0;
            const auto first = idcodes(b, &rc);
            bool same = rc == 0;
            for (int k = 1; k < a && same; ++k)
                same = idcodes(b, &rc) == first && rc == 0;
            std::printf("%s\n", same ? "same" : "differ");
        } else if (std::strncmp(line, "cardcheck", 9) == 0) {
            std::printf("%d\n", fn<VoidFn>("KESTRE_CardCheck")());
        } else if (std::strncmp(line, "quit", 4) == 0) {
            break;
        }
        std::fflush(stdout);
    }
    dlclose(lib);
    std::printf("bye\n");
    return 0;
}
