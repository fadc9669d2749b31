/* Reads the IDCODEs of the devices on a JTAG chain through the kestre_jtag library, loaded at
 * run time with dlopen as any client program would.
 *   jtag-idcodes [path/to/libkestre_jtag.so] [target millivolts]
 * With the controller emulator: KESTRE_JTAG_SIM=<its socket folder> jtag-idcodes build/... */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef int (*hard_reset_fn)(int);
typedef int (*void_fn)(void);
typedef char *(*info_fn)(void);
typedef int (*scan_fn)(unsigned short *, int, unsigned short *);

#define MAX_DEVICES 16

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "libkestre_jtag.so";
    const int millivolts = argc > 2 ? atoi(argv[2]) : 3300;
    void *lib = dlopen(path, RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    hard_reset_fn hard_reset = (hard_reset_fn)dlsym(lib, "hard_reset");
    info_fn get_driver_info = (info_fn)dlsym(lib, "get_driver_info");
    void_fn tms_reset = (void_fn)dlsym(lib, "tms_reset");
    void_fn disconnect = (void_fn)dlsym(lib, "disconnect");
    scan_fn scan_dr = (scan_fn)dlsym(lib, "scan_dr");
    if (!hard_reset || !get_driver_info || !tms_reset || !disconnect || !scan_dr) {
        fprintf(stderr, "%s lacks the expected functions\n", path);
        return 1;
    }

    int rc = hard_reset(millivolts);
    if (rc != 0) {
        fprintf(stderr, "hard_reset: %d (no controller?)\n", rc);
        return 1;
    }
    printf("%s\n", get_driver_info());
    if ((rc = tms_reset()) != 0) {
        fprintf(stderr, "tms_reset: %d\n", rc);
        return 1;
    }

    /* After Test-Logic-Reset every device with an IDCODE register has it selected. Shift ones in:
     * the IDCODEs come out first (bit 0 is always 1), then the ones we shifted in. */
    unsigned short tdi[2 * MAX_DEVICES + 2], tdo[2 * MAX_DEVICES + 2];
    for (int i = 0; i < 2 * MAX_DEVICES + 2; ++i) {
        tdi[i] = 0xFFFF;
        tdo[i] = 0;
    }
    if ((rc = scan_dr(tdi, 32 * (MAX_DEVICES + 1), tdo)) != 0) {
        fprintf(stderr, "scan_dr: %d\n", rc);
        return 1;
    }
    int devices = 0;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        const unsigned long id = (unsigned long)tdo[2 * i] | (unsigned long)tdo[2 * i + 1] << 16;
        if (id == 0xFFFFFFFFul)
            break;
        printf("device %d: IDCODE 0x%08lX\n", i, id);
        ++devices;
    }
    printf("%d device(s), nearest to TDO first\n", devices);
    disconnect();
    dlclose(lib);
    return 0;
}
