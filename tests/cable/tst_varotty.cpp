#include "ptypair.h"
#include "recordingprompter.h"
#include "varotty.h"

#include <QElapsedTimer>
#include <QSerialPortInfo>

#include <gtest/gtest.h>
#include <algorithm>
#include <thread>

namespace {

const QString kTitle = QStringLiteral("COM Port Failure");

TEST(VaroTty, RefusesSpeedsOutsideTheTable)
{
    PtyPair pty;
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
        EXPECT_TRUE(tty.setBaudRate(speed == 57600u ? 256000u : 57600u));
        EXPECT_EQ(tty.lineSpeed(), speed == 57600u ? 256000u : 57600u);
    }
}

TEST(VaroTty, MissingPortNamesThePortsThatExist)
{
    RecordingPrompter prompter;
    varoTty tty(prompter);
    EXPECT_FALSE(tty.Setup(QStringLiteral("ttyNoSuch9"), 256000));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0].title, kTitle);
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Open ttyNoSuch9 failed. No such port."));
    // The ports this machine has, listed by name in order, or the sentence for none.
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(prompter.messages[0].informative,
              names.isEmpty() ? QStringLiteral("No serial ports were found on this computer.")
                              : QStringLiteral("Ports on this computer: ") + names.join(QStringLiteral(", ")));
}

TEST(VaroTty, PortNamesAndPaths)
{
    EXPECT_EQ(varoTty::devicePath(QStringLiteral("ttyUSB0")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(varoTty::devicePath(QStringLiteral("/dev/pts/3")), QStringLiteral("/dev/pts/3"));
    EXPECT_EQ(varoTty::devicePath(QStringLiteral("./link")), QStringLiteral("./link"));
}

TEST(VaroTty, OtherErrorsAndNonTerminals)
{
    // A plain file opens but cannot be configured as a line.
    RecordingPrompter prompter;
    varoTty tty(prompter);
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
    ASSERT_TRUE(tty.Setup(pty.path(), 256000)); // reopens: what waited is gone
    tty.setTimeouts(100, 3000);
    char c = 0;
    EXPECT_FALSE(tty.getChar(&c));

    EXPECT_TRUE(tty.putChar('v'));
    EXPECT_TRUE(tty.putData("s\x01\xff", 3));
    EXPECT_EQ(pty.read(4, 1000), QByteArray("vs\x01\xff", 4));
    ASSERT_TRUE(pty.write(QByteArray("\x00\x80", 2)));
    ASSERT_TRUE(tty.getChar(&c));
    EXPECT_EQ(c, '\x00');
    ASSERT_TRUE(tty.getChar(&c));
    EXPECT_EQ(quint8(c), 0x80);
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
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_TRUE(tty.getChar(&c));
    EXPECT_EQ(c, 'Z');
    sender.join();
    tty.setTimeouts(50, 3000);
    EXPECT_FALSE(tty.getChar(&c));
}

// A line whose other end went away ends every wait at once instead of waiting it out.
TEST(VaroTty, HangUpEndsTheWaitAtOnce)
{
    PtyPair pty;
    RecordingPrompter prompter;
    varoTty tty(prompter);
    ASSERT_TRUE(tty.Setup(pty.path(), 256000));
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
    EXPECT_FALSE(tty.putData(big.constData(), int(big.size())));
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_TRUE(prompter.messages.isEmpty());
}

} // namespace
