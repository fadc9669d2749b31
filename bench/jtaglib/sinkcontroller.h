#pragma once
// A stand-in controller for timing the host side: a socket that answers every driver request at
// once (so only the library and the socket transport are timed), opened as the library's device.
#include "device/libstate.h"
#include "device/simtransport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchsink {

// Answers driver requests on one connection: success, the input buffer back as output (reads
// get zeros), 4096 for the transfer-size query.
inline void serve(int fd)
{
    std::vector<uint8_t> buf;
    for (;;) {
        uint32_t head[2];
        if (!kestre::readAll(fd, head, 8))
            break;
        buf.resize(head[1]);
        if (!kestre::readAll(fd, buf.data(), head[1]))
            break;
        if (head[0] == kestre::kTransferSizeQuery && buf.size() == 5) {
            const uint32_t size = 4096;
            std::memcpy(&buf[1], &size, 4);
        } else if (buf.size() >= 38 && (buf[13] & 0x80)) {
            std::memset(buf.data() + 38, 0, buf.size() - 38);
        }
        const uint32_t reply[2] = {1, uint32_t(buf.size())};
        if (!kestre::writeAll(fd, reply, 8) || !kestre::writeAll(fd, buf.data(), buf.size()))
            break;
    }
    ::close(fd);
}

struct Sink
{
    Sink()
    {
        char tmpl[] = "/tmp/kestre-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("KESTRE_JTAG_SIM", dir.c_str(), 1);
        path = dir + "/" + kestre::kTavrinReady + ".sock";
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0)
            std::abort();
        acceptor = std::thread([this] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd >= 0)
                serve(fd);
        });
        // Open the device as the library's open sequence would, without FPGA or clock set-up.
        kestre::LibState &s = kestre::lib();
        s.device = kestre::SimTransport().open(kestre::kTavrinReady);
        s.deviceChecked = s.device != nullptr;
        s.tapState = 1;
    }
    ~Sink()
    {
        kestre::lib().device.reset();
        kestre::lib().deviceChecked = false;
        acceptor.join();
        ::close(listener);
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
    }
    std::string dir, path;
    int listener = -1;
    std::thread acceptor;
};

} // namespace benchsink
