// The program's batch road driving the back ends' stand-ins: program, verify and
// checksum a simulated chip through the FS2 console stand-in.
#include "cablesimulator.h"
#include "programrunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Fixture for the FS2 runs: each test gets its own temporary folder holding the project files, the
// settings folder and the simulated chip's state file, so no test sees another's chip or settings.
class Fs2Road : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Source-tree examples folder; program.hex and motor1.bin from it feed every project written
    // below.
    const QString examples = QString(VARO_SOURCE_DIR) + "/examples/";

    // Writes a project for product 10 (ZUNMB206 in the catalogue's list order) and returns its
    // path. operation indexes that product's list with separators counted, so 7 is "FS2 JTAG:
    // Program flash", 8 "FS2 JTAG: Calculate flash checksum" and 10 "Generate flash .bin Image".
    // The file is named after the operation, so a second call with the same number overwrites the
    // first file.
    QString project(int operation, const QString &hex)
    {
        const QString console = QString(VARO_BINARY_DIR) + "/tools/fs2-console/fs2-console";
        const QString text = QString("VaroProgrammer Save File V2.3\n10\n%1\n%2\n%3\n0x4FA0\n0\n2\n%4\n0\n0\n\n256000\n0\n1\n0\n\n0\n")
                                 .arg(operation)
                                 .arg(hex, examples + "motor1.bin", console);
        const QString path = dir.filePath(QString("op%1.mcp").arg(operation));
        QFile f(path);
        // EXPECT because gtest's ASSERT macros only work in functions returning void; a failed
        // open still returns the path, and the run then fails while loading.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toLocal8Bit());
        return path;
    }

    // Uses this test's settings folder and points FS2_CONSOLE_STATE at one state file, so
    // consecutive runs act on the same simulated chip: what one run programs, the next verifies,
    // uploads or checksums.
    ProgramRun run(const QStringList &arguments)
    {
        QProcessEnvironment chip;
        chip.insert("FS2_CONSOLE_STATE", dir.filePath("chip.state"));
        return runProgram(arguments, dir.filePath("config"), chip);
    }
};

quint16 sumOfBytes(const QByteArray &data)
{
    // The 32-bit sum cannot overflow for any image under 16 MiB, since each byte adds at most 255.
    quint32 sum = 0;
    // The quint8 cast keeps bytes of 0x80 and above positive where char is signed; without it 0xFF
    // would add -1 instead of 255.
    for (char c : data)
        sum += quint8(c);
    // Only the low 16 bits are kept, as the runs print them: two 0xFF bytes give 510, 0x01FE,
    // while 65536 bytes of 0xFF give 0xFF0000, which becomes 0x0000.
    return quint16(sum);
}

} // namespace

TEST_F(Fs2Road, ProgramVerifyAndChecksumAFlashPart)
{
    // The exported image tells the checksum the chip must report.
    const QString image = dir.filePath("image.bin");
    // The export item runs with no chip involved and writes its image to --output; its byte sum is
    // what the chip must report once programmed.
    ProgramRun r = run({"-a", project(10, examples + "program.hex"), "--output=" + image});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // With a sum of 0x6C51, arg pads to "6c51", toUpper turns "0x6c51" into "0X6C51", and the
    // replace restores the lower-case prefix: "0x6C51".
    const QString checksum = QString("0x%1").arg(sumOfBytes(f.readAll()), 4, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");

    const QString programItem = project(7, examples + "program.hex"); // "FS2 JTAG: Program flash"
    // -pv programs and verifies in one run; the chip state it leaves is what the following runs
    // read.
    r = run({"-a", programItem, "-pv"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Sucessful\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Checksum (sum of 8-bit values): ")) << r.out.toStdString();

    // -v on "FS2 JTAG: Program flash" gives code x, a verify-only run; exit 0 shows the chip still
    // holds program.hex.
    r = run({"-a", programItem, "-v"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();

    r = run({"-a", project(8, examples + "program.hex")}); // "FS2 JTAG: Calculate flash checksum"
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // Matched without regard to case, so the letter case of the hex digits the console prints does
    // not matter.
    EXPECT_TRUE(r.out.contains(checksum, Qt::CaseInsensitive)) << checksum.toStdString() << "\n" << r.out.toStdString();

    // A different program does not verify against the chip.
    QFile other(dir.filePath("other.hex"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(":0400000012345678E8\n:00000001FF\n");
    other.close();
    // project(7, ...) rewrites op7.mcp, the file programItem names, now pointing at other.hex; the
    // chip still holds program.hex, so this verify must end with exit code 1.
    r = run({"-a", project(7, other.fileName()), "-v"});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("FS2 Console application verification failure.")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Failed\n")) << r.out.toStdString();
}

// Calls runProgram directly instead of run(), so FS2_CONSOLE_STATE is set by hand next to the
// platform variables.
TEST_F(Fs2Road, AnUnattendedRunLoadsNoPlatformPlugin)
{
    // A platform that does not exist would stop any program that builds a widget, the
    // console's progress dialog included.
    QProcessEnvironment env;
    env.insert("FS2_CONSOLE_STATE", dir.filePath("chip.state"));
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    env.insert("XDG_RUNTIME_DIR", "");
    const ProgramRun r = runProgram({"-a", project(7, examples + "program.hex"), "-pv", "--unattended"},
                                    dir.filePath("config"), env);
    // On failure stderr is shown, because stdout is compared exactly below.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 0x6C51: the low 16 bits of the byte sum of this project's 64 KB exported image.
    EXPECT_EQ(r.out, "Loading Programmer File...Sucessful\nExecute Configuration...\n"
                     "Creating program/verify script...\nProgram and verify...\n"
                     "FS2 Console application terminated normally.\n"
                     "Operation complete. Checksum (sum of 8-bit values): 0x6C51\nSucessful\n");
    // stderr must stay empty even under a platform Qt cannot load.
    EXPECT_EQ(r.err, "");
}

namespace {

QByteArray cableProject(const QString &port, int operation, int product = 10, const char *info = "0x4FA0")
{
    const QString examples = QString(VARO_SOURCE_DIR) + "/examples/";
    return QString("VaroProgrammer Save File V2.3\n%1\n%2\n%3\n%4\n%5\n0\n2\n\n0\n0\n%6\n256000\n0\n1\n0\n\n0\n")
        .arg(product)
        .arg(operation)
        .arg(examples + "program.hex", examples + "motor1.bin", QString::fromLatin1(info), port)
        .toLocal8Bit();
}

// Writes text into the temporary folder and returns the full path for inline use in an argument
// list; a failed open is reported, not fatal, since ASSERT is unusable in a function with a return
// value.
QString writeText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return f.fileName();
}

// Gives the file's bytes, or an empty array when it cannot be opened, so a missing output file
// fails the comparison that uses it.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Program, verify, upload and checksum through the simulated first-generation cable, each checked
// against the exported image.
TEST(CableRoad, ProgramVerifyReadBackAndChecksumThroughTheSimulator)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    const QString image = dir.filePath("image.bin");
    ProgramRun r = runProgram({"-a", writeText(dir, "export.mcp", cableProject("", 10)), "--output=" + image}, config);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    const QByteArray expected = fileBytes(image);
    // mid(2) drops the "0X" that toUpper makes of the prefix, leaving four upper-case digits: a
    // sum of 0x6c51 gives "0X6C51", then "6C51"; "0x" is added back where the output is matched.
    const QString checksum = QString("0x%1").arg(sumOfBytes(expected), 4, 16, QLatin1Char('0')).toUpper().mid(2);

    CableSimulator cable(dir.path(), {"--fresh"});
    const QString programItem = writeText(dir, "program.mcp", cableProject(cable.link, 3)); // "ZelCable: Program flash"
    // -pv asks for program and verify; the output must report both and the image's checksum.
    r = runProgram({"-a", programItem, "-pv"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Program and verify completed successfully.")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("0x" + checksum)) << r.out.toStdString();

    r = runProgram({"-a", programItem, "-v"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();

    // With no switch the upload item uploads, as its Upload and Save button does; -v is
    // its Checksum button.
    const QString uploadItem = writeText(dir, "upload.mcp", cableProject(cable.link, 4)); // "ZelCable: Upload/Checksum flash"
    const QString readBack = dir.filePath("readback.bin");
    // With no switch "ZelCable: Upload/Checksum flash" gives code us, uploading into the file
    // named by --output.
    r = runProgram({"-a", uploadItem, "--output=" + readBack}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(fileBytes(readBack), expected);
    // 65536 bytes is the 0x10000 memSize the catalogue gives ZUNMB206.
    EXPECT_TRUE(r.out.contains("\nWrote " + readBack + " (65536 bytes)\n")) << r.out.toStdString();

    // -v on an Upload/Checksum item gives code ck: the chip's checksum is read and printed, and
    // nothing is uploaded.
    r = runProgram({"-a", uploadItem, "-v"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Device Checksum (sum of 8-bit values): 0x" + checksum)) << r.out.toStdString();
}

// The simulator is started with a --chip-id the run must refuse, so the program-and-verify run has
// to fail with exit 1 and no success line.
TEST(CableRoad, AFaultyCableFailsTheRun)
{
    QTemporaryDir dir;
    CableSimulator cable(dir.path(), {"--fresh", "--chip-id", "0x05"});
    const ProgramRun r = runProgram({"-a", writeText(dir, "p.mcp", cableProject(cable.link, 3)), "-pv"},
                                    dir.filePath("config"));
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("successfully")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Failed\n")) << r.out.toStdString();
}

// EEPROM items of ZUNMB602, product 0 with info "0x5FA0": operation 0 exports the image, 4
// programs it and 5 keeps it in the cable for offline use.
TEST(CableRoad, EepromItemsOfAZunmb6PartRunWhatTheirButtonsRun)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    const QString image = dir.filePath("image.bin");
    // ZUNMB602, "Generate EEPROM .bin Image": the image the cable items send.
    ProgramRun r = runProgram({"-a", writeText(dir, "export.mcp", cableProject("", 0, 0, "0x5FA0")), "--output=" + image},
                              config);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QByteArray expected = fileBytes(image);
    // No "0x" here; the prefix is part of the expected text below.
    const QString checksum = QString("%1").arg(sumOfBytes(expected), 4, 16, QLatin1Char('0')).toUpper();

    const QString log = dir.filePath("cable.log");
    // --log has the simulator record each command it receives, one per line, in cable.log.
    CableSimulator cable(dir.path(), {"--fresh", "--log", log});
    // "ZelCable: Program EEPROM .bin" with no switch programs the chip and verifies it.
    r = runProgram({"-a", writeText(dir, "program.mcp", cableProject(cable.link, 4, 0, "0x5FA0"))}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Program and verify completed successfully.\nChecksum (sum of 8-bit values): 0x" + checksum))
        << r.out.toStdString();
    // Pins the whole command sequence of one program-and-verify run; an added, dropped or
    // reordered request changes the log and fails here.
    EXPECT_EQ(fileBytes(log), "vs\nst\nsn\nsd\nsv\nse\nle\n");

    // "ZelCable: EEPROM .bin for offline use": -se stores the image in the cable, -re
    // reads it back.
    const QString offline = writeText(dir, "offline.mcp", cableProject(cable.link, 5, 0, "0x5FA0"));
    r = runProgram({"-a", offline, "-se"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("ZelCable EEPROM programmed successfully.")) << r.out.toStdString();
    const QString stored = dir.filePath("stored.bin");
    // The image read back from the cable must equal the exported one byte for byte.
    r = runProgram({"-a", offline, "-re", "--output=" + stored}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(fileBytes(stored), expected);
}

// Ctrl-C during a cable program run: the transfer in progress finishes, nothing more is sent, the
// exit code is 130 and the temporary files are removed.
TEST(CableRoad, CtrlCAbortsAtTheNextStepAndSaysWhatTheChipMayHold)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("cable.log");
    // The cable holds its answer to the image transfer long enough to be interrupted.
    CableSimulator cable(dir.path(), {"--fresh", "--log", log, "--delay", "sd:1500"});
    const QString temp = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    QProcessEnvironment env;
    // TMPDIR points at a folder of this test's own so the final isEmpty check sees only this run's
    // temporary files.
    env.insert("TMPDIR", temp);
    auto program = startProgram({"-a", writeText(dir, "p.mcp", cableProject(cable.link, 3))}, dir.filePath("config"),
                                env);
    // Polls up to 200 times at 25 ms, about 5 s, until the transfer request is logged; the signal
    // is sent only then, while the simulator is still holding its answer.
    for (int i = 0; i < 200 && !fileBytes(log).contains("sd\n"); ++i)
        QThread::msleep(25);
    ASSERT_TRUE(fileBytes(log).contains("sd\n"));
    ::kill(pid_t(program->processId()), SIGINT);
    // Waits for the interrupted process and collects its output and exit code.
    const ProgramRun r = finishProgram(*program);
    // 130 is 128 plus SIGINT's number 2, the code the help text lists.
    EXPECT_EQ(r.exitCode, 130);
    // The transfer finishes; nothing after it is sent.
    EXPECT_EQ(fileBytes(log), "vs\nst\nid\nsr\nsd\n");
    EXPECT_TRUE(r.out.contains("Operation aborted\nFailed\n")) << r.out.toStdString();
    // stderr ends by warning that the chip may hold only part of the image.
    EXPECT_TRUE(r.err.endsWith("Operation aborted\nThe chip may be partly programmed.\n")) << r.err.toStdString();
    EXPECT_TRUE(QDir(temp).isEmpty());
}

// Two FS2 runs are started before either finishes, sharing one TMPDIR but each with its own chip
// state and settings folder; both must succeed and leave TMPDIR empty, so each keeps and removes a
// working folder of its own.
TEST_F(Fs2Road, TwoRunsAtOnceKeepTheirOwnWorkingFolders)
{
    const QString temp = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString item = project(7, examples + "program.hex"); // "FS2 JTAG: Program flash"
    std::unique_ptr<QProcess> runs[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env;
        env.insert("TMPDIR", temp);
        env.insert("FS2_CONSOLE_STATE", dir.filePath(QString("chip%1.state").arg(i)));
        // startProgram returns without waiting, so both processes run at the same time.
        runs[i] = startProgram({"-a", item, "-pv"}, dir.filePath(QString("config%1").arg(i)), env);
    }
    for (auto &p : runs) {
        const ProgramRun r = finishProgram(*p);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith("Sucessful\n")) << r.out.toStdString();
    }
    // On failure, the names left in TMPDIR are printed.
    EXPECT_TRUE(QDir(temp).isEmpty()) << QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
}

// Ctrl-C while the console is still running must end the run with exit 130, the console's abort
// lines, Failed and an empty TMPDIR.
TEST_F(Fs2Road, CtrlCStopsTheConsoleAsCancelDoes)
{
    const QString temp = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    QProcessEnvironment env;
    env.insert("TMPDIR", temp);
    env.insert("FS2_CONSOLE_STATE", dir.filePath("chip.state"));
    env.insert("FS2_CONSOLE_FAULT", "no-log"); // the console never finishes by itself
    auto program = startProgram({"-a", project(7, examples + "program.hex"), "-pv"}, dir.filePath("config"), env);
    QByteArray out;
    // Reads stdout until the program announces the program-and-verify step, waiting up to 20 s for
    // each chunk, so the signal arrives during that step.
    while (!out.contains("Program and verify...\n") && program->waitForReadyRead(20000))
        out += program->readAllStandardOutput();
    ASSERT_TRUE(out.contains("Program and verify...\n")) << out.toStdString();
    ::kill(pid_t(program->processId()), SIGINT);
    ProgramRun r = finishProgram(*program);
    // The lines read in the loop are no longer in the process's buffer, so they are put back in
    // front of what finishProgram collected.
    r.out.prepend(QString::fromLocal8Bit(out));
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_TRUE(r.out.contains("Console application aborted.\nFS2 Operation was terminated before completion.\nFailed\n"))
        << r.out.toStdString();
    EXPECT_TRUE(r.err.endsWith("Operation aborted\nThe chip may be partly programmed.\n")) << r.err.toStdString();
    EXPECT_TRUE(QDir(temp).isEmpty()) << QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
}

TEST_F(Fs2Road, UploadSavesWhatItReadToTheOutputFile)
{
    const QString image = dir.filePath("image.bin");
    // Export, then program, so the chip holds the image the upload must return.
    ProgramRun r = run({"-a", project(10, examples + "program.hex"), "--output=" + image});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    const QString item = project(7, examples + "program.hex"); // "FS2 JTAG: Program flash"
    r = run({"-a", item, "-pv"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();

    // Without a file to write to, nothing is run.
    r = run({"-a", item, "-u"});
    EXPECT_EQ(r.exitCode, 1);
    // The configuration step fails before the console is started, so stdout stops at "Execute
    // Configuration...Failed".
    EXPECT_EQ(r.out, "Loading Programmer File...Sucessful\nExecute Configuration...Failed\n");
    EXPECT_TRUE(r.err.contains("No output file is named.")) << r.err.toStdString();

    const QString readBack = dir.filePath("readback.bin");
    r = run({"-a", item, "-u", "--output=" + readBack});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // 65536 bytes, the whole 0x10000 memory the catalogue gives ZUNMB206.
    EXPECT_TRUE(r.out.contains("\nWrote " + readBack + " (65536 bytes)\nSucessful\n")) << r.out.toStdString();
    QFile exported(image);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    QFile uploaded(readBack);
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), exported.readAll());
}

TEST_F(Fs2Road, FoldersWithTclCharactersInTheirNames)
{
    // The console and the working folder live in folders whose names Tcl would
    // otherwise take for commands, variables and word ends.
    const QString consoleDir = dir.filePath("console[exec false]$x\"q");
    const QString temp = dir.filePath("tmp[2]$y\"r");
    ASSERT_TRUE(QDir().mkpath(consoleDir));
    ASSERT_TRUE(QDir().mkpath(temp));
    const QString tools = QString(VARO_BINARY_DIR) + "/tools/fs2-console/";
    // QFile::copy never overwrites; the folder is new, so each copy succeeds only if the built
    // file exists.
    for (const char *file : {"fs2-console", "system-navigator.tcl"})
        ASSERT_TRUE(QFile::copy(tools + file, consoleDir + "/" + file));

    const QString text = QString("VaroProgrammer Save File V2.3\n10\n7\n%1\n%2\n0x4FA0\n0\n2\n%3\n0\n0\n\n256000\n0\n1\n0\n\n0\n")
                             .arg(examples + "program.hex", examples + "motor1.bin", consoleDir + "/fs2-console");
    QFile project(dir.filePath("odd.mcp"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write(text.toLocal8Bit());
    project.close();

    QProcessEnvironment env;
    env.insert("TMPDIR", temp);
    env.insert("FS2_CONSOLE_STATE", dir.filePath("chip.state"));
    // Both switches run as their own traced case; -v verifies the chip -pv programmed, through the
    // shared state file.
    for (const char *code : {"-pv", "-v"}) {
        SCOPED_TRACE(code);
        const ProgramRun r = runProgram({"-a", project.fileName(), code}, dir.filePath("config"), env);
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith("Sucessful\n")) << r.out.toStdString();
    }
}

TEST_F(Fs2Road, OtpItemOfALargePartProgramsTheOtp)
{
    // ZUNMH602, "FS2 JTAG: Program OTP", against the stand-in started as a large OTP part
    // and as a flash part: only the part that has an OTP takes the image.
    const QString console = QString(VARO_BINARY_DIR) + "/tools/fs2-console/fs2-console";
    // Product 1 (ZUNMH602) with operation 7, "FS2 JTAG: Program OTP" in that product's list, and
    // the catalogue's info text "0x5FA0".
    const QString text = QString("VaroProgrammer Save File V2.3\n1\n7\n%1\n%2\n0x5FA0\n0\n2\n%3\n0\n0\n\n256000\n0\n1\n0\n\n0\n")
                             .arg(examples + "program.hex", examples + "motor1.bin", console);
    QFile project(dir.filePath("otp.mcp"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write(text.toLocal8Bit());
    project.close();
    // Each chip kind gets its own state file, so the flash run does not start from what the OTP
    // run wrote.
    for (const char *chip : {"otp", "flash"}) {
        SCOPED_TRACE(chip);
        QProcessEnvironment env;
        env.insert("FS2_CONSOLE_CHIP", chip);
        env.insert("FS2_CONSOLE_STATE", dir.filePath(QString("%1.state").arg(chip)));
        const ProgramRun r = runProgram({"-a", project.fileName(), "-pv"}, dir.filePath("config"), env);
        // Both runs reach the program step; only the result differs.
        EXPECT_TRUE(r.out.contains("Program and verify...\n")) << r.out.toStdString();
        if (QLatin1String(chip) == QLatin1String("otp")) {
            EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains("FS2 Console application verification failure.")) << r.out.toStdString();
        }
    }
}

// Second-generation items take the port and speed of the V2 serial set-up (settings
// "NcomPort" and "Nbaudrate"), not the project's first-generation port.
TEST(SecondGenerationCableRoad, ProgramVerifyReadBackAndChecksumThroughTheSimulator)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    const QString image = dir.filePath("image.bin");
    // ZUNMH206, "Generate OTP ROM .bin Image": the image the cable items send.
    ProgramRun r = runProgram({"-a", writeText(dir, "export.mcp", cableProject("", 10, 11)), "--output=" + image},
                              config);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QByteArray expected = fileBytes(image);
    // 0x8000 is the memSize the catalogue gives ZUNMH206.
    ASSERT_EQ(expected.size(), 0x8000);
    const QString checksum = QString("%1").arg(sumOfBytes(expected), 4, 16, QLatin1Char('0')).toUpper();

    const QString log = dir.filePath("cable.log");
    // Started as a second-generation cable for ZUNMH206, logging each command.
    CableSimulator cable(dir.path(), {"--generation", "2", "--chip", "ZUNMH206", "--fresh", "--log", log});
    {
        QSettings s(config + "/Halvern/VaroProgrammer.conf", QSettings::IniFormat);
        s.setValue("NcomPort", cable.link);
        s.setValue("Nbaudrate", 57600);
    }
    // "V2 ZelCable: Program OTP"; the project names no first-generation port.
    const QString programItem = writeText(dir, "program.mcp", cableProject("", 0, 11));
    // -x on "V2 ZelCable: Program OTP" gives code pv, so the run programs and verifies.
    r = runProgram({"-a", programItem, "-x"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("V2 ZelCable V3.0: Program and verify completed successfully.\nChecksum (sum of 8-bit values): 0x"
                               + checksum))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Sucessful\n")) << r.out.toStdString();

    // -v gives code x, a verify-only run that still prints the checksum.
    r = runProgram({"-a", programItem, "-v"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Verify completed successfully.\nChecksum (sum of 8-bit values): 0x" + checksum))
        << r.out.toStdString();

    // "V2 ZelCable: Upload/Checksum OTP"
    const QString uploadItem = writeText(dir, "upload.mcp", cableProject("", 1, 11));
    const QString readBack = dir.filePath("readback.bin");
    // -us uploads into --output; -ck below reads only the chip's checksum.
    r = runProgram({"-a", uploadItem, "-us", "--output=" + readBack}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(fileBytes(readBack), expected);

    r = runProgram({"-a", uploadItem, "-ck"}, config);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Device Checksum (sum of 8-bit values): 0x" + checksum)) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Sucessful\n")) << r.out.toStdString();
    EXPECT_TRUE(fileBytes(log).startsWith("vs 0x0000 0x0000\n")) << "the runs went to the second-generation cable";
}

// One simulator fault per case; each needs exit 1, no success text, no checksum line and a closing
// Failed.
TEST(SecondGenerationCableRoad, FailuresGiveAFailedRun)
{
    struct Case {
        const char *name;
        QStringList faults;
        const char *sw;
        QString message;
    };
    const Case cases[] = {
        {"wrong chip", {"--chip-id", "0x5A"}, "-x", "Bad product type.\nChip ID 0x5a does not match selected product."},
        {"programmed OTP", {"--otp-programmed"}, "-x", "Sorry, OTP had been programmed."},
        {"checksum refused", {"--refuse", "kr"}, "-ck", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString config = dir.filePath("config");
        // A new folder, settings and simulator per case, with the case's faults appended to the
        // common arguments.
        CableSimulator cable(dir.path(), QStringList({"--generation", "2", "--chip", "ZUNMH206", "--fresh"}) + c.faults);
        {
            QSettings s(config + "/Halvern/VaroProgrammer.conf", QSettings::IniFormat);
            s.setValue("NcomPort", cable.link);
        }
        // -ck belongs to operation 1, "V2 ZelCable: Upload/Checksum OTP"; the other cases use 0,
        // "V2 ZelCable: Program OTP".
        const int operation = QLatin1String(c.sw) == QLatin1String("-ck") ? 1 : 0;
        const ProgramRun r = runProgram({"-a", writeText(dir, "p.mcp", cableProject("", operation, 11)), c.sw}, config);
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("successfully")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("Device Checksum")) << r.out.toStdString();
        EXPECT_TRUE(r.out.endsWith("Failed\n")) << r.out.toStdString();
        // The refused-checksum case has no message, so only the general failure checks apply to
        // it.
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(r.err.contains("V2 ZelCable V3.0: " + c.message)) << r.err.toStdString();
        }
    }
}
