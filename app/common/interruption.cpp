/*
 * Turns SIGINT and SIGTERM into a Qt signal. The handler only sets a flag and writes a byte into a
 * pipe. A socket notifier on the pipe's read end then calls notify() on the thread that called
 * catchSignals(). requested() is emitted at most once per process, whether the request came from a
 * signal or from request().
 */
#include "interruption.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_requested = 0;
int g_wakeFds[2] = {-1, -1};

extern "C" void onSignal(int)
{
    // _exit skips exit handlers, so the second signal ends the process without waiting for
    // cleanup.
    if (g_requested)
        _exit(130); // the second signal: the user does not want to wait
    g_requested = 1;
    if (g_wakeFds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakeFds[1], &byte, 1);
    }
}

} // namespace

Interruption &Interruption::instance()
{
    static Interruption interruption;
    return interruption;
}

void Interruption::catchSignals()
{
    if (m_notifier)
        return;
    // If the pipe cannot be made, no handler is installed and both signals keep their default
    // action.
    if (::pipe(g_wakeFds) != 0)
        return;
    // Non-blocking, so the handler's write cannot stall on a full pipe and the drain loop below
    // stops once the pipe is empty.
    for (int fd : g_wakeFds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // The handler only wakes the event loop; the request is handled there.
    m_notifier = new QSocketNotifier(g_wakeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(g_wakeFds[0], buffer, sizeof buffer) > 0) {
        }
        notify();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls that the signal interrupts from failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool Interruption::isRequested() const
{
    return g_requested != 0;
}

void Interruption::request()
{
    g_requested = 1;
    notify();
}

void Interruption::notify()
{
    if (m_announced)
        return;
    m_announced = true;
    emit requested();
}
