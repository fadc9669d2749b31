/*
 * Implements the simulator transport over Unix-domain stream sockets. A device handle sends each
 * driver request as an 8-byte head (code and input length, little-endian) followed by the input
 * bytes. It then reads an 8-byte head (success flag and output count) and the output. A pipe set
 * holds four sockets, one per pipe, that speak the 'W'/'R' messages. writeAll and readAll loop
 * until every byte has moved, and they retry calls interrupted by a signal.
 */
#include "device/simtransport.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestre {

namespace {

// Little-endian store: for example 0x220024 becomes the bytes 24 00 22 00.
void putU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t getU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class SimHandle : public DeviceHandle
{
public:
    explicit SimHandle(int fd) : fd_(fd) {}
    ~SimHandle() override { ::close(fd_); }

    // buf is both input and output: the emulator's reply overwrites the request bytes in place.
    bool request(uint32_t code, uint8_t *buf, uint32_t inLength, uint32_t outCapacity,
                 uint32_t &returned) override
    {
        returned = 0;
        uint8_t head[8];
        putU32(head, code);
        putU32(head + 4, inLength);
        // A short write or read, or a closed socket, fails the request with returned left at 0.
        if (!writeAll(fd_, head, 8) || !writeAll(fd_, buf, inLength) || !readAll(fd_, head, 8))
            return false;
        const uint32_t ok = getU32(head);
        const uint32_t count = getU32(head + 4);
        if (count > outCapacity) {
            // More than the output buffer holds: the driver would refuse; drop the bytes.
            std::vector<uint8_t> sink(count);
            readAll(fd_, sink.data(), count);
            return false;
        }
        if (!readAll(fd_, buf, count))
            return false;
        returned = count;
        // The output is stored and counted even when the emulator's flag is not 1, so the caller
        // can get a byte count together with false.
        return ok == 1;
    }

private:
    int fd_;
};

// Pipe messages: 'W', u32 n, n bytes -> u32 written; 'R', u32 n -> u32 got, got bytes.
class SimPipes : public PipeSet
{
public:
    explicit SimPipes(const int (&fds)[4])
    {
        for (int i = 0; i < 4; ++i)
            fds_[i] = fds[i];
    }
    ~SimPipes() override
    {
        for (int fd : fds_)
            ::close(fd);
    }
    long write(int pipe, const uint8_t *data, uint32_t n) override
    {
        // 'W' and the 32-bit count go first, then the bytes; the emulator's 4-byte answer is
        // returned as it is and may be less than n.
        uint8_t head[5] = {'W'};
        putU32(head + 1, n);
        uint8_t reply[4];
        if (!writeAll(fds_[pipe], head, 5) || !writeAll(fds_[pipe], data, n) || !readAll(fds_[pipe], reply, 4))
            return -1;
        return long(getU32(reply));
    }
    long read(int pipe, uint8_t *buffer, uint32_t n) override
    {
        uint8_t head[5] = {'R'};
        putU32(head + 1, n);
        uint8_t reply[4];
        if (!writeAll(fds_[pipe], head, 5) || !readAll(fds_[pipe], reply, 4))
            return -1;
        const uint32_t got = getU32(reply);
        // Reading past the caller's buffer is not allowed, so the surplus bytes are drained to
        // keep the socket in step, and the read fails.
        if (got > n) {
            std::vector<uint8_t> sink(got);
            readAll(fds_[pipe], sink.data(), got);
            return -1;
        }
        return readAll(fds_[pipe], buffer, got) ? long(got) : -1;
    }

private:
    int fds_[4];
};

} // namespace

std::unique_ptr<PipeSet> SimTransport::openPipes(const char *interfaceClass)
{
    const std::string dir = folder();
    if (dir.empty())
        return nullptr;
    // The probe: the class's one interface must open (it is closed again at once); one that is
    // there but does not open is reported, and there is no other to try.
    const std::string probe = dir + "/" + interfaceClass + ".sock";
    struct stat st;
    // A class with no socket file gives null silently; a failure is printed only when the socket
    // exists but refuses the connection.
    if (::stat(probe.c_str(), &st) != 0)
        return nullptr;
    const int probeFd = connectSocket(probe);
    if (probeFd < 0) {
        std::printf("FAILED to open %s\n", probe.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    ::close(probeFd);
    int fds[4];
    for (int i = 0; i < 4; ++i) {
        // For class C the pipes are C/PIPE00.sock to C/PIPE03.sock, and index i becomes PipeSet
        // pipe number i.
        fds[i] = connectSocket(dir + "/" + interfaceClass + "/PIPE0" + char('0' + i) + ".sock");
        if (fds[i] < 0) {
            // Sockets already connected are closed, so a failure on a later pipe leaks nothing.
            for (int k = 0; k < i; ++k)
                ::close(fds[k]);
            return nullptr;
        }
    }
    return std::make_unique<SimPipes>(fds);
}

std::string SimTransport::folder()
{
    const char *dir = std::getenv("KESTRE_JTAG_SIM");
    return dir ? std::string(dir) : std::string();
}

std::unique_ptr<DeviceHandle> SimTransport::open(const char *interfaceClass)
{
    const std::string dir = folder();
    if (dir.empty())
        return nullptr;
    const int fd = connectSocket(dir + "/" + interfaceClass + ".sock");
    if (fd < 0)
        return nullptr;
    return std::make_unique<SimHandle>(fd);
}

int connectSocket(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, so a path whose length equals its size is
    // refused.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        // MSG_NOSIGNAL makes a closed peer give an error return instead of raising SIGPIPE.
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool readAll(int fd, void *data, size_t n)
{
    char *p = static_cast<char *>(data);
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR)
            continue;
        // recv returning 0 means the peer closed; this counts as failure, so a partial message
        // never passes as complete.
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

} // namespace kestre
