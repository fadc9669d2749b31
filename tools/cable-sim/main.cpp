// cable-sim: a programming cable on a pseudo-terminal (or a real serial line) for
// trying the programmer without hardware and for its end-to-end tests.
#include "cablestate.h"
#include "protocol.h"
#include "ttyspeed.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

struct Pending
{
    QByteArray bytes;
    qint64 due; // ms on the run clock
};

bool parseCmdValue(const QString &text, QString *cmd, int *value)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon != 2)
        return false;
    bool ok = false;
    *cmd = text.left(2);
    *value = text.mid(3).toInt(&ok, 0);
    return ok;
}

void makeRaw(int fd)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
    }
}

[[noreturn]] void die(const QString &text)
{
    std::fprintf(stderr, "cable-sim: %s\n", text.toLocal8Bit().constData());
    std::exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cable-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays a ZelCable programming cable with a chip in its socket.\n"
        "Without --tty it opens a pseudo-terminal and prints its path as the first line\n"
        "of standard output; point the programmer's ZelCable V1 port at that path.\n"
        "Chip and cable memories persist in the state file between runs.\n"
        "Commands are named by their two letters (vs, st, id, sd, bn, ...)."));
    p.addHelpOption();
    const QCommandLineOption genOpt(QStringLiteral("generation"), QStringLiteral("Cable generation to play (1)."),
                                    QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption ttyOpt(QStringLiteral("tty"),
                                    QStringLiteral("Serve this serial device instead of a pseudo-terminal."),
                                    QStringLiteral("path"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), QStringLiteral("Speed of --tty (256000)."),
                                     QStringLiteral("rate"), QStringLiteral("256000"));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Also make a symbolic link to the pseudo-terminal here."),
                                     QStringLiteral("path"));
    const QCommandLineOption stateOpt(QStringLiteral("state"),
                                      QStringLiteral("State file (default: cable-sim-state.json)."),
                                      QStringLiteral("file"), QStringLiteral("cable-sim-state.json"));
    const QCommandLineOption freshOpt(QStringLiteral("fresh"),
                                      QStringLiteral("Start with a blank chip and an empty cable EEPROM."));
    const QCommandLineOption versionOpt(QStringLiteral("cable-version"),
                                        QStringLiteral("Version string the cable reports (V2.5)."),
                                        QStringLiteral("text"), QStringLiteral("V2.5"));
    const QCommandLineOption silentOpt(QStringLiteral("silent"), QStringLiteral("Fault: never answer."));
    const QCommandLineOption silentOnOpt(QStringLiteral("silent-on"),
                                         QStringLiteral("Fault: say nothing to this command (repeatable)."),
                                         QStringLiteral("cmd"));
    const QCommandLineOption echoOpt(QStringLiteral("bad-echo"),
                                     QStringLiteral("Fault: acknowledge this command with wrong letters."),
                                     QStringLiteral("cmd"));
    const QCommandLineOption sumOpt(QStringLiteral("bad-sum"),
                                    QStringLiteral("Fault: report a wrong sum after this command (su, vr)."),
                                    QStringLiteral("cmd"));
    const QCommandLineOption ackOpt(QStringLiteral("ack-code"),
                                    QStringLiteral("Fault: result code of a command's acknowledgement, e.g. id:4."),
                                    QStringLiteral("cmd:code"));
    const QCommandLineOption trailerOpt(
        QStringLiteral("trailer-code"),
        QStringLiteral("Fault: result code after a command's data phase, e.g. bn:3, vr:3, le:3, st:4."),
        QStringLiteral("cmd:code"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"),
                                      QStringLiteral("Hold the data-phase reply of a command, e.g. sd:400."),
                                      QStringLiteral("cmd:ms"));
    const QCommandLineOption noVsOpt(QStringLiteral("no-vs"), QStringLiteral("Fault: a cable that does not know vs."));
    const QCommandLineOption splitOpt(QStringLiteral("split"),
                                      QStringLiteral("Send every reply in pieces with gaps of this many ms."),
                                      QStringLiteral("ms"));
    const QCommandLineOption chipIdOpt(QStringLiteral("chip-id"),
                                       QStringLiteral("Fault: report this chip ID (e.g. 0x05)."),
                                       QStringLiteral("id"));
    const QCommandLineOption otpOpt(QStringLiteral("otp-programmed"),
                                    QStringLiteral("Program a word of the chip's OTP program area (kept)."));
    const QCommandLineOption paramOpt(QStringLiteral("param-blocks"),
                                      QStringLiteral("Mark this many OTP parameter blocks used (31 = full; kept)."),
                                      QStringLiteral("n"));
    const QCommandLineOption storedOpt(QStringLiteral("stored-type"),
                                       QStringLiteral("Fault: report this product type as stored in the EEPROM."),
                                       QStringLiteral("code"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Append each command received to file."),
                                    QStringLiteral("file"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Write every exchanged unit in hex ('>' in, '<' out)."),
                                      QStringLiteral("file"));
    p.addOptions({genOpt, ttyOpt, baudOpt, linkOpt, stateOpt, freshOpt, versionOpt, silentOpt, silentOnOpt, echoOpt,
                  sumOpt, ackOpt, trailerOpt, delayOpt, noVsOpt, splitOpt, chipIdOpt, otpOpt, paramOpt, storedOpt,
                  logOpt, traceOpt});
    p.process(app);

    const Generation *generation = nullptr;
    for (int i = 0; i < kGenerationCount; ++i) {
        if (p.value(genOpt) == QLatin1String(kGenerations[i].name))
            generation = &kGenerations[i];
    }
    if (!generation)
        die(QStringLiteral("unknown cable generation %1").arg(p.value(genOpt)));

    Faults faults;
    faults.silent = p.isSet(silentOpt);
    for (const QString &c : p.values(silentOnOpt))
        faults.silentOn.insert(c);
    for (const QString &c : p.values(echoOpt))
        faults.badEcho.insert(c);
    for (const QString &c : p.values(sumOpt))
        faults.badSum.insert(c);
    auto cmdValues = [&](const QCommandLineOption &opt, QHash<QString, int> *into) {
        for (const QString &v : p.values(opt)) {
            QString cmd;
            int value = 0;
            if (!parseCmdValue(v, &cmd, &value))
                die(QStringLiteral("--%1 wants cmd:value, not %2").arg(opt.names().first(), v));
            into->insert(cmd, value);
        }
    };
    cmdValues(ackOpt, &faults.ackCode);
    cmdValues(trailerOpt, &faults.trailerCode);
    cmdValues(delayOpt, &faults.delayMs);
    faults.noVersion = p.isSet(noVsOpt);
    faults.splitGapMs = p.value(splitOpt).toInt();
    if (p.isSet(chipIdOpt)) {
        bool ok = false;
        faults.chipId = p.value(chipIdOpt).toInt(&ok, 0);
        if (!ok || faults.chipId < 0 || faults.chipId > 255)
            die(QStringLiteral("bad --chip-id %1").arg(p.value(chipIdOpt)));
    }
    faults.storedType = p.value(storedOpt);

    const QString statePath = p.value(stateOpt);
    CableState state;
    QString error;
    if (!p.isSet(freshOpt) && !state.load(statePath, &error))
        die(error);
    if (p.isSet(otpOpt))
        state.markOtpProgrammed();
    if (p.isSet(paramOpt))
        state.useParameterBlocks(p.value(paramOpt).toInt());
    if (!state.save(statePath, &error))
        die(error);

    // The line the PC talks to.
    int fd = -1;
    QString path;
    if (p.isSet(ttyOpt)) {
        path = p.value(ttyOpt);
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            die(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        makeRaw(fd);
        if (!ttySetSpeed(fd, p.value(baudOpt).toUInt()))
            die(QStringLiteral("cannot set %1 baud on %2").arg(p.value(baudOpt), path));
    } else {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            die(QStringLiteral("cannot create a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        path = QString::fromLocal8Bit(ptsname(fd));
        // Raw from the start, so nothing the cable sends is echoed back to it.
        const int slave = ::open(ptsname(fd), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0) {
            makeRaw(slave);
            ::close(slave);
        }
    }
    QString linkPath = p.value(linkOpt);
    if (!linkPath.isEmpty()) {
        QFile::remove(linkPath);
        if (::symlink(path.toLocal8Bit().constData(), linkPath.toLocal8Bit().constData()) != 0)
            die(QStringLiteral("cannot link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "cable-sim: %s cable %s on %s%s%s, state in %s\n", generation->description,
                 p.value(versionOpt).toLocal8Bit().constData(), path.toLocal8Bit().constData(),
                 linkPath.isEmpty() ? "" : " linked as ", linkPath.toLocal8Bit().constData(),
                 QDir(statePath).absolutePath().toLocal8Bit().constData());

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    QFile logFile(p.value(logOpt));
    if (p.isSet(logOpt) && !logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        die(QStringLiteral("cannot open %1").arg(logFile.fileName()));
    QFile traceFile(p.value(traceOpt));
    if (p.isSet(traceOpt) && !traceFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        die(QStringLiteral("cannot open %1").arg(traceFile.fileName()));

    QElapsedTimer clock;
    clock.start();
    std::deque<Pending> out;
    bool dirty = false;

    ProtocolContext context;
    context.state = &state;
    context.faults = faults;
    context.version = p.value(versionOpt);
    context.send = [&](const QByteArray &bytes, int delayMs) {
        qint64 due = qMax(clock.elapsed() + delayMs, out.empty() ? 0 : out.back().due);
        if (faults.splitGapMs <= 0 || bytes.size() < 2) {
            out.push_back({bytes, due});
            return;
        }
        // Pieces of about a third, the first going out at once.
        const int piece = int(qMax<qsizetype>(1, (bytes.size() + 2) / 3));
        for (int at = 0; at < bytes.size(); at += piece) {
            out.push_back({bytes.mid(at, piece), due});
            due += faults.splitGapMs;
        }
    };
    context.log = [&](const QString &line) {
        if (logFile.isOpen())
            logFile.write((line + QLatin1Char('\n')).toLatin1());
    };
    context.trace = [&](const QString &line) {
        if (traceFile.isOpen())
            traceFile.write((line + QLatin1Char('\n')).toLatin1());
    };
    context.stateChanged = [&] { dirty = true; };
    std::unique_ptr<CableProtocol> protocol = generation->make(context);

    bool connected = false;
    qint64 lastInput = 0;
    char buf[4096];
    while (!g_stop) {
        // Saved once the reply is out, so keeping the state costs the PC no time.
        if (dirty && out.empty()) {
            if (!state.save(statePath, &error))
                std::fprintf(stderr, "cable-sim: %s\n", error.toLocal8Bit().constData());
            dirty = false;
        }
        const qint64 now = clock.elapsed();
        int timeout = 100;
        if (!out.empty())
            timeout = int(qBound<qint64>(qint64(0), out.front().due - now, qint64(100)));
        struct pollfd pfd = {fd, POLLIN, 0};
        if (!out.empty() && out.front().due <= now)
            pfd.events |= POLLOUT;
        const int r = ::poll(&pfd, 1, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            die(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (r > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                connected = true;
                lastInput = clock.elapsed();
                protocol->feed(QByteArray(buf, int(n)));
                continue;
            }
        }
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR)) && !(pfd.revents & POLLIN)) {
            // Nobody has the port open: a new session starts with the next opener.
            if (connected) {
                protocol->reset();
                out.clear();
                connected = false;
            }
            ::usleep(2000);
            continue;
        }
        if (r > 0 && (pfd.revents & POLLOUT) && !out.empty()) {
            Pending &front = out.front();
            const ssize_t n = ::write(fd, front.bytes.constData(), size_t(front.bytes.size()));
            if (n > 0) {
                front.bytes.remove(0, int(n));
                if (front.bytes.isEmpty())
                    out.pop_front();
            }
        }
        // A PC that stopped in the middle of an exchange has given up on it.
        if (protocol->midExchange() && clock.elapsed() - lastInput > 5000)
            protocol->reset();
    }
    if (dirty)
        state.save(statePath, &error);
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return 0;
}
