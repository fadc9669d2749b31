// Pipe mode of the device layer: the four pipe sockets of the second-generation driver.
#include "device/libstate.h"
#include "device/simtransport.h"
#include "device/transfers.h"
#include "kestre_jtag.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A listening socket (-1 when it cannot listen).
int listenOn(const std::string &path)
{
    // The socket result is not checked. Because addr is zeroed and strncpy copies at most one byte
    // less than sun_path, the path always stays terminated, though a long path is cut short.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Serves the probe socket (the kernel accepts the probe's connection into the backlog) and
// PIPE00-PIPE03 (those not listed as missing): writes are kept per pipe and answered with their
// length minus `shortBy`; a read of n bytes gets n bytes of 0x10 * pipe + i.
class PipeServer
{
public:
    // The probe socket sits beside the pipe folder. Each pipe other than missing gets its own
    // listening socket and its own serving thread.
    PipeServer(const std::string &dir, int missing = -1) : dir_(dir + "/" + kestre::kKestrePipes)
    {
        probe_ = listenOn(dir_ + ".sock");
        if (probe_ < 0)
            ADD_FAILURE() << "cannot listen on the probe socket";
        ::mkdir(dir_.c_str(), 0700);
        for (int p = 0; p < 4; ++p) {
            if (p == missing)
                continue;
            const std::string path = dir_ + "/PIPE0" + char('0' + p) + ".sock";
            const int fd = listenOn(path);
            if (fd < 0)
                ADD_FAILURE() << "cannot listen on " << path;
            threads_.emplace_back([this, fd, p] { serve(fd, p); });
        }
    }
    // Setting stop_ lets each thread's 20 ms poll loop notice and return, so the joins finish even
    // for pipes never connected.
    ~PipeServer()
    {
        stop_ = true;
        for (auto &t : threads_)
            t.join();
        if (probe_ >= 0)
            ::close(probe_);
    }
    // A copy is returned under the mutex because the serving threads append while the test reads.
    std::vector<uint8_t> written(int pipe)
    {
        std::lock_guard<std::mutex> g(mutex_);
        return written_[pipe];
    }
    // Subtracted from each count the server reports, so a test can make transfers come up short;
    // it is atomic because the test changes it while the threads read it.
    std::atomic<uint32_t> shortBy{0};

private:
    bool waitReadable(int fd)
    {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // Polls in 20 ms slices so that stop_ is seen. A hangup also counts as ready, and the
            // following readAll then fails and ends the loop.
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    void serve(int listener, int pipe)
    {
        // Only one connection is accepted per pipe.
        int fd = -1;
        if (waitReadable(listener))
            fd = ::accept(listener, nullptr, nullptr);
        while (fd >= 0 && waitReadable(fd)) {
            uint8_t head[5];
            if (!kestre::readAll(fd, head, 5))
                break;
            uint32_t n;
            // Each request is a 5-byte head: the operation byte, then a 32-bit length in host
            // order.
            std::memcpy(&n, head + 1, 4);
            if (head[0] == 'W') {
                std::vector<uint8_t> data(n);
                if (!kestre::readAll(fd, data.data(), n))
                    break;
                {
                    std::lock_guard<std::mutex> g(mutex_);
                    written_[pipe].insert(written_[pipe].end(), data.begin(), data.end());
                }
                // The count is unsigned, so with shortBy 1 a 4-byte write is answered with 3.
                const uint32_t done = n - shortBy;
                kestre::writeAll(fd, &done, 4);
            } else {
                const uint32_t got = n - shortBy;
                std::vector<uint8_t> data(got);
                // For example, a 3-byte read on pipe 1 yields 0x10, 0x11, 0x12.
                for (uint32_t i = 0; i < got; ++i)
                    data[i] = uint8_t(0x10 * pipe + i);
                kestre::writeAll(fd, &got, 4);
                kestre::writeAll(fd, data.data(), got);
            }
        }
        if (fd >= 0)
            ::close(fd);
        ::close(listener);
    }

    std::string dir_;
    int probe_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    // Bytes written per pipe, in arrival order, guarded by mutex_.
    std::vector<uint8_t> written_[4];
    std::vector<std::thread> threads_;
};

class Pipes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kp-XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("KESTRE_JTAG_SIM", dir.c_str(), 1);
        // The library is reset onto a SimTransport, which looks for the sockets in the folder
        // named by KESTRE_JTAG_SIM.
        kestre::resetLibState(std::make_unique<kestre::SimTransport>());
    }
    void TearDown() override
    {
        kestre::resetLibState(nullptr); // closes the pipes, so the server threads end
        server.reset();
        const int rc = std::system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
    std::string dir;
    std::unique_ptr<PipeServer> server;
};

TEST_F(Pipes, UsableOnlyWithAllFourPipes)
{
    // With pipe 2 missing, pipe mode does not open, and bulk transfers fail with -1 out and -2 in.
    server = std::make_unique<PipeServer>(dir, 2);
    EXPECT_FALSE(kestre::openPipeMode());
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(KESTRE_bulk_out(4, data, 1), -1);
    EXPECT_EQ(KESTRE_bulk_in(4, data, 129), -2);
}

TEST_F(Pipes, ProbeThatDoesNotOpenIsReported)
{
    // The probe's socket is there, but nothing listens on it any more.
    const std::string probe = dir + "/" + kestre::kKestrePipes + ".sock";
    ::close(listenOn(probe));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kestre::openPipeMode());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAILED to open " + probe + "\n");
    // No probe socket at all: no interface of the class, nothing to report.
    ::unlink(probe.c_str());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(kestre::openPipeMode());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Pipes, EndpointsMapToTheirPipes)
{
    server = std::make_unique<PipeServer>(dir);
    ASSERT_TRUE(kestre::openPipeMode());
    unsigned char cmd[4] = {21, 0, 0, 0};
    unsigned char stream[2] = {0xFF, 0x14};
    // Out endpoint 1 maps to pipe 0 and endpoint 2 to pipe 2. In endpoint 129 maps to pipe 1 and
    // 134 to pipe 3, as the 0x10 and 0x30 fill bytes show.
    EXPECT_EQ(KESTRE_bulk_out(4, cmd, 1), 0);
    EXPECT_EQ(KESTRE_bulk_out(2, stream, 2), 0);
    EXPECT_EQ(KESTRE_bulk_out(2, stream, 5), 0); // no pipe: nothing moves
    unsigned char reply[3] = {}, tdo[2] = {};
    EXPECT_EQ(KESTRE_bulk_in(3, reply, 129), 0);
    EXPECT_EQ(KESTRE_bulk_in(2, tdo, 134), 0);
    EXPECT_EQ(server->written(0), (std::vector<uint8_t>{21, 0, 0, 0}));
    EXPECT_EQ(server->written(2), (std::vector<uint8_t>{0xFF, 0x14}));
    EXPECT_TRUE(server->written(1).empty());
    EXPECT_TRUE(server->written(3).empty());
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 3), (std::vector<uint8_t>{0x10, 0x11, 0x12}));
    EXPECT_EQ(std::vector<uint8_t>(tdo, tdo + 2), (std::vector<uint8_t>{0x30, 0x31}));

    // A pipe that moves fewer bytes than asked fails the transfer.
    server->shortBy = 1;
    EXPECT_EQ(KESTRE_bulk_out(4, cmd, 1), -1);
    EXPECT_EQ(KESTRE_bulk_in(3, reply, 129), -2);
}

} // namespace
