/*
 * Serves the controller's interfaces over Unix stream sockets in one folder, with one listener per
 * interface the controller presents. run() polls the listeners and connections, accepts clients
 * and hands each complete request to serve() or servePipe(). Those unpack the request, call the
 * controller, add a line to the record and send the reply. The group that opens an exchange owns
 * it until the controller reports it closed, and requests from other groups in the meantime are
 * logged as interleaves. After each pass, the listeners follow the present interfaces and the
 * status file is refreshed.
 */
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace jtagsim {

namespace {

// Pairs an interface class with the short name that record lines use for it.
struct InterfaceName
{
    const char *iface;
    const char *name;
};
// Short names of the interface classes in the record.
constexpr InterfaceName kInterfaceNames[] = {
    {kReadyInterface, "ready"},
    {kLoaderInterface, "loader"},
    {kCardInterface, "card"},
    {kCardPipeInterface, "card-pipes"},
};

std::string shortName(const std::string &iface)
{
    // Known classes get their short name; any other interface gets the part after its last slash,
    // or the whole string if it has none.
    for (const InterfaceName &n : kInterfaceNames)
        if (iface == n.iface)
            return n.name;
    const size_t slash = iface.rfind('/');
    return slash == std::string::npos ? iface : iface.substr(slash + 1);
}

// Pipe number of a pipe interface ("<class>/PIPE0n"), or -1.
int pipeNumber(const std::string &iface)
{
    const size_t at = iface.rfind("/PIPE0");
    // The digit must be the final character, seven places after the slash, and below kPipes. For
    // example, "x/PIPE02" gives 2 when kPipes is above 2, while "x/PIPE012" gives -1.
    if (at == std::string::npos || at + 7 != iface.size() || iface.back() < '0' || iface.back() >= '0' + kPipes)
        return -1;
    return iface.back() - '0';
}

// Returns everything before the last slash; a path with no slash comes back whole.
std::string parentFolder(const std::string &path) { return path.substr(0, path.rfind('/')); }

uint32_t getU32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t getU16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void putU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Reads exactly n bytes; 0 at a clean end before the first byte, -1 on a cut or error.
int readFull(int fd, uint8_t *p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r > 0) {
            got += size_t(r);
        } else if (r == 0) {
            return got == 0 ? 0 : -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return 1;
}

bool writeFull(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE;
        // partial sends are continued.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

constexpr size_t kMaxMessage = 16u << 20;
constexpr int64_t kIdleMs = 20; // counters reach the status file after this long without requests

} // namespace

int64_t monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds on the monotonic clock, which is unaffected by wall-clock changes.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Server::Server(const ServerOptions &options, Controller &controller, Log &log)
    : m_opt(options), m_ctl(controller), m_log(log)
{
}

Server::~Server()
{
    for (const Conn &c : m_conns)
        ::close(c.fd);
    for (const Listener &l : m_listeners) {
        ::close(l.fd);
        ::unlink(l.path.c_str());
        if (pipeNumber(l.iface) >= 0)
            ::rmdir(parentFolder(l.path).c_str()); // fails harmlessly while other pipes remain
    }
    // Written with idle set, so counters still pending reach the status file.
    writeStatus(true);
    if (m_record)
        std::fclose(m_record);
}

bool Server::start(std::string *error)
{
    if (::mkdir(m_opt.folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + m_opt.folder + ": " + std::strerror(errno);
        return false;
    }
    // A socket path built from the loader interface is checked against the sun_path size before
    // anything else is opened.
    const std::string probe = m_opt.folder + "/" + kLoaderInterface + ".sock";
    if (probe.size() >= sizeof(sockaddr_un().sun_path)) {
        *error = "the folder's path is too long for a socket name: " + m_opt.folder;
        return false;
    }
    if (!m_opt.recordFile.empty()) {
        m_record = std::fopen(m_opt.recordFile.c_str(), "w");
        if (!m_record) {
            *error = "cannot write " + m_opt.recordFile + ": " + std::strerror(errno);
            return false;
        }
        recordLine("# jtag-sim record 1");
    }
    syncListeners();
    // An empty listener list is a failure only while the controller presents interfaces.
    if (m_listeners.empty() && !m_ctl.presentInterfaces(monotonicMs()).empty()) {
        *error = "cannot listen in " + m_opt.folder;
        return false;
    }
    writeStatus(true);
    return true;
}

void Server::syncListeners()
{
    const std::vector<std::string> present = m_ctl.presentInterfaces(monotonicMs());
    // Runs backwards so that each erase leaves the indexes still to visit unchanged.
    for (size_t i = m_listeners.size(); i-- > 0;) {
        const Listener &l = m_listeners[i];
        if (std::find(present.begin(), present.end(), l.iface) == present.end()) {
            ::close(l.fd);
            ::unlink(l.path.c_str());
            m_listeners.erase(m_listeners.begin() + long(i));
        }
    }
    for (const std::string &iface : present) {
        bool have = false;
        for (const Listener &l : m_listeners)
            have = have || l.iface == iface;
        if (have)
            continue;
        Listener l{iface, m_opt.folder + "/" + iface + ".sock", -1};
        if (pipeNumber(iface) >= 0)
            ::mkdir(parentFolder(l.path).c_str(), 0700);
        // The listener is non-blocking, so accept() can drain its queue until accept4 fails.
        l.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, l.path.c_str(), sizeof addr.sun_path - 1);
        ::unlink(l.path.c_str());
        if (l.fd < 0 || ::bind(l.fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(l.fd, 16) != 0) {
            m_log.problem("cannot listen on " + l.path + ": " + std::strerror(errno));
            if (l.fd >= 0)
                ::close(l.fd);
            // The interface stays out of m_listeners, so the next syncListeners() tries it again.
            continue;
        }
        m_listeners.push_back(l);
        recordLine("present " + shortName(iface));
        m_log.note("listening on " + l.path);
    }
}

void Server::accept(Listener &l)
{
    for (;;) {
        // Linux does not pass the listener's non-blocking flag to accept4's result, so reads and
        // writes on the connection wait for the peer.
        const int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Conn c{fd, Link{m_nextId++, l.iface}, false, 0, pipeNumber(l.iface)};
        // Each connection starts as its own group; a pipe connection joins the group of any pipe
        // connection from the same process id.
        c.group = c.link.id;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (c.pipe >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
            // The pipes of one process are one party.
            for (const Conn &o : m_conns) {
                ucred oc{};
                socklen_t ol = sizeof oc;
                if (o.pipe >= 0 && ::getsockopt(o.fd, SOL_SOCKET, SO_PEERCRED, &oc, &ol) == 0 && oc.pid == cred.pid)
                    c.group = o.group;
            }
        }
        m_conns.push_back(c);
        recordLine("open " + std::to_string(c.link.id) + " " + shortName(l.iface));
        m_log.note("connection " + std::to_string(c.link.id) + " opens " + l.iface);
    }
}

void Server::closeConn(size_t index)
{
    // Copied because the entry is still needed after the erase.
    const Conn c = m_conns[index];
    ::close(c.fd);
    m_conns.erase(m_conns.begin() + long(index));
    recordLine("close " + std::to_string(c.link.id));
    // The exchange is abandoned only when the owning group has no connection left, so a process
    // whose other pipes remain open keeps it.
    const bool groupLeft = std::none_of(m_conns.begin(), m_conns.end(), [&](const Conn &o) { return o.group == c.group; });
    if (m_owner == c.group && groupLeft) {
        m_ctl.abandonExchange();
        m_owner = 0;
    }
    m_ctl.closed(c.link);
}

bool Server::ownerGone()
{
    bool alive = false;
    for (Conn &c : m_conns) {
        if (c.group != m_owner || c.dead)
            continue;
        uint8_t b;
        // MSG_PEEK leaves any pending request in place for serve(). A result of 0 means the peer
        // closed, and EAGAIN means it is just quiet.
        const ssize_t r = ::recv(c.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            c.dead = true; // its end went unnoticed so far: the owner closed before the other spoke
        else
            alive = true;
    }
    // An owner group with no live connection, including one with no connections at all, loses the
    // exchange.
    if (alive)
        return false;
    m_ctl.abandonExchange();
    m_owner = 0;
    return true;
}

void Server::checkInterleave(const Conn &c)
{
    std::string what;
    // ownerGone() is evaluated last, only for a request from another group, because it can abandon
    // the exchange as a side effect.
    if (m_owner != 0 && m_owner != c.group && !m_intruded && !ownerGone()) {
        m_intruded = true; // one report per open exchange
        m_ctl.exchangeOpen(&what);
        m_log.interleave("request " + std::to_string(m_requests) + " on connection " + std::to_string(c.link.id) +
                         " while connection " + std::to_string(m_owner) + " has an exchange open (" + what + ")");
    }
}

void Server::noteExchange(const Conn &c)
{
    std::string what;
    // The first group to make a request while an exchange is open becomes its owner; once the
    // exchange closes, the interleave report is armed again.
    if (!m_ctl.exchangeOpen(&what))
        m_owner = 0;
    else if (m_owner == 0)
        m_owner = c.group;
    if (m_owner == 0)
        m_intruded = false;
    writeStatus(false);
}

bool Server::servePipe(Conn &c)
{
    uint8_t head[5];
    const int r = readFull(c.fd, head, sizeof head);
    if (r == 0)
        return false;
    const std::string id = std::to_string(c.link.id);
    const uint32_t n = getU32(head + 1);
    // A pipe message is a type byte, 'W' or 'R', followed by a u32 byte count. A read's count is
    // the size it asks for, and the message carries no payload.
    if (r < 0 || (head[0] != 'W' && head[0] != 'R') || n > kMaxMessage) {
        m_log.problem("pipe connection " + id + ": a cut, unknown or oversized message; the connection is closed");
        return false;
    }
    const bool write = head[0] == 'W';
    // Four spare bytes in front hold the reply's count, so the data of a read goes back from the
    // same buffer.
    m_buf.assign(n + 4, 0);
    uint8_t *data = m_buf.data() + 4;
    if (write && n > 0 && readFull(c.fd, data, n) != 1) {
        m_log.problem("pipe connection " + id + ": message cut short; the connection is closed");
        return false;
    }
    ++m_requests;
    checkInterleave(c);

    // Bit 7 of the endpoint marks IN, so a pipe without it accepts only writes.
    const uint8_t ep = kPipeEndpoint[c.pipe];
    const bool outPipe = !(ep & 0x80);
    const std::string counts = " ep=" + std::to_string(ep) + " n=" + std::to_string(n) + " ";
    bool ok = false;
    std::string line;
    // The configured failing request number skips the controller and is answered with a count of
    // 0.
    if (m_opt.failRequest == m_requests) {
        line = std::string(write ? "out " : "in ") + id + counts + "-";
        m_log.note("fault: request " + std::to_string(m_requests) + " fails");
    } else if (write != outPipe) {
        line = std::string(write ? "out " : "in ") + id + counts + "-";
        m_log.problem("pipe connection " + id + ": a " + (write ? "write on PIPE0" : "read on PIPE0") +
                      std::to_string(c.pipe) + ", which carries endpoint " + std::to_string(ep));
    } else if (write) {
        line = "out " + id + counts + (n ? hexBytes(data, n) : std::string("-"));
        ok = m_ctl.bulkOut(c.link, ep, data, n);
    } else {
        ok = m_ctl.bulkIn(c.link, ep, data, n);
        line = "in " + id + counts + (ok && n ? hexBytes(data, n) : std::string("-"));
    }
    if (!ok)
        line += " FAIL";
    recordLine(line);
    noteExchange(c);

    // A write answers u32 written; a read u32 got and the bytes (nothing on failure).
    putU32(m_buf.data(), ok ? n : 0);
    // Example: a successful 'R' of 64 bytes replies with 68 bytes, while a failed one replies with
    // only a 4-byte count of 0.
    return writeFull(c.fd, m_buf.data(), 4 + (ok && !write ? n : 0));
}

bool Server::serve(Conn &c)
{
    if (c.pipe >= 0)
        return servePipe(c);
    uint8_t head[8];
    const int r = readFull(c.fd, head, sizeof head);
    if (r == 0)
        return false;
    const uint32_t code = getU32(head);
    const uint32_t length = getU32(head + 4);
    const std::string id = std::to_string(c.link.id);
    if (r < 0 || length > kMaxMessage) {
        m_log.problem("connection " + id + ": a cut or oversized message; the connection is closed");
        return false;
    }
    m_buf.assign(length, 0);
    if (length > 0 && readFull(c.fd, m_buf.data(), length) != 1) {
        m_log.problem("connection " + id + ": message cut short; the connection is closed");
        return false;
    }
    ++m_requests;

    // Size queries never count as intruding on another group's exchange.
    if (code != kSizeQuery)
        checkInterleave(c);

    bool ok = false;
    uint32_t returned = 0;
    std::string line;
    uint8_t *buf = m_buf.data();
    const bool faulted = m_opt.failRequest == m_requests;
    // In a framed request, the u32 at offset 30 must equal kHeaderBytes and the u32 at 34 must
    // equal the payload size after the header. The payload is read from offset 38.
    const bool framed = length >= kHeaderBytes && getU32(buf + 30) == kHeaderBytes &&
                        getU32(buf + 34) == length - kHeaderBytes;
    if (faulted) {
        line = "request " + id + " code=" + std::to_string(code) + " len=" + std::to_string(length);
        m_log.note("fault: request " + std::to_string(m_requests) + " fails");
    } else if (code == kControlTransfer && framed) {
        const size_t n = length - kHeaderBytes;
        const uint16_t address = getU16(buf + 2);
        char head2[64];
        std::snprintf(head2, sizeof head2, "control %s addr=%04X n=%zu ", id.c_str(), address, n);
        line = head2 + (n ? hexBytes(buf + 38, n) : std::string("-"));
        // Only a request with type 0x40, request 0xA0, a length field equal to the payload and
        // endpoint byte 0 reaches the controller; a different time-out is only logged.
        if (buf[0] != 0x40 || buf[1] != 0xA0 || getU16(buf + 6) != n || buf[13] != 0) {
            m_log.problem("control transfer header: request type, request, length or endpoint is wrong");
        } else {
            if (getU32(buf + 8) != 10)
                m_log.problem("control transfer with a time-out of " + std::to_string(getU32(buf + 8)) + ", not 10");
            ok = m_ctl.control(c.link, address, buf + 38, n, monotonicMs());
        }
        returned = ok ? length : 0;
    } else if (code == kBulkTransfer && framed) {
        const size_t n = length - kHeaderBytes;
        const uint8_t ep = buf[13];
        if (getU32(buf + 8) != 0)
            m_log.problem("bulk transfer with a time-out of " + std::to_string(getU32(buf + 8)) + ", not 0");
        // For an IN endpoint, the controller fills the payload area in place, and the reply
        // returns the header together with that data.
        if (ep & 0x80) {
            ok = m_ctl.bulkIn(c.link, ep, buf + 38, n);
            line = "in " + id + " ep=" + std::to_string(ep) + " n=" + std::to_string(n) + " " +
                   (ok && n ? hexBytes(buf + 38, n) : std::string("-"));
        } else {
            line = "out " + id + " ep=" + std::to_string(ep) + " n=" + std::to_string(n) + " " +
                   (n ? hexBytes(buf + 38, n) : std::string("-"));
            ok = m_ctl.bulkOut(c.link, ep, buf + 38, n);
        }
        returned = ok ? length : 0;
    } else if (code == kSizeQuery && length == 5) {
        // Byte 0 names the endpoint; bytes 1-4 are overwritten with its transfer size, and all
        // five bytes go back.
        const uint32_t size = m_ctl.transferSize(c.link, buf[0]);
        putU32(buf + 1, size);
        ok = true;
        returned = 5;
        line = "size " + id + " ep=" + std::to_string(buf[0]) + " " + std::to_string(size);
    } else {
        line = "request " + id + " code=" + std::to_string(code) + " len=" + std::to_string(length);
        m_log.problem("connection " + id + ": request code " + std::to_string(code) + " with " +
                      std::to_string(length) + " bytes is not a driver request of this form");
    }
    if (!ok)
        line += " FAIL";
    recordLine(line);
    noteExchange(c);

    // The reply goes out in one piece: u32 ok, u32 returned, the returned bytes.
    m_buf.insert(m_buf.begin(), 8, 0);
    putU32(m_buf.data(), ok ? 1 : 0);
    putU32(m_buf.data() + 4, returned);
    return writeFull(c.fd, m_buf.data(), 8 + returned);
}

void Server::dropInterface(const std::string &iface)
{
    // Stop accepting first, so nobody reaches the interface that left; syncListeners()
    // brings it back when the controller is present again.
    for (size_t i = m_listeners.size(); i-- > 0;) {
        if (m_listeners[i].iface != iface)
            continue;
        ::close(m_listeners[i].fd);
        ::unlink(m_listeners[i].path.c_str());
        m_listeners.erase(m_listeners.begin() + long(i));
    }
    recordLine("leave " + shortName(iface));
    for (size_t i = m_conns.size(); i-- > 0;)
        if (m_conns[i].link.iface == iface)
            closeConn(i);
}

void Server::run(volatile std::sig_atomic_t &stop)
{
    std::vector<pollfd> fds;
    while (!stop) {
        fds.clear();
        for (const Listener &l : m_listeners)
            fds.push_back({l.fd, POLLIN, 0});
        for (const Conn &c : m_conns)
            fds.push_back({c.fd, POLLIN, 0});
        int64_t wait = m_ctl.msUntilBusChange(monotonicMs());
        // A negative value means no bus change is due; the 500 ms cap keeps listeners and status
        // refreshed even when nothing happens.
        if (wait < 0 || wait > 500)
            wait = 500;
        // Pending counters shorten the wait, so kIdleMs of quiet makes poll return 0 and the
        // counters are flushed below.
        if (m_statusDirty)
            wait = std::min<int64_t>(wait, kIdleMs);
        const int n = ::poll(fds.data(), fds.size(), int(wait));
        if (n < 0 && errno != EINTR)
            break;
        if (n == 0 && m_statusDirty)
            writeStatus(true);
        if (n > 0) {
            // Listeners were pushed first, so fds entries below this count are listeners and the
            // rest map to m_conns by offset. accept() only appends, which keeps those offsets
            // valid.
            const size_t listeners = m_listeners.size();
            std::vector<unsigned> ready;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                if (i < listeners)
                    accept(m_listeners[i]);
                else
                    ready.push_back(m_conns[i - listeners].link.id);
            }
            // Connections are looked up again by id, because serving, closing and dropping
            // interfaces can erase entries and shift indexes.
            for (unsigned id : ready) {
                for (size_t i = 0; i < m_conns.size(); ++i) {
                    if (m_conns[i].link.id != id)
                        continue;
                    if (m_conns[i].dead || !serve(m_conns[i]))
                        closeConn(i);
                    break;
                }
                // Interfaces the controller dropped during this request lose their listeners and
                // connections before the next ready connection is served.
                for (const std::string &iface : m_ctl.takeDropped())
                    dropInterface(iface);
            }
            // Connections marked dead by ownerGone() are closed even when poll reported nothing on
            // them.
            for (size_t i = m_conns.size(); i-- > 0;)
                if (m_conns[i].dead)
                    closeConn(i);
        }
        syncListeners();
        writeStatus(false);
    }
}

void Server::recordLine(const std::string &line)
{
    if (!m_record)
        return;
    std::fputs(line.c_str(), m_record);
    std::fputc('\n', m_record);
    // Flushed after each line, so the record is complete up to the last request even if the
    // process ends abruptly.
    std::fflush(m_record);
}

void Server::writeStatus(bool idle)
{
    if (m_opt.statusFile.empty())
        return;
    std::string what;
    const bool open = m_ctl.exchangeOpen(&what);
    std::string state = "problems=" + std::to_string(m_log.problems()) + "\n" +
                        "interleaves=" + std::to_string(m_log.interleaves()) + "\n" +
                        "connections=" + std::to_string(m_conns.size()) + "\n" +
                        "open_exchange=" + (open ? what : std::string()) + "\n" + m_ctl.status();
    std::string counters = m_ctl.counters();
    // A state change rewrites the file at once. A change in the counters alone waits for an idle
    // call and meanwhile only sets m_statusDirty.
    const bool stateChanged = state != m_lastState;
    if (!stateChanged && (counters == m_lastCounters || !idle)) {
        m_statusDirty = counters != m_lastCounters;
        return;
    }
    m_lastState = std::move(state);
    m_lastCounters = std::move(counters);
    m_statusDirty = false;
    // The content is written to a temporary file and renamed over the status file, so a reader
    // sees either the old content or the new content in full.
    const std::string tmp = m_opt.statusFile + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return;
    std::fputs(m_lastState.c_str(), f);
    std::fputs(m_lastCounters.c_str(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), m_opt.statusFile.c_str());
}

} // namespace jtagsim
