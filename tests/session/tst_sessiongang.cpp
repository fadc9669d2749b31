// A gang run seen from the session: what it hands the gang back end, with no widget and
// no cable anywhere.
#include "recordingprompter.h"
#include "varosession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#if defined(QT_WIDGETS_LIB)
#error "the session tests must not link Qt Widgets"
#endif

namespace {

// One recorded runGang call. output is the file the session names for a read-back.
struct GangCall {
    CableGeneration generation;
    QStringList ports;
    quint32 baud;
    QString button;
    int memSize;
    QByteArray head;
    QString output;
};

// Records each call, then sends one fixed line through report every time so the test can see the
// session forward it. It returns result.
class RecordingGang : public GangBackEnd
{
public:
    bool runGang(CableGeneration generation, const QStringList &ports, quint32 baud, const QString &button,
                 const QByteArray &mem, const QString &, const QString &, quint32, const QString &output, Prompter &,
                 const std::function<void(const QString &)> &report) override
    {
        calls.push_back({generation, ports, baud, button, int(mem.size()), mem.left(3), output});
        report(QStringLiteral("1 of 2 passed"));
        return result;
    }
    std::vector<GangCall> calls;
    bool result = true;
};

} // namespace

// One session runs a programming operation, a read-back and a failing checksum through the gang
// back end. The test checks the generation and baud of each call, the shared ports and the output
// file passed on each call.
TEST(SessionGang, CableOperationsGoToTheGangWithThePortsAndReadBacksWithTheOutput)
{
    QTemporaryDir dir;
    const QString examples = QString(VARO_SOURCE_DIR) + "/examples/";
    QFile f(dir.filePath("p.mcp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // ZUNMB206, "ZelCable: Program flash" on /dev/ttyUSB3 at 115200.
    f.write(QString("VaroProgrammer Save File V2.3\n10\n3\n%1\n%2\n0x4FA0\n2\n0\n\n3\n0\n/dev/ttyUSB3\n115200\n0\n1\n0\n\n2\n")
                .arg(examples + "program.hex", examples + "motor1.bin")
                .toLocal8Bit());
    f.close();

    VaroSession s;
    RecordingPrompter prompter;
    s.setPrompter(&prompter);
    RecordingGang gang;
    s.setGangBackEnd(&gang);
    QStringList reported;
    s.setBatchReport([&reported](const QString &line) { reported << line; });
    s.newBaudRate = 57600;
    ASSERT_TRUE(s.parseMcpFile(f.fileName()));
    // With batch ports set and only a gang back end present, each cable operation goes to runGang
    // with these ports.
    s.setBatchPorts({"ttyUSB0", "ttyUSB1"});
    s.setBatchOutput(dir.filePath("read.bin"));

    ASSERT_TRUE(s.execute("pv"));
    // Switching to a "V2" operation moves the run to the second generation, which uses newBaudRate
    // instead of the project's 115200.
    s.selectOperation(1); // "V2 ZelCable: Upload/Checksum flash"
    ASSERT_TRUE(s.execute("us"));
    gang.result = false;
    // A failing gang back end fails the run.
    EXPECT_FALSE(s.execute("ck"));

    ASSERT_EQ(gang.calls.size(), 3u);
    EXPECT_EQ(gang.calls[0].generation, CableGeneration::First);
    EXPECT_EQ(gang.calls[0].baud, 115200u);
    EXPECT_EQ(gang.calls[0].button, "pv");
    EXPECT_EQ(gang.calls[0].memSize, 0x10000);
    EXPECT_EQ(gang.calls[0].head, QByteArray::fromHex("020100")); // the image, built once
    // Only the read-back is given an output file.
    EXPECT_EQ(gang.calls[0].output, ""); // programming writes no file
    EXPECT_EQ(gang.calls[1].generation, CableGeneration::Second);
    EXPECT_EQ(gang.calls[1].baud, 57600u);
    EXPECT_EQ(gang.calls[1].button, "us");
    EXPECT_EQ(gang.calls[1].output, dir.filePath("read.bin"));
    EXPECT_EQ(gang.calls[2].button, "ck");
    EXPECT_EQ(gang.calls[2].output, "");
    for (const GangCall &call : gang.calls)
        EXPECT_EQ(call.ports, QStringList({"ttyUSB0", "ttyUSB1"}));
    // The ports write their own files; the session writes none.
    EXPECT_FALSE(QFile::exists(dir.filePath("read.bin")));
    // One forwarded line per call, including the failed one.
    EXPECT_EQ(reported, QStringList({"1 of 2 passed", "1 of 2 passed", "1 of 2 passed"}));
    EXPECT_TRUE(prompter.messages.isEmpty());
}
