// The programming session on its own: projects, settings, batch codes, execute and the
// hand-over to a back end, with no widget anywhere in the process.
#include "recordingprompter.h"
#include "varosession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(QT_WIDGETS_LIB)
#error "the session tests must not link Qt Widgets"
#endif

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file look
// the same to the caller, and a comparison against expected bytes fails rather than throws.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the text into the temporary directory and returns the full path, which the tests pass to
// parseMcpFile and also build into the expected error text. A failed open is recorded as a test
// failure, but the path is still returned.
QString writeText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return f.fileName();
}

// A version 2.3 project: product, operation, the example inputs, port COM and 8-bit sums.
QByteArray project(int product, int operation, const QString &port = QStringLiteral("/dev/ttyUSB3"))
{
    // The fields are one per line, in the order the session reads them. Only product, operation
    // and port vary; the other values stay fixed so the first test can name each one, such as
    // program.hex as hexPath, motor2.bin as fanBinPath and 115200 as baudRate.
    return QString("VaroProgrammer Save File V2.3\n%1\n%2\nprogram.hex\nmotor1.bin\n0x4FA0\n2\n0\n/opt/fs2/console\n3\n0\n"
                   "%3\n115200\n0\n1\n1\nmotor2.bin\n2\n")
        .arg(product)
        .arg(operation)
        .arg(port)
        .toLocal8Bit();
}

// One recorded runCable call. memSize and the first three bytes of the buffer are enough to show
// which image was handed over, without comparing all 64 KB.
struct CableCall {
    CableGeneration generation;
    QString button, port, product, operation;
    quint32 baud;
    int memSize;
    QByteArray head;
};

// Records what it is asked to run; a read-back fills the buffer with 0x5A.
class RecordingCable : public CableBackEnd
{
public:
    // Every call is recorded before anything else happens, so it is logged even when result is
    // false. Only the "us" button fills the buffer and reports the byte count, and only when
    // dataNumber is non-null. Every other button leaves mem as the session passed it. The return
    // value is result, which a test sets to false to make the session's run fail.
    bool runCable(CableGeneration generation, const QString &button, QByteArray &mem, const QString &port,
                  quint32 baud, const QString &product, const QString &operation, quint32, Prompter &,
                  quint32 *dataNumber) override
    {
        // head is taken before the fill, so for "us" it holds what the session sent, not 0x5A.
        calls.push_back({generation, button, port, product, operation, baud, int(mem.size()), mem.left(3)});
        if (button == QLatin1String("us")) {
            mem.fill('\x5A');
            if (dataNumber)
                *dataNumber = quint32(mem.size());
        }
        return result;
    }
    // Calls are kept in the order the session made them, and tests index them that way.
    std::vector<CableCall> calls;
    bool result = true;
};

} // namespace

// A good project sets the product and operation, the paths, the back-end settings and the image
// options, and the product fixes the memory geometry. The prompter must stay silent.
TEST(Session, ProjectSetsTheChoicesAndTheBackEndSettings)
{
    QTemporaryDir dir;
    VaroSession s;
    RecordingPrompter prompter;
    s.setPrompter(&prompter);
    ASSERT_TRUE(s.parseMcpFile(writeText(dir, "p.mcp", project(10, 3))));
    // Index 10 and index 3 from project(10, 3) resolve to these names.
    EXPECT_EQ(s.productText(), "ZUNMB206");
    EXPECT_EQ(s.operationText(), "ZelCable: Program flash");
    EXPECT_EQ(s.hexPath, "program.hex");
    EXPECT_EQ(s.binPath, "motor1.bin");
    EXPECT_EQ(s.fanBinPath, "motor2.bin");
    EXPECT_EQ(s.infoAddressText, "0x4FA0");
    EXPECT_TRUE(s.protect);
    EXPECT_FALSE(s.infoStructure);
    EXPECT_TRUE(s.motor2);
    EXPECT_EQ(s.fs2Path, "/opt/fs2/console");
    EXPECT_EQ(s.fs2TckRate, 3u);
    EXPECT_EQ(s.comPort, "/dev/ttyUSB3");
    EXPECT_EQ(s.baudRate, 115200u);
    EXPECT_EQ(s.image.chksumType, 1u);
    EXPECT_EQ(s.image.fillType, 1u);
    // The ZUNMB206's geometry.
    EXPECT_EQ(s.image.memSize, 0x10000u);
    EXPECT_EQ(s.image.pgmMaxSize, 0xCC00u);
    // projectDir is the folder that holds the project file, made absolute.
    EXPECT_EQ(s.projectDir, QDir(dir.path()).absolutePath());
    EXPECT_TRUE(prompter.messages.isEmpty());
}

// Both files are parsed into one session, so each check shows what the operation forces, not what
// the previous file left.
TEST(Session, OperationsFixTheirInputs)
{
    // The ZUNMH477 never protects and has no info structure; the ZUNMB933's OTP modes
    // always carry the info structure.
    QTemporaryDir dir;
    VaroSession s;
    ASSERT_TRUE(s.parseMcpFile(writeText(dir, "h477.mcp", project(18, 1))));
    EXPECT_EQ(s.operationText(), "V2 ZelCable: Program Firmware OTP");
    EXPECT_FALSE(s.protect);
    EXPECT_FALSE(s.infoStructure);
    ASSERT_TRUE(s.parseMcpFile(writeText(dir, "b933.mcp", project(17, 4))));
    EXPECT_EQ(s.operationText(), "ZelCable: Program OTP with Motor1");
    EXPECT_TRUE(s.infoStructure);
    // The first file's operation forced protect false, and with identical input lines this one
    // forces it true.
    EXPECT_TRUE(s.protect);
}

// Each case starts from values that parsing would change, so the checks show that a refused file
// leaves the session as it was. Each refusal gives exactly one message with a fixed title, and the
// message names the file and the line at fault.
TEST(Session, RefusedProjectsChangeNothing)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray text;
        QString why;
    };
    // The reasons count indexes from zero. Product 19 is out of range with 19 products, and
    // operation 2 of ZUNMB206 exists but is a separator.
    const Case cases[] = {
        {"garbage", "garbage\n", "line 1 is not a \"VaroProgrammer Save File V2.3\" line."},
        {"separator", project(10, 2), "line 3 selects operation 2 of ZUNMB206, a separator line, not an operation."},
        {"operation 99", project(10, 99), "line 3 selects operation 99; ZUNMB206 has 11 operations (0 to 10)."},
        {"product 19", project(19, 0), "line 2 selects product 19; the list has 19 products (0 to 18)."},
        {"no index", "VaroProgrammer Save File V2.3\nten\n3\n", "line 2 is not a product index."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VaroSession s;
        RecordingPrompter prompter;
        s.setPrompter(&prompter);
        s.productIndex = 4;
        s.operationIndex = 7;
        s.comPort = "kept";
        const QString file = writeText(dir, QString::fromLatin1(c.name) + ".mcp", c.text);
        EXPECT_FALSE(s.parseMcpFile(file));
        ASSERT_EQ(prompter.messages.size(), 1);
        EXPECT_EQ(prompter.messages.at(0).title, "Bad file format");
        EXPECT_EQ(prompter.messages.at(0).text, "The project file " + file + " cannot be loaded: " + c.why);
        EXPECT_EQ(s.productIndex, 4);
        EXPECT_EQ(s.operationIndex, 7);
        EXPECT_EQ(s.comPort, "kept");
    }
    // No prompter is set here, so a missing file is checked only for its false return.
    VaroSession s;
    EXPECT_FALSE(s.parseMcpFile(dir.filePath("missing.mcp")));
}

// The shipped example is exported to a file through the batch path: the switch "-x" gives "pv",
// and execute builds and writes the image.
TEST(Session, ExportsTheExampleProjectWithoutAWindow)
{
    QTemporaryDir dir;
    VaroSession s;
    RecordingPrompter prompter;
    s.setPrompter(&prompter);
    QStringList reported;
    s.setBatchReport([&reported](const QString &line) { reported << line; });
    ASSERT_TRUE(s.parseMcpFile(QString(VARO_SOURCE_DIR) + "/examples/zunmb206-flash.mcp"));
    QString code;
    s.getValidOp("-x", code);
    EXPECT_EQ(code, "pv");

    // Nobody to name the file: the run fails and writes nothing.
    EXPECT_FALSE(s.execute(code));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages.at(0).text, "No output file is named. Give the file to write with --output=FILE.");

    const QString out = dir.filePath("example.bin");
    s.setBatchOutput(out);
    ASSERT_TRUE(s.execute(code));
    const QByteArray image = readAll(out);
    ASSERT_EQ(image.size(), 0x10000);
    // The example program's reset and timer vectors, as its first two records give them.
    EXPECT_EQ(image.mid(0, 3), QByteArray::fromHex("020100"));
    EXPECT_EQ(image.mid(0x0B, 3), QByteArray::fromHex("020180"));
    // The run reports exactly one line through the batch report callback, and it gives the byte
    // count.
    EXPECT_EQ(reported, QStringList{"Wrote " + out + " (65536 bytes)"});
    EXPECT_EQ(s.imageSavePath, out);
}

// Product and operation are chosen by index. With no switch, getDefaultOp gives the code.
// Otherwise getValidOp maps the switch for that operation, so the same switch can give different
// codes: "-v" gives "x" on 10/3, "ck" on 10/4 and "re" on 10/5.
TEST(Session, BatchCodes)
{
    struct Case {
        int product, operation;
        const char *batchSwitch; // nullptr: no switch
        const char *code;
    };
    const Case cases[] = {
        {10, 3, nullptr, "pv"}, {10, 3, "-x", "pv"}, {10, 3, "-v", "x"},  {10, 3, "-p", "p"},
        {10, 4, nullptr, "us"}, {10, 4, "-v", "ck"}, {10, 5, nullptr, "se"}, {10, 5, "-v", "re"},
        {10, 7, nullptr, "p"},  {10, 7, "-v", "x"},  {10, 7, "-ck", "ck"}, {0, 0, "-pv", "x"},
        {18, 0, "-v", "pv"},    {10, 8, "-p", "x"},
    };
    for (const Case &c : cases) {
        // Labels each failure with the product, the operation and the switch.
        SCOPED_TRACE(QString("%1/%2 %3").arg(c.product).arg(c.operation).arg(c.batchSwitch).toStdString());
        VaroSession s;
        s.selectProduct(c.product);
        s.selectOperation(c.operation);
        QString code;
        if (c.batchSwitch)
            s.getValidOp(QString::fromLatin1(c.batchSwitch), code);
        else
            s.getDefaultOp(code);
        EXPECT_EQ(code, c.code);
    }
}

// newComPort and newBaudRate are set before parsing. The first-generation operation still uses the
// port and baud from the project, and the "V2" operation uses the new ones.
TEST(Session, CableOperationsGoToTheBackEndWithTheGenerationsPortAndBaud)
{
    QTemporaryDir dir;
    const QString examples = QString(VARO_SOURCE_DIR) + "/examples/";
    VaroSession s;
    RecordingPrompter prompter;
    s.setPrompter(&prompter);
    RecordingCable cable;
    s.setCableBackEnd(&cable);
    s.newComPort = "/dev/ttyACM1";
    s.newBaudRate = 57600;
    ASSERT_TRUE(s.parseMcpFile(writeText(dir, "first.mcp", project(10, 3))));
    // The project names files relative to where it was written. These are replaced with the
    // example files so the image can be built.
    s.hexPath = examples + "program.hex";
    s.binPath = examples + "motor1.bin";
    ASSERT_TRUE(s.execute("pv"));
    s.selectOperation(0); // "V2 ZelCable: Program flash"
    ASSERT_TRUE(s.execute("pv"));
    ASSERT_EQ(cable.calls.size(), 2u);
    EXPECT_EQ(cable.calls[0].generation, CableGeneration::First);
    EXPECT_EQ(cable.calls[0].port, "/dev/ttyUSB3");
    EXPECT_EQ(cable.calls[0].baud, 115200u);
    EXPECT_EQ(cable.calls[0].operation, "ZelCable: Program flash");
    EXPECT_EQ(cable.calls[1].generation, CableGeneration::Second);
    EXPECT_EQ(cable.calls[1].port, "/dev/ttyACM1");
    EXPECT_EQ(cable.calls[1].baud, 57600u);
    EXPECT_EQ(cable.calls[1].operation, "V2 ZelCable: Program flash");
    for (const CableCall &call : cable.calls) {
        EXPECT_EQ(call.button, "pv");
        EXPECT_EQ(call.product, "ZUNMB206");
        EXPECT_EQ(call.memSize, 0x10000);
        EXPECT_EQ(call.head, QByteArray::fromHex("020100")); // the built image
    }

    // A read-back is saved under the named file; a failing back end fails the run.
    s.selectOperation(4); // "ZelCable: Upload/Checksum flash"
    s.setBatchOutput(dir.filePath("read.bin"));
    ASSERT_TRUE(s.execute("us"));
    EXPECT_EQ(readAll(dir.filePath("read.bin")), QByteArray(0x10000, '\x5A'));
    cable.result = false;
    EXPECT_FALSE(s.execute("ck"));
    EXPECT_TRUE(prompter.messages.isEmpty());
}

// No back end is set, so an operation that usesFs2 reports true for fails, with exactly one
// message.
TEST(Session, WithoutABackEndTheOperationIsRefused)
{
    VaroSession s;
    RecordingPrompter prompter;
    s.setPrompter(&prompter);
    s.selectProduct(10);
    s.selectOperation(8); // "FS2 JTAG: Calculate flash checksum"
    EXPECT_TRUE(s.usesFs2("x"));
    EXPECT_FALSE(s.execute("x"));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages.at(0).text, "This program cannot drive the FS2 console.");
}

// The first session writes its settings when its scope ends, and a fresh session reads them back.
// hexDir comes back equal to the saved hexPath.
TEST(Session, SettingsComeBackInTheNextSession)
{
    {
        VaroSession s;
        s.selectProduct(10);
        s.selectOperation(5);
        s.hexPath = "/data/a.hex";
        s.infoAddressText = "0x4FA0";
        s.protect = true;
        s.comPort = "/dev/ttyUSB1";
        s.newBaudRate = 115200;
        // Set away from its default so the check below shows it is not carried over.
        s.image.chksumType = 0;
        s.writeSettings();
    }
    VaroSession s;
    s.readSettings();
    EXPECT_EQ(s.operationText(), "ZelCable: Set up for offline use");
    EXPECT_EQ(s.hexPath, "/data/a.hex");
    EXPECT_EQ(s.hexDir, "/data/a.hex");
    EXPECT_EQ(s.infoAddressText, "0x4FA0");
    EXPECT_TRUE(s.protect);
    EXPECT_EQ(s.comPort, "/dev/ttyUSB1");
    EXPECT_EQ(s.newBaudRate, 115200u);
    EXPECT_EQ(s.image.chksumType, 1u); // the options start at their defaults
}

// The store is the file QSettings uses for this organisation and application name. Its
// modification time is set to a known past moment, and a second write with no change must leave
// that time alone, so writeSettings skips a store that already holds every value. A changed port
// must then touch the file and land in it as INI.
TEST(Session, AStoreThatHoldsEveryValueIsNotRewritten)
{
    const QString conf = QSettings(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer")).fileName();
    VaroSession s;
    s.comPort = "/dev/ttyUSB0";
    s.writeSettings();
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    s.writeSettings();
    EXPECT_EQ(QFileInfo(conf).lastModified(), old);

    s.comPort = "/dev/ttyUSB1";
    s.writeSettings();
    EXPECT_NE(QFileInfo(conf).lastModified(), old);
    EXPECT_EQ(QSettings(conf, QSettings::IniFormat).value("comPort").toString(), "/dev/ttyUSB1");
}
