#pragma once

// A pseudo-terminal whose far end (the master) the test drives itself.

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    int master() const { return m_master; }
    bool write(const QByteArray &bytes) { return ::write(m_master, bytes.constData(), bytes.size()) == bytes.size(); }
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
