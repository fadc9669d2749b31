/*
 * Exercises varoTty and the serial port listing against a pseudo-terminal, with RecordingPrompter
 * capturing each message box as kind, title, text and informative text. Setup opens a port by
 * device path or by stable by-id name, accepts only 57600 and 256000, and reports each failure
 * through one box. The ByIdFolder fixture fakes the by-id folder through an environment variable.
 * Some tests run at the line's default waits, 2000 ms for a byte and 3000 ms for a write, so each
 * takes seconds.
 */
#include "ptypair.h"
#include "recordingprompter.h"
#include "serialports.h"
#include "varotty.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <algorithm>
#include <thread>

namespace {

// The title of every failure box checked here.
const QString kTitle = QStringLiteral("COM Port Failure");

TEST(VaroTty, RefusesSpeedsOutsideTheTable)
{
    PtyPair pty;
    // Zero and 256001 fail like the common rates: one critical box each, and the line stays
    // closed.
    for (quint32 speed : {9600u, 115200u, 0u, 256001u}) {
        SCOPED_TRACE(speed);
        RecordingPrompter prompter;
        varoTty tty(prompter);
        EXPECT_FALSE(tty.Setup(pty.path(), speed));
        EXPECT_FALSE(tty.isOpen());
        ASSERT_EQ(prompter.messages.size(), 1);
        EXPECT_EQ(prompter.messages[0].kind, QStringLiteral("critical"));
        EXPECT_EQ(prompter.messages[0].title, kTitle);
        EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Configured baud rate is not supported."));
    }
}

TEST(VaroTty, SetsBothTableSpeedsForReal)
{
    PtyPair pty;
    for (quint32 speed : {256000u, 57600u}) {
        SCOPED_TRACE(speed);
        RecordingPrompter prompter;
        varoTty tty(prompter);
        ASSERT_TRUE(tty.Setup(pty.path(), speed));
        EXPECT_EQ(tty.lineSpeed(), speed);
        // A pseudo-terminal refuses the modem lines; that is no failure.
        EXPECT_TRUE(prompter.messages.isEmpty());
        // setBaudRate switches an open line to the other table speed, and lineSpeed reads it back.
        EXPECT_TRUE(tty.setBaudRate(speed == 57600u ? 256000u : 57600u));
        EXPECT_EQ(tty.lineSpeed(), speed == 57600u ? 256000u : 57600u);
    }
}

// A stand-in for /dev/serial/by-id: two links to one pseudo-terminal, one to a device
// right under /dev, one to an unplugged adapter and a file that is no link.
class ByIdFolder
{
public:
    // The links and the plain file live in a QTemporaryDir, which removes them when the fixture is
    // destroyed.
    explicit ByIdFolder(const QString &ptyPath)
    {
        path = dir.path();
        QFile::link(ptyPath, path + QStringLiteral("/usb-Kestre_Cable_A1-if00-port0"));
        QFile::link(ptyPath, path + QStringLiteral("/pci-Kestre_Cable_A1-port0"));
        QFile::link(QStringLiteral("/dev/null"), path + QStringLiteral("/usb-Null_Adapter-if00"));
        // Nothing is created at the target, so this link points nowhere.
        QFile::link(path + QStringLiteral("/../gone-ttyUSB7"), path + QStringLiteral("/usb-Unplugged-if00"));
        QFile notes(path + QStringLiteral("/notes"));
        notes.open(QIODevice::WriteOnly);
        // OpensAPortByItsStableName expects bare by-id names to resolve inside this folder. The
        // destructor unsets the variable again.
        qputenv("VARO_SERIAL_BY_ID_DIR", path.toLocal8Bit());
    }
    ~ByIdFolder() { qunsetenv("VARO_SERIAL_BY_ID_DIR"); }
    QTemporaryDir dir;
    QString path;
};

TEST(SerialPorts, StableNamesBesideDeviceNames)
{
    PtyPair pty;
    ByIdFolder byId(pty.path());
    const QString a = byId.path + QStringLiteral("/pci-Kestre_Cable_A1-port0");
    const QString b = byId.path + QStringLiteral("/usb-Kestre_Cable_A1-if00-port0");
    const QString n = byId.path + QStringLiteral("/usb-Null_Adapter-if00");

    const QList<SerialPortNames> ports =
        listSerialPorts({QStringLiteral("ttyUSB0"), QStringLiteral("null"), QStringLiteral("ttyS0")}, byId.path);
    // Devices come back sorted, each with its links sorted. The pseudo-terminal appears by its
    // full path through its links, though it was not passed in. The /dev/null link joins the bare
    // name "null". The dangling link and the plain file are left out.
    ASSERT_EQ(ports.size(), 4);
    EXPECT_EQ(ports[0].device, pty.path()); // "/dev/pts/N" sorts before the names
    EXPECT_EQ(ports[0].stableNames, QStringList({a, b}));
    EXPECT_EQ(ports[1].device, QStringLiteral("null"));
    EXPECT_EQ(ports[1].stableNames, QStringList({n}));
    EXPECT_EQ(ports[2].device, QStringLiteral("ttyS0"));
    EXPECT_TRUE(ports[2].stableNames.isEmpty());
    EXPECT_EQ(ports[3].device, QStringLiteral("ttyUSB0"));

    // The choices list every device first, then every stable name.
    EXPECT_EQ(serialPortChoices(ports),
              QStringList({pty.path(), QStringLiteral("null"), QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), a,
                           b, n}));
    EXPECT_EQ(serialPortsText(ports), QStringLiteral("Ports on this computer: %1 (%2, %3), null (%4), ttyS0, ttyUSB0")
                                          .arg(pty.path(), a, b, n));
    EXPECT_EQ(serialPortsText({}), QStringLiteral("No serial ports were found on this computer."));
    // No folder at all (no adapter has ever been plugged in).
    EXPECT_TRUE(listSerialPorts({}, byId.path + QStringLiteral("/none")).isEmpty());
}

TEST(VaroTty, OpensAPortByItsStableName)
{
    PtyPair pty;
    ByIdFolder byId(pty.path());
    const QString link = byId.path + QStringLiteral("/usb-Kestre_Cable_A1-if00-port0");
    // devicePath turns a bare by-id name into the link in the folder and any other bare name into
    // a path under /dev. Setup then accepts the full link path and the bare name alike.
    EXPECT_EQ(varoTty::devicePath(QStringLiteral("usb-Kestre_Cable_A1-if00-port0")), link);
    EXPECT_EQ(varoTty::devicePath(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    for (const QString &name : {link, QStringLiteral("usb-Kestre_Cable_A1-if00-port0")}) {
        SCOPED_TRACE(name.toStdString());
        RecordingPrompter prompter;
        varoTty tty(prompter);
        ASSERT_TRUE(tty.Setup(name, 57600));
        EXPECT_TRUE(tty.putData("ok", 2));
        EXPECT_EQ(pty.read(2, 1000), QByteArray("ok"));
        EXPECT_TRUE(prompter.messages.isEmpty());
    }
}

TEST(VaroTty, MissingPortNamesThePortsThatExist)
{
    PtyPair pty;
    ByIdFolder byId(pty.path());
    // Each case is an unknown device, a dangling link by bare name, or the same link by full path.
    // The box text repeats the name as given.
    for (const QString &name : {QStringLiteral("ttyNoSuch9"), QStringLiteral("usb-Unplugged-if00"),
                                byId.path + QStringLiteral("/usb-Unplugged-if00")}) {
        SCOPED_TRACE(name.toStdString());
        RecordingPrompter prompter;
        varoTty tty(prompter);
        EXPECT_FALSE(tty.Setup(name, 256000));
        ASSERT_EQ(prompter.messages.size(), 1);
        EXPECT_EQ(prompter.messages[0].title, kTitle);
        EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Open %1 failed. No such port.").arg(name));
        // The system's own ports vary by machine; the pseudo-terminal is listed with its names.
        EXPECT_TRUE(prompter.messages[0].informative.startsWith(QStringLiteral("Ports on this computer: ")));
        EXPECT_TRUE(prompter.messages[0].informative.contains(
            QStringLiteral("%1 (%2/pci-Kestre_Cable_A1-port0, %2/usb-Kestre_Cable_A1-if00-port0)")
                .arg(pty.path(), byId.path)));
        EXPECT_FALSE(prompter.messages[0].informative.contains(QStringLiteral("Unplugged")));
    }
}

TEST(VaroTty, OtherErrorsAndNonTerminals)
{
    // A plain file opens but cannot be configured as a line.
    RecordingPrompter prompter;
    varoTty tty(prompter);
    // Configuring fails on /dev/null, and the line is closed again.
    EXPECT_FALSE(tty.Setup(QStringLiteral("/dev/null"), 256000));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Port configuration failed."));
    EXPECT_FALSE(tty.isOpen());
}

// Answers the "in use" box by closing the holder first, then asking for a retry.
class ReleasingPrompter : public RecordingPrompter
{
public:
    varoTty *holder = nullptr;
    // Records the box like its base, then closes the holder so the retry finds the port free, and
    // answers true.
    bool question(const QString &title, const QString &text, const QString &informative) override
    {
        RecordingPrompter::question(title, text, informative);
        if (holder)
            holder->close();
        return true;
    }
};

TEST(VaroTty, PortInUseOffersRetryAndCancel)
{
    PtyPair pty;
    RecordingPrompter first;
    varoTty holder(first);
    ASSERT_TRUE(holder.Setup(pty.path(), 256000));

    RecordingPrompter cancelling; // no answer queued: Cancel
    varoTty second(cancelling);
    // The first holder still has the port, so this opener gets a question box. With no answer
    // queued it is cancelled, and Setup fails.
    EXPECT_FALSE(second.Setup(pty.path(), 256000));
    ASSERT_EQ(cancelling.messages.size(), 1);
    EXPECT_EQ(cancelling.messages[0].kind, QStringLiteral("question"));
    EXPECT_EQ(cancelling.messages[0].title, kTitle);
    EXPECT_EQ(cancelling.messages[0].text, QStringLiteral("Open %1 failed. Port is in use.").arg(pty.path()));
    EXPECT_EQ(cancelling.messages[0].informative,
              QStringLiteral("Please close the application using %1 (probably VaroDesigner) and then retry.")
                  .arg(pty.path()));

    ReleasingPrompter retrying;
    retrying.holder = &holder;
    varoTty third(retrying);
    // The retry after the holder's close opens the port, and only one box was shown.
    EXPECT_TRUE(third.Setup(pty.path(), 256000));
    EXPECT_EQ(retrying.messages.size(), 1);

    // Closing releases the port for the next opener without any box.
    third.close();
    RecordingPrompter next;
    varoTty fourth(next);
    EXPECT_TRUE(fourth.Setup(pty.path(), 256000));
    EXPECT_TRUE(next.messages.isEmpty());
}

TEST(VaroTty, ClosedPortTransfersNothingAndCloseTwiceIsQuiet)
{
    RecordingPrompter prompter;
    varoTty tty(prompter);
    char c = 0;
    // Every transfer on a never-opened line returns false, and closing it twice shows no box.
    EXPECT_FALSE(tty.putChar('a'));
    EXPECT_FALSE(tty.putData("ab", 2));
    EXPECT_FALSE(tty.getChar(&c));
    EXPECT_FALSE(tty.FlushComms(true, true));
    tty.close();
    tty.close();
    EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST(VaroTty, DiscardsInputWaitingBeforeSetupAndTransfersBothWays)
{
    PtyPair pty;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(pty.path(), 256000));
    ASSERT_TRUE(pty.write("stale"));
    // Setup on an already open line reopens it, discarding the five waiting bytes. The 100 ms wait
    // then makes the read fail quickly.
    ASSERT_TRUE(tty.Setup(pty.path(), 256000)); // reopens: what waited is gone
    tty.setTimeouts(100, 3000);
    char c = 0;
    EXPECT_FALSE(tty.getChar(&c));

    EXPECT_TRUE(tty.putChar('v'));
    // The bytes 01 and FF, and later 00 and 80, pass unchanged in each direction.
    EXPECT_TRUE(tty.putData("s\x01\xff", 3));
    EXPECT_EQ(pty.read(4, 1000), QByteArray("vs\x01\xff", 4));
    ASSERT_TRUE(pty.write(QByteArray("\x00\x80", 2)));
    ASSERT_TRUE(tty.getChar(&c));
    EXPECT_EQ(c, '\x00');
    ASSERT_TRUE(tty.getChar(&c));
    EXPECT_EQ(quint8(c), 0x80);
    // Only the two written bytes were waiting, so a third read fails after the 100 ms wait.
    EXPECT_FALSE(tty.getChar(&c));
}

// At the real 2000 ms wait: a byte sent 2.5 s after the first getChar is delivered
// once, to the second call.
TEST(VaroTty, LateByteGoesToTheNextCallOnce)
{
    PtyPair pty;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(pty.path(), 256000));
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        pty.write("Z");
    });
    char c = 0;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tty.getChar(&c));
    // 1900 rather than 2000 leaves room for timer granularity.
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_TRUE(tty.getChar(&c));
    EXPECT_EQ(c, 'Z');
    sender.join();
    tty.setTimeouts(50, 3000);
    // With the short wait this read ends quickly, and it fails because 'Z' was already handed out.
    EXPECT_FALSE(tty.getChar(&c));
}

// A line whose other end went away ends every wait at once instead of waiting it out.
TEST(VaroTty, HangUpEndsTheWaitAtOnce)
{
    PtyPair pty;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(pty.path(), 256000));
    // A 60 s byte wait that the hang-up must cut short.
    tty.setTimeouts(60000, 3000);
    pty.hangUp();
    char c = 0;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tty.getChar(&c));
    EXPECT_TRUE(tty.lineLost());
    EXPECT_FALSE(tty.getChar(&c));
    EXPECT_LT(timer.elapsed(), 30000); // far below one 60 s wait
    tty.close();
    // close clears lineLost.
    EXPECT_FALSE(tty.lineLost());
}

// At the real 3000 ms bound: a write nobody takes off the line gives up and reports
// the short write.
TEST(VaroTty, WriteThatCannotLeaveFailsAtTheBound)
{
    PtyPair pty;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(pty.path(), 256000));
    const QByteArray big(4 * 1024 * 1024, 'x');
    QElapsedTimer timer;
    timer.start();
    // Nobody reads the other end, so the 4 MiB cannot all leave. putData returns false after the
    // 3000 ms bound, with no box.
    EXPECT_FALSE(tty.putData(big.constData(), int(big.size())));
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_TRUE(prompter.messages.isEmpty());
}

} // namespace
