// Attach and detach of the delivered library, run by the loader of each client process.
#include "frame.h"

__attribute__((constructor)) static void kestreAttach()
{
    kestre::processAttach();
}

__attribute__((destructor)) static void kestreDetach()
{
    kestre::processDetach();
}
