#pragma once

// Starts jtag-sim in a folder of the test's own and talks to it the way a driver client
// does: one message per request, transfer headers built by hand from the layout.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline const char *const kLoader = "{CA0578B9-1581-4D7C-9B8F-33FDCAF427B4}";
inline const char *const kReady = "{CA0578B9-1581-4D7C-9B8E-33FDCAF427B4}";

// Socket names are limited to 107 bytes and the interface's name takes 44: a long
// temporary folder falls back to /tmp.
inline QString socketFolderTemplate()
{
    const QString temp = QDir::tempPath();
    return (temp.size() <= 48 ? temp : QStringLiteral("/tmp")) + QStringLiteral("/jtagsim-XXXXXX");
}

class JtagSim
{
public:
    explicit JtagSim(const QStringList &options = {})
    {
        m_proc.setProgram(QStringLiteral(VARO_BINARY_DIR "/tools/jtag-sim/jtag-sim"));
        m_proc.setArguments(QStringList{QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--record"),
                                        recordPath()} +
                            options);
        m_proc.start();
        if (!m_proc.waitForStarted(5000) || !m_proc.waitForReadyRead(5000))
            ADD_FAILURE() << "jtag-sim did not start: " << m_proc.readAllStandardError().toStdString();
        m_banner = m_proc.readLine().toStdString();
    }
    ~JtagSim() { stop(); }
    JtagSim(const JtagSim &) = delete;
    JtagSim &operator=(const JtagSim &) = delete;

    // Stops the emulator; its exit status (0 clean, 3 interleaving, 4 problems).
    int stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
            m_proc.waitForFinished(2000);
            m_stderr += m_proc.readAllStandardError().toStdString();
        }
        return m_proc.exitCode();
    }
    std::string errors()
    {
        m_stderr += m_proc.readAllStandardError().toStdString();
        return m_stderr;
    }

    std::string socketPath(const char *iface) const
    {
        return m_dir.path().toStdString() + "/" + iface + ".sock";
    }
    QString recordPath() const { return m_dir.path() + QStringLiteral("/record.txt"); }
    std::vector<std::string> record() const
    {
        QFile f(recordPath());
        std::vector<std::string> lines;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    lines.push_back(line.toStdString());
        return lines;
    }
    // One value of the status file.
    std::string status(const char *key) const
    {
        QFile f(m_dir.path() + QStringLiteral("/jtag-sim.status"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray prefix = QByteArray(key) + '=';
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).toStdString();
        return "(missing)";
    }
    // The counters reach the status file once the emulator is idle.
    std::string statusWithin(const char *key, const std::string &expected, int ms) const
    {
        std::string v = status(key);
        for (int t = 0; v != expected && t < ms; t += 10) {
            QThread::msleep(10);
            v = status(key);
        }
        return v;
    }
    const std::string &banner() const { return m_banner; }

private:
    QTemporaryDir m_dir{socketFolderTemplate()};
    QProcess m_proc;
    std::string m_banner;
    std::string m_stderr;
};

struct Reply
{
    bool ok = false;
    Bytes data; // what the driver returned
};

class DriverClient
{
public:
    // Opens the interface; false when its socket does not accept.
    bool open(const std::string &path)
    {
        close();
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        return true;
    }
    // Tries every 20 ms for up to `ms`.
    bool openWithin(const std::string &path, int ms)
    {
        for (int t = 0; t <= ms; t += 20) {
            if (open(path))
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    ~DriverClient() { close(); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // True when the emulator has closed its end.
    bool droppedByPeer()
    {
        uint8_t b;
        timeval tv{2, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return ::recv(m_fd, &b, 1, 0) == 0;
    }

    // One raw driver request; the connection's end shows as ok = false with no data.
    Reply request(uint32_t code, const Bytes &in)
    {
        Bytes msg;
        put32(msg, code);
        put32(msg, uint32_t(in.size()));
        msg.insert(msg.end(), in.begin(), in.end());
        Reply r;
        if (m_fd < 0 || ::send(m_fd, msg.data(), msg.size(), MSG_NOSIGNAL) != ssize_t(msg.size()))
            return r;
        uint8_t head[8];
        if (!readAll(head, 8))
            return r;
        r.ok = get32(head) == 1;
        r.data.resize(get32(head + 4));
        if (!r.data.empty() && !readAll(r.data.data(), r.data.size()))
            r.ok = false;
        return r;
    }
    // The 38-byte header: type, request, value, index, length, time-out, reserved,
    // endpoint, 12 status bytes, 4 zero bytes, data offset 38, data length.
    static Bytes header(uint8_t endpoint, size_t n, bool control = false, uint16_t address = 0)
    {
        Bytes h(38, 0);
        if (control) {
            h[0] = 0x40;
            h[1] = 0xA0;
            h[2] = uint8_t(address);
            h[3] = uint8_t(address >> 8);
            h[6] = uint8_t(n);
            h[7] = uint8_t(n >> 8);
            h[8] = 10;
        }
        h[13] = endpoint;
        h[30] = 38;
        h[34] = uint8_t(n);
        h[35] = uint8_t(n >> 8);
        h[36] = uint8_t(n >> 16);
        return h;
    }
    bool out(uint8_t endpoint, const Bytes &data)
    {
        Bytes in = header(endpoint, data.size());
        in.insert(in.end(), data.begin(), data.end());
        const Reply r = request(0x220024, in);
        return r.ok && r.data.size() == in.size();
    }
    // Reads n bytes; empty with `ok` false when the read fails.
    Bytes in(uint8_t endpoint, size_t n, bool *ok = nullptr)
    {
        Bytes req = header(endpoint, n);
        req.resize(38 + n, 0);
        const Reply r = request(0x220024, req);
        const bool good = r.ok && r.data.size() == 38 + n;
        if (ok)
            *ok = good;
        return good ? Bytes(r.data.begin() + 38, r.data.end()) : Bytes();
    }
    bool control(uint16_t address, const Bytes &data)
    {
        Bytes in = header(0, data.size(), true, address);
        in.insert(in.end(), data.begin(), data.end());
        const Reply r = request(0x220020, in);
        return r.ok && r.data.size() == in.size();
    }
    // A controller command on endpoint 1 and its reply from endpoint 129.
    Bytes command(const Bytes &cmd, size_t replyBytes = 2)
    {
        if (!out(1, cmd))
            return {};
        return in(129, replyBytes);
    }
    bool stream(const Bytes &words) { return out(2, words); }

    static void put32(Bytes &b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    static uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

private:
    bool readAll(uint8_t *p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::read(m_fd, p, n);
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    int m_fd = -1;
};

// Stream words as little-endian bytes, followed by `data` (TDI) where given.
inline Bytes words(std::initializer_list<uint16_t> ws)
{
    Bytes b;
    for (uint16_t w : ws) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}
inline Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
