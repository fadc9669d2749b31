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

// Set only by the signal handler; the main loop checks it on each pass. Because the poll wait is
// at most 100 ms, a stop is noticed soon after it is asked for.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// A chunk of reply bytes that must not be written before `due`.
struct Pending
{
    QByteArray bytes;
    qint64 due; // ms on the run clock
};

// Accepts exactly two letters, a colon and a number in base 0 (decimal, 0x hex or leading-0
// octal). For example, "id:4" gives id and 4, "sd:0x10" gives 16, and "abc:1" is rejected because
// the colon is not third.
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

// "sd" or "sd:3" (the third "sd" only); 0 stands for every one.
bool parseCmdOccurrence(const QString &text, QString *cmd, int *nth)
{
    *nth = 0;
    // A bare two-letter name means every occurrence, so nth stays 0. The ":n" form must name a
    // positive occurrence, so "sd:0" is rejected.
    if (text.size() == 2) {
        *cmd = text;
        return true;
    }
    return parseCmdValue(text, cmd, nth) && *nth > 0;
}

// Turns off echo, line editing and byte translation. VMIN 1 with VTIME 0 makes a read return as
// soon as one byte is there, and CLOCAL ignores the modem lines. If tcgetattr fails, the line is
// left as it was without any report.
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

// Exit status 2 sets setup failures apart from the normal exit status 0.
[[noreturn]] void die(const QString &text)
{
    std::fprintf(stderr, "cable-sim: %s\n", text.toLocal8Bit().constData());
    std::exit(2);
}

} // namespace

// Each entry holds the --generation name, a description, the default version string, the default
// baud rate and the protocol factory.
const Generation kGenerations[] = {
    {"1", "first generation: two-letter commands, 256000 baud", "V2.5", 256000, &makeProtocolV1},
    {"2", "second generation: checksummed frames, 57600 baud", "V3.0", 57600, &makeProtocolV2},
};
const int kGenerationCount = int(sizeof kGenerations / sizeof kGenerations[0]);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cable-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays a ZelCable programming cable with a chip in its socket.\n"
        "Without --tty it opens a pseudo-terminal and prints its path as the first line\n"
        "of standard output; point the programmer's ZelCable V1 port (or, with\n"
        "--generation 2, its V2 port) at that path.\n"
        "Chip and cable memories persist in the state file between runs.\n"
        "Commands are named by their two letters (vs, st, id, sd, bn, ...; second\n"
        "generation: vs, id, fp, fe, ks, so, ...).\n"
        "Options marked [1] or [2] apply to that generation only."));
    p.addHelpOption();
    const QCommandLineOption genOpt(QStringLiteral("generation"), QStringLiteral("Cable generation to play: 1 or 2 (1)."),
                                    QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption ttyOpt(QStringLiteral("tty"),
                                    QStringLiteral("Serve this serial device instead of a pseudo-terminal."),
                                    QStringLiteral("path"));
    const QCommandLineOption baudOpt(QStringLiteral("baud"), QStringLiteral("Speed of --tty (256000; second generation 57600)."),
                                     QStringLiteral("rate"));
    const QCommandLineOption linkOpt(QStringLiteral("link"),
                                     QStringLiteral("Also make a symbolic link to the pseudo-terminal here."),
                                     QStringLiteral("path"));
    const QCommandLineOption stateOpt(QStringLiteral("state"),
                                      QStringLiteral("State file (default: cable-sim-state.json)."),
                                      QStringLiteral("file"), QStringLiteral("cable-sim-state.json"));
    const QCommandLineOption freshOpt(QStringLiteral("fresh"),
                                      QStringLiteral("Start with a blank chip and an empty cable EEPROM."));
    const QCommandLineOption versionOpt(QStringLiteral("cable-version"),
                                        QStringLiteral("Version string the cable reports (V2.5; second generation V3.0)."),
                                        QStringLiteral("text"));
    const QCommandLineOption silentOpt(QStringLiteral("silent"), QStringLiteral("Fault: never answer."));
    const QCommandLineOption silentOnOpt(QStringLiteral("silent-on"),
                                         QStringLiteral("Fault: say nothing to this command (repeatable)."),
                                         QStringLiteral("cmd"));
    const QCommandLineOption echoOpt(QStringLiteral("bad-echo"),
                                     QStringLiteral("[1] Fault: acknowledge this command with wrong letters."),
                                     QStringLiteral("cmd"));
    const QCommandLineOption sumOpt(QStringLiteral("bad-sum"),
                                    QStringLiteral("[1] Fault: report a wrong sum after this command (su, vr)."),
                                    QStringLiteral("cmd"));
    const QCommandLineOption ackOpt(QStringLiteral("ack-code"),
                                    QStringLiteral("[1] Fault: result code of a command's acknowledgement, e.g. id:4."),
                                    QStringLiteral("cmd:code"));
    const QCommandLineOption trailerOpt(
        QStringLiteral("trailer-code"),
        QStringLiteral("[1] Fault: result code after a command's data phase, e.g. bn:3, vr:3, le:3, st:4."),
        QStringLiteral("cmd:code"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"),
                                      QStringLiteral("Hold the reply of a command ([1]: its data-phase reply), e.g. sd:400."),
                                      QStringLiteral("cmd:ms"));
    const QCommandLineOption noVsOpt(QStringLiteral("no-vs"), QStringLiteral("[1] Fault: a cable that does not know vs."));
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
                                       QStringLiteral("[1] Fault: report this product type as stored in the EEPROM."),
                                       QStringLiteral("code"));
    const QCommandLineOption chipOpt(
        QStringLiteral("chip"),
        QStringLiteral("[2] Chip in the socket: a product name or type code with B2, B9, H2, H6 or H4 (ZUNMB206)."),
        QStringLiteral("type"), QStringLiteral("ZUNMB206"));
    const QCommandLineOption silentVsOpt(QStringLiteral("silent-vs"),
                                         QStringLiteral("[2] Fault: say nothing to the first n vs of a session."),
                                         QStringLiteral("n"));
    const QCommandLineOption badChecksumOpt(
        QStringLiteral("bad-checksum"),
        QStringLiteral("[2] Fault: spoil the reply checksum of a command, or of its n-th only (fi, fi:3; repeatable)."),
        QStringLiteral("cmd[:n]"));
    const QCommandLineOption refuseOpt(
        QStringLiteral("refuse"),
        QStringLiteral("[2] Fault: answer a command, or its n-th only, with result 1 (ks, fa:2; repeatable)."),
        QStringLiteral("cmd[:n]"));
    const QCommandLineOption busyOpt(QStringLiteral("flash-busy"),
                                     QStringLiteral("[2] Fault: the flash stays busy after an erase or a write."));
    const QCommandLineOption verifyFailOpt(
        QStringLiteral("verify-fail"),
        QStringLiteral("[2] Fault: the compare of this block (fv, kv: 256 bytes; sv: 128) fails at this word, e.g. 3:0x10."),
        QStringLiteral("block:word"));
    const QCommandLineOption pausesOpt(
        QStringLiteral("enforce-pauses"),
        QStringLiteral("[2] Refuse a request that comes before the previous command's pause has run."));
    const QCommandLineOption logOpt(QStringLiteral("log"),
                                    QStringLiteral("Append each command received to file ([2]: with its address and "
                                                   "data word, e.g. \"wr 0x3018 0x0000\")."),
                                    QStringLiteral("file"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Write every exchanged unit in hex ('>' in, '<' out)."),
                                      QStringLiteral("file"));
    p.addOptions({genOpt, ttyOpt, baudOpt, linkOpt, stateOpt, freshOpt, versionOpt, silentOpt, silentOnOpt, echoOpt,
                  sumOpt, ackOpt, trailerOpt, delayOpt, noVsOpt, splitOpt, chipIdOpt, otpOpt, paramOpt, storedOpt,
                  chipOpt, silentVsOpt, badChecksumOpt, refuseOpt, busyOpt, verifyFailOpt, pausesOpt, logOpt, traceOpt});
    p.process(app);

    // The option text must match a name exactly, so "01" selects nothing.
    const Generation *generation = nullptr;
    for (int i = 0; i < kGenerationCount; ++i) {
        if (p.value(genOpt) == QLatin1String(kGenerations[i].name))
            generation = &kGenerations[i];
    }
    if (!generation)
        die(QStringLiteral("unknown cable generation %1").arg(p.value(genOpt)));

    // Filled completely before being copied into the protocol context further down; changes made
    // after that copy would not reach the protocol.
    Faults faults;
    faults.silent = p.isSet(silentOpt);
    for (const QString &c : p.values(silentOnOpt))
        faults.silentOn.insert(c);
    for (const QString &c : p.values(echoOpt))
        faults.badEcho.insert(c);
    for (const QString &c : p.values(sumOpt))
        faults.badSum.insert(c);
    // Options of the form cmd:value (or cmd[:n] for the occurrence faults).
    auto cmdValues = [&](const QCommandLineOption &opt, QHash<QString, int> *into,
                         bool (*parse)(const QString &, QString *, int *) = parseCmdValue) {
        // Because QHash::insert replaces an existing key, a repeated command keeps its last value;
        // e.g. "--delay sd:100 --delay sd:400" holds sd replies 400 ms.
        for (const QString &v : p.values(opt)) {
            QString cmd;
            int value = 0;
            if (!parse(v, &cmd, &value))
                die(QStringLiteral("--%1 wants %2, not %3").arg(opt.names().first(), opt.valueName(), v));
            into->insert(cmd, value);
        }
    };
    cmdValues(ackOpt, &faults.ackCode);
    cmdValues(trailerOpt, &faults.trailerCode);
    cmdValues(delayOpt, &faults.delayMs);
    faults.noVersion = p.isSet(noVsOpt);
    // An unset option reads as 0, which the send callback treats as no splitting.
    faults.splitGapMs = p.value(splitOpt).toInt();
    if (p.isSet(chipIdOpt)) {
        bool ok = false;
        // Base 0 accepts both "5" and "0x05"; anything outside 0 to 255 stops the run.
        faults.chipId = p.value(chipIdOpt).toInt(&ok, 0);
        if (!ok || faults.chipId < 0 || faults.chipId > 255)
            die(QStringLiteral("bad --chip-id %1").arg(p.value(chipIdOpt)));
    }
    faults.storedType = p.value(storedOpt);
    faults.silentVs = p.value(silentVsOpt).toInt();
    cmdValues(badChecksumOpt, &faults.badChecksum, parseCmdOccurrence);
    cmdValues(refuseOpt, &faults.refuse, parseCmdOccurrence);
    faults.flashBusy = p.isSet(busyOpt);
    if (p.isSet(verifyFailOpt)) {
        // The value must split into exactly two numbers; e.g. "3:0x10" gives block 3 and word 16.
        const QStringList parts = p.value(verifyFailOpt).split(QLatin1Char(':'));
        bool okBlock = false;
        bool okWord = false;
        if (parts.size() == 2) {
            faults.verifyFailBlock = parts[0].toInt(&okBlock, 0);
            faults.verifyFailWord = parts[1].toInt(&okWord, 0);
        }
        if (!okBlock || !okWord || faults.verifyFailBlock < 0 || faults.verifyFailWord < 0 ||
            faults.verifyFailWord > 0xFFFF)
            die(QStringLiteral("--verify-fail wants block:word, not %1").arg(p.value(verifyFailOpt)));
    }
    // Checked whatever generation is chosen.
    if (!isSecondGenerationChip(p.value(chipOpt)))
        die(QStringLiteral("unknown chip %1").arg(p.value(chipOpt)));
    const QString version =
        p.isSet(versionOpt) ? p.value(versionOpt) : QString::fromLatin1(generation->defaultVersion);
    const QString baud = p.isSet(baudOpt) ? p.value(baudOpt) : QString::number(generation->defaultBaud);

    const QString statePath = p.value(stateOpt);
    CableState state;
    QString error;
    // With --fresh the file is not loaded, so the save below overwrites it with a blank chip and
    // an empty EEPROM.
    if (!p.isSet(freshOpt) && !state.load(statePath, &error))
        die(error);
    // These marks are applied after loading and stored by the save that follows, so later runs
    // keep them even without the options.
    if (p.isSet(otpOpt))
        state.markOtpProgrammed();
    if (p.isSet(paramOpt))
        state.useParameterBlocks(p.value(paramOpt).toInt());
    // Saved before the line is opened, so an unwritable state file stops the run before anything
    // can talk to the cable.
    if (!state.save(statePath, &error))
        die(error);

    // The line the PC talks to.
    int fd = -1;
    QString path;
    if (p.isSet(ttyOpt)) {
        path = p.value(ttyOpt);
        // O_NONBLOCK keeps reads and writes in the loop from blocking, since poll decides the
        // timing. O_NOCTTY keeps the device from becoming this process's controlling terminal.
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            die(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        makeRaw(fd);
        if (!ttySetSpeed(fd, baud.toUInt()))
            die(QStringLiteral("cannot set %1 baud on %2").arg(baud, path));
    } else {
        // The master side of a pseudo-terminal; the programmer opens the slave path printed below.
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
        // Any file already at the link path is removed first, because symlink fails when the name
        // exists.
        QFile::remove(linkPath);
        if (::symlink(path.toLocal8Bit().constData(), linkPath.toLocal8Bit().constData()) != 0)
            die(QStringLiteral("cannot link %1: %2").arg(linkPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // The path is the first line of standard output and is flushed at once, so a process reading a
    // pipe gets it before the loop starts.
    std::printf("%s\n", path.toLocal8Bit().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "cable-sim: %s cable %s on %s%s%s, state in %s\n", generation->description,
                 version.toLocal8Bit().constData(), path.toLocal8Bit().constData(),
                 linkPath.isEmpty() ? "" : " linked as ", linkPath.toLocal8Bit().constData(),
                 QDir(statePath).absolutePath().toLocal8Bit().constData());

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // The handlers only set g_stop, so the loop can end and the final save still runs. With
    // SIGPIPE ignored, writing to a closed line returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QFile logFile(p.value(logOpt));
    // Unbuffered, so each line reaches the file as soon as it is written; the log is appended to,
    // while the trace starts empty.
    if (p.isSet(logOpt) && !logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        die(QStringLiteral("cannot open %1").arg(logFile.fileName()));
    QFile traceFile(p.value(traceOpt));
    if (p.isSet(traceOpt) && !traceFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        die(QStringLiteral("cannot open %1").arg(traceFile.fileName()));

    QElapsedTimer clock;
    clock.start();
    // Reply chunks in the order they are to be written; their due times never decrease.
    std::deque<Pending> out;
    bool dirty = false;

    ProtocolContext context;
    context.state = &state;
    context.faults = faults;
    context.version = version;
    context.chip = p.value(chipOpt);
    context.enforcePauses = p.isSet(pausesOpt);
    context.send = [&](const QByteArray &bytes, int delayMs) {
        // A reply is never due before an earlier queued one, which keeps the order; e.g. with a
        // chunk due at 500 ms still queued, a reply sent at 100 ms with no delay is due at 500.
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
    // This only marks the state; the file is written later in the loop, when no reply is waiting.
    context.stateChanged = [&] { dirty = true; };
    // The callbacks capture main's locals by reference. protocol is declared after them, so it is
    // destroyed before them.
    std::unique_ptr<CableProtocol> protocol = generation->make(context);

    bool connected = false;
    qint64 lastInput = 0;
    char buf[4096];
    // Each pass saves if idle, polls, takes input, handles a hangup, writes at most one chunk, and
    // then checks for a stalled exchange.
    while (!g_stop) {
        // Saved once the reply is out, so keeping the state costs the PC no time.
        if (dirty && out.empty()) {
            if (!state.save(statePath, &error))
                std::fprintf(stderr, "cable-sim: %s\n", error.toLocal8Bit().constData());
            dirty = false;
        }
        const qint64 now = clock.elapsed();
        // poll waits until the front chunk is due, capped at 100 ms; e.g. a chunk due in 30 ms
        // gives a 30 ms wait, and an overdue chunk gives 0.
        int timeout = 100;
        if (!out.empty())
            timeout = int(qBound<qint64>(qint64(0), out.front().due - now, qint64(100)));
        struct pollfd pfd = {fd, POLLIN, 0};
        // POLLOUT is asked for only once a chunk is due; otherwise a writable line would end every
        // poll at once and the loop would spin.
        if (!out.empty() && out.front().due <= now)
            pfd.events |= POLLOUT;
        const int r = ::poll(&pfd, 1, timeout);
        if (r < 0) {
            // A signal interrupts poll with EINTR; continuing goes back to the g_stop check.
            if (errno == EINTR)
                continue;
            die(QStringLiteral("poll: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (r > 0 && (pfd.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                connected = true;
                lastInput = clock.elapsed();
                // Going back to the top after input lets further input be read before the next
                // write; a read of 0 bytes or an error falls through.
                protocol->feed(QByteArray(buf, int(n)));
                continue;
            }
        }
        // On the master side, the hangup flag reports that nobody has the slave open. It is
        // reported at once on every poll, so the 2 ms sleep keeps the loop from spinning. The
        // protocol is reset and queued replies are dropped only when a session was seen.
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
            // A partial write leaves the rest of the chunk at the front for a later pass.
            const ssize_t n = ::write(fd, front.bytes.constData(), size_t(front.bytes.size()));
            if (n > 0) {
                front.bytes.remove(0, int(n));
                if (front.bytes.isEmpty())
                    out.pop_front();
            }
        }
        // A PC that stopped in the middle of an exchange has given up on it.
        if (protocol->midExchange() && clock.elapsed() - lastInput > 5000)
            protocol->abandon();
    }
    // Saves changes made since the last save; an error here is not reported.
    if (dirty)
        state.save(statePath, &error);
    // Removes the link made at startup, so it does not point at a pseudo-terminal that no longer
    // exists.
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    return 0;
}
