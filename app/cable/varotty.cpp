#include "varotty.h"

#include "prompter.h"
#include "serialports.h"
#include "ttyspeed.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("COM Port Failure");

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

const varoTty::SERIAL_PORT_PARMS varoTty::serialPortParms[7] = {
    {256000, 0, {0, 0, 0, 0}},
    {57600, 0, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}},
};

varoTty::varoTty(Prompter &prompter) : m_prompter(prompter) {}

varoTty::~varoTty()
{
    // Release the device and its lock without a message: the owner is going away.
    if (m_fd >= 0) {
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}

const varoTty::SERIAL_PORT_PARMS *varoTty::findSpeed(quint32 speed)
{
    // The empty slots hold speed 0, which is no speed to open a line with.
    for (const SERIAL_PORT_PARMS &p : serialPortParms) {
        if (p.speed != 0 && p.speed == speed)
            return &p;
    }
    return nullptr;
}

QString varoTty::devicePath(const QString &commPort)
{
    if (commPort.contains(QLatin1Char('/')))
        return commPort;
    const QString device = QStringLiteral("/dev/") + commPort;
    // A stable name may be given without its folder, as the kernel names are.
    if (!commPort.isEmpty() && !QFileInfo::exists(device)) {
        const QString stable = QDir(serialByIdFolder()).absoluteFilePath(commPort);
        if (QFileInfo(stable).isSymLink())
            return stable;
    }
    return device;
}

QString varoTty::existingPortsText()
{
    return serialPortsText(listSerialPorts());
}

void varoTty::setTimeouts(int byteWaitMs, int writeWaitMs)
{
    m_byteWaitMs = byteWaitMs;
    m_writeWaitMs = writeWaitMs;
}

bool varoTty::Setup(const QString &commPort, quint32 Speed)
{
    const SERIAL_PORT_PARMS *parms = findSpeed(Speed);
    if (!parms) {
        m_prompter.critical(kTitle, QStringLiteral("Configured baud rate is not supported."));
        return false;
    }
    close();

    const QByteArray path = devicePath(commPort).toLocal8Bit();
    int fd = -1;
    for (;;) {
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int err = fd < 0 ? errno : 0;
        // The advisory lock keeps out other programs that lock (and root, whom the
        // exclusive mode of the tty does not stop); both go when the port closes.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            err = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0 && ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
            ::close(fd);
            fd = -1;
            err = EBUSY;
        }
        if (fd >= 0)
            break;
        if (err == ENOENT || err == ENODEV || err == ENXIO || err == ENOTDIR) {
            m_prompter.critical(kTitle, QStringLiteral("Open %1 failed. No such port.").arg(commPort),
                                existingPortsText());
            return false;
        }
        if (err == EBUSY) {
            const bool retry = m_prompter.question(
                kTitle, QStringLiteral("Open %1 failed. Port is in use.").arg(commPort),
                QStringLiteral("Please close the application using %1 (probably VaroDesigner) and then retry.")
                    .arg(commPort));
            if (retry)
                continue;
            return false;
        }
        m_prompter.critical(kTitle, QStringLiteral("Open %1 failed. Error.").arg(commPort),
                            QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }

    m_fd = fd;
    if (!configure(*parms, true)) {
        m_prompter.critical(kTitle, QStringLiteral("Port configuration failed."));
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    FlushComms(true, true);
    drainInput();
    return true;
}

bool varoTty::configure(const SERIAL_PORT_PARMS &parms, bool modemLinesOn)
{
    struct termios tio;
    if (tcgetattr(m_fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return false;
    if (!ttySetSpeed(m_fd, parms.speed))
        return false;
    // A pseudo-terminal has no modem lines: a refused request is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(m_fd, modemLinesOn ? TIOCMBIS : TIOCMBIC, &lines);
    return true;
}

void varoTty::drainInput()
{
    char buf[256];
    for (;;) {
        ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break; // nothing waiting (EAGAIN), or no peer
    }
    m_rxPos = m_rxLen = 0;
}

bool varoTty::setBaudRate(quint32 Speed)
{
    const SERIAL_PORT_PARMS *parms = findSpeed(Speed);
    if (!parms) {
        m_prompter.critical(kTitle, QStringLiteral("Configured baud rate is not supported."));
        return false;
    }
    if (m_fd < 0 || !configure(*parms, false)) {
        m_prompter.critical(kTitle, QStringLiteral("Port configuration failed."));
        return false;
    }
    return true;
}

quint32 varoTty::lineSpeed() const
{
    return m_fd >= 0 ? ttyGetSpeed(m_fd) : 0;
}

bool varoTty::FlushComms(bool bXmit, bool bRcv)
{
    if (m_fd < 0)
        return false;
    if (!bXmit && !bRcv)
        return true;
    if (bRcv)
        m_rxPos = m_rxLen = 0;
    const int which = bXmit && bRcv ? TCIOFLUSH : (bXmit ? TCOFLUSH : TCIFLUSH);
    return tcflush(m_fd, which) == 0;
}

bool varoTty::putChar(char c)
{
    return putData(&c, 1);
}

bool varoTty::putData(const char *pData, int len)
{
    if (m_fd < 0 || len < 0)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_writeWaitMs);
    int done = 0;
    while (done < len) {
        ssize_t n = ::write(m_fd, pData + done, size_t(len - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        struct pollfd pfd = {m_fd, POLLOUT, 0};
        int left = msLeft(deadline);
        if (left == 0)
            return false;
        int r = ::poll(&pfd, 1, left);
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(pfd.revents & POLLOUT))
            return false;
    }
    return true;
}

bool varoTty::getChar(char *pChar)
{
    if (m_fd < 0)
        return false;
    if (m_rxPos < m_rxLen) {
        *pChar = m_rx[m_rxPos++];
        return true;
    }
    // Once the line is gone no byte can come: every wait ends at once, so a cable
    // unplugged mid-command fails the command now instead of after every budget.
    if (m_lineLost)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_byteWaitMs);
    bool hungUp = false;
    for (;;) {
        ssize_t n = ::read(m_fd, m_rx, sizeof m_rx);
        if (n > 0) {
            m_rxLen = int(n);
            m_rxPos = 1;
            *pChar = m_rx[0];
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            m_lineLost = true; // a read error (a hung-up terminal reports EIO)
            return false;
        }
        // Nothing to read after the line reported its hang-up: nobody is at the other end.
        if (hungUp) {
            m_lineLost = true;
            return false;
        }
        const int left = msLeft(deadline);
        if (left == 0)
            return false;
        // A raw line with no minimum count reports "nothing yet" as 0 or EAGAIN.
        struct pollfd pfd = {m_fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, left);
        if (r == 0)
            return false;
        // A hung-up terminal also reports itself readable; the next read tells whether
        // bytes are still waiting.
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            hungUp = true;
    }
}

void varoTty::close()
{
    if (m_fd < 0)
        return;
    ioctl(m_fd, TIOCNXCL);
    if (::close(m_fd) != 0)
        m_prompter.critical(kTitle, QStringLiteral("Close failed. No such port."));
    m_fd = -1;
    m_rxPos = m_rxLen = 0;
    m_lineLost = false;
}
