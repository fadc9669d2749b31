// Gang runs of the program: one cable operation on four simulated cables at once.
#include "cablesimulator.h"
#include "programrunner.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// A project of the example inputs; product 10 is the ZUNMB206, 11 the ZUNMH206.
QString writeProject(const QTemporaryDir &dir, const QString &name, int product, int operation)
{
    // Only the product and the operation vary. The rest of the template is fixed, and its two file
    // paths point at the example inputs in the source tree.
    const QString examples = QString(VARO_SOURCE_DIR) + "/examples/";
    QFile f(dir.filePath(name));
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a function that returns
    // void. If the open fails, the test goes on with an empty project path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("VaroProgrammer Save File V2.3\n%1\n%2\n%3\n%4\n0x4FA0\n0\n2\n\n0\n0\n\n256000\n0\n1\n0\n\n0\n")
                .arg(product)
                .arg(operation)
                .arg(examples + "program.hex", examples + "motor1.bin")
                .toLocal8Bit());
    return f.fileName();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as an empty array, so comparisons with expected bytes
    // fail instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Owns four simulated cables for one test. links and logs are filled in the same order as cables,
// so index i of each belongs to cable cab(i+1).
struct Gang {
    std::vector<std::unique_ptr<CableSimulator>> cables;
    QStringList links;
    QStringList logs;

    // Four cables, cab1 to cab4; faults[i] go to cable i.
    Gang(const QTemporaryDir &dir, const QStringList &common, const QList<QStringList> &faults = {})
    {
        for (int i = 0; i < 4; ++i) {
            const QString name = QString("cab%1").arg(i + 1);
            logs << dir.filePath(name + ".log");
            // Every cable starts fresh and logs to its own file. The common arguments come first,
            // then these, then the cable's own faults. faults.value(i) gives an empty list for any
            // cable past the end of that list.
            cables.push_back(std::make_unique<CableSimulator>(
                dir.path(), common + QStringList({"--fresh", "--log", logs.last()}) + faults.value(i), name));
            links << cables.back()->link;
        }
    }
    // Joins the links with commas into the single --ports option that names all four cables.
    QString portsOption() const { return "--ports=" + links.join(','); }
};

struct Generation {
    const char *name;
    int product;
    int programItem; // its operation numbers
    int uploadItem;
    QStringList simulator;
    // The byte size that the exported image and every read-back must have: 0x10000 for the first
    // generation and 0x8000 for the second.
    qsizetype imageSize;
    int exportItem;
};

// Each gang test loops over both rows, so every scenario runs once for each cable generation with
// that generation's simulator arguments.
const Generation kGenerations[] = {
    // "ZelCable: Program flash", "ZelCable: Upload/Checksum flash"; export: "Generate flash .bin Image"
    {"first generation", 10, 3, 4, {}, 0x10000, 10},
    // "V2 ZelCable: Program OTP", "V2 ZelCable: Upload/Checksum OTP"; export: "Generate OTP ROM .bin Image"
    {"second generation", 11, 0, 1, {"--generation", "2", "--chip", "ZUNMH206"}, 0x8000, 10},
};

} // namespace

TEST(GangRoad, FourCablesProgramVerifyAndReadBackEachToItsOwnFile)
{
    for (const Generation &g : kGenerations) {
        SCOPED_TRACE(g.name);
        QTemporaryDir dir;
        const QString config = dir.filePath("config");
        const QString image = dir.filePath("image.bin");
        // The export run produces the reference image that the read-backs are compared with. The
        // same config path is used by all three runs of one generation.
        ProgramRun r = runProgram({"-a", writeProject(dir, "export.mcp", g.product, g.exportItem), "--output=" + image},
                                  config);
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QByteArray expected = fileBytes(image);
        ASSERT_EQ(expected.size(), g.imageSize);

        Gang gang(dir, g.simulator);
        r = runProgram({"-a", writeProject(dir, "program.mcp", g.product, g.programItem), "-pv", gang.portsOption()},
                       config);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        for (const QString &link : gang.links) {
            EXPECT_TRUE(r.out.contains(QRegularExpression("\n" + QRegularExpression::escape(link)
                                                          + ": (V2 )?ZelCable V[0-9.]+: Program and verify completed successfully.\n")))
                << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(link + ": Sucessful\n")) << r.out.toStdString();
        }
        // After the per-port lines, the summary counts the passed ports and the last line gives
        // the overall result.
        EXPECT_TRUE(r.out.endsWith("4 of 4 passed\nSucessful\n")) << r.out.toStdString();

        const QString readBack = dir.filePath("readback.bin");
        r = runProgram({"-a", writeProject(dir, "upload.mcp", g.product, g.uploadItem), "-us", gang.portsOption(),
                        "--output=" + readBack},
                       config);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        for (int i = 1; i <= 4; ++i) {
            // Each port's read-back goes to the --output name with the last part of its link
            // inserted before the extension. readback.bin becomes readback-cab1.bin to
            // readback-cab4.bin.
            const QString file = dir.filePath(QString("readback-cab%1.bin").arg(i));
            EXPECT_EQ(fileBytes(file), expected) << file.toStdString();
            EXPECT_TRUE(r.out.contains(QString("/cab%1: Wrote %2 (%3 bytes)\n").arg(i).arg(file).arg(g.imageSize)))
                << r.out.toStdString();
        }
        // In a gang run the --output path itself is never written.
        EXPECT_FALSE(QFile::exists(readBack));
    }
}

TEST(GangRoad, AWrongChipFailsItsPortAloneAndTheRun)
{
    for (const Generation &g : kGenerations) {
        SCOPED_TRACE(g.name);
        QTemporaryDir dir;
        // Only the third cable, index 2, gets the fault argument.
        Gang gang(dir, g.simulator, {{}, {}, {"--chip-id", "0x05"}, {}});
        const ProgramRun r = runProgram(
            {"-a", writeProject(dir, "program.mcp", g.product, g.programItem), "-pv", gang.portsOption()},
            dir.filePath("config"));
        // One failed port makes the whole run exit with 1, even though three ports passed.
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(gang.links[0] + ": Sucessful\n" + gang.links[1] + ": Sucessful\n" + gang.links[2]
                                   + ": Failed: Bad product type. Chip ID 0x 5 does not match selected product.\n"
                                   + gang.links[3] + ": Sucessful\n3 of 4 passed\nFailed\n"))
            << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(gang.links[2] + ": Chip ID 0x 5 does not match selected product.\n"))
            << r.err.toStdString();
        // The other three were programmed and verified to their end.
        for (int i : {0, 1, 3})
            EXPECT_EQ(fileBytes(gang.logs[i]), fileBytes(gang.logs[0])) << i;
        // The logs of the good cables match cable 1's exactly, so they received the same full
        // sequence. The faulty cable's log differs because its run ended when the chip ID did not
        // match.
        EXPECT_NE(fileBytes(gang.logs[2]), fileBytes(gang.logs[0]));
    }
}

TEST(GangRoad, CtrlCDuringTheTransferAbortsEveryPort)
{
    QTemporaryDir dir;
    // Every cable holds its answer to the image transfer long enough to be interrupted.
    Gang gang(dir, {"--delay", "sd:1500"});
    auto program = startProgram({"-a", writeProject(dir, "program.mcp", 10, 3), "-pv", gang.portsOption()},
                                dir.filePath("config"));
    auto allSending = [&gang] {
        for (const QString &log : gang.logs) {
            if (!fileBytes(log).contains("sd\n"))
                return false;
        }
        return true;
    };
    // Polls up to 200 times, 25 ms apart, about five seconds in all, until every log shows the sd
    // request. The ASSERT below stops the test if any cable never got there.
    for (int i = 0; i < 200 && !allSending(); ++i)
        QThread::msleep(25);
    ASSERT_TRUE(allSending());
    ::kill(pid_t(program->processId()), SIGINT);
    const ProgramRun r = finishProgram(*program);
    // 130 is 128 plus SIGINT's number 2, the usual shell exit status for a run ended by Ctrl-C.
    EXPECT_EQ(r.exitCode, 130);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The transfer finishes; nothing after it is sent.
        EXPECT_EQ(fileBytes(gang.logs[i]), "vs\nst\nid\nsr\nsd\n");
        // Each port reports the abort twice: once in the cable operation's own line and once in
        // the per-port result.
        EXPECT_TRUE(r.out.contains(gang.links[i] + ": ZelCable V2.5: Operation aborted\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(gang.links[i] + ": Failed: Operation aborted\n")) << r.out.toStdString();
    }
    EXPECT_TRUE(r.out.endsWith("0 of 4 passed\nFailed\n")) << r.out.toStdString();
    // The error stream ends with the abort and a warning that the chip may hold only part of the
    // image.
    EXPECT_TRUE(r.err.endsWith("Operation aborted\nThe chip may be partly programmed.\n")) << r.err.toStdString();
}

TEST(GangRoad, ItemsThatDoNotRunACableRefuseTheGang)
{
    struct Case {
        const char *name;
        int product;
        int operation;
        QStringList options;
        QString error;
    };
    // In the third row both paths share the last name ZelCable, so with one --output both
    // read-backs would get the same file name.
    const Case cases[] = {
        {"FS2 item", 10, 7, {}, "--ports runs ZelCable operations only; \"FS2 JTAG: Program flash\" is not one."},
        {"export item", 10, 10, {"--output=x.bin"}, "--ports runs ZelCable operations only; \"Generate flash .bin Image\" is not one."},
        {"one file for two ports", 10, 4, {"--output=x.bin"},
         "The ports /tmp/a/ZelCable and /tmp/b/ZelCable would write the same file; name them differently."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const ProgramRun r = runProgram(QStringList({"-a", writeProject(dir, "p.mcp", c.product, c.operation),
                                                     "--ports=/tmp/a/ZelCable,/tmp/b/ZelCable"})
                                            + c.options,
                                        dir.filePath("config"), {}, dir.path());
        // Exit status 2 marks a usage error found before anything runs. stderr holds only the
        // message, no configuration is executed, and no x.bin appears in the temporary folder.
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.err, c.error + "\n");
        EXPECT_FALSE(r.out.contains("Execute Configuration")) << r.out.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("x.bin")));
    }
}
