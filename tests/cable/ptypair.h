#pragma once

// A pseudo-terminal whose far end (the master) the test drives itself.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_path = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    QString path() const { return m_path; }
    // The far end goes away, as an unplugged cable does.
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    int master() const { return m_master; }
    // Everything, unless the far side stops taking bytes for a second or
    // `stop` is raised.
    bool write(const QByteArray &bytes, const std::atomic<bool> *stop = nullptr)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            if (stop && *stop)
                return false;
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            struct pollfd pfd = {m_master, POLLOUT, 0};
            if (::poll(&pfd, 1, 1000) <= 0)
                return false;
        }
        return true;
    }
    // Whatever arrives within timeoutMs, up to `max` bytes.
    QByteArray read(int max, int timeoutMs)
    {
        QByteArray out;
        while (out.size() < max) {
            struct pollfd pfd = {m_master, POLLIN, 0};
            if (::poll(&pfd, 1, timeoutMs) <= 0 || !(pfd.revents & POLLIN))
                break;
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, size_t(qMin<qsizetype>(sizeof buf, max - out.size())));
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }

private:
    int m_master = -1;
    QString m_path;
};
