#pragma once
// Transport to a controller emulator over Unix-domain stream sockets in the folder named by
// KESTRE_JTAG_SIM (wire protocol in README.md).
#include "device/transport.h"

#include <string>

namespace kestre {

class SimTransport : public Transport
{
public:
    std::unique_ptr<DeviceHandle> open(const char *interfaceClass) override;
    std::unique_ptr<PipeSet> openPipes(const char *interfaceClass) override;
    // The socket folder, empty when KESTRE_JTAG_SIM is not set.
    static std::string folder();
};

// Connects to a stream socket; -1 on failure.
int connectSocket(const std::string &path);
bool writeAll(int fd, const void *data, size_t n);
bool readAll(int fd, void *data, size_t n);

} // namespace kestre
