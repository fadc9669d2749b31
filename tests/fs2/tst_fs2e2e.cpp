// The FS2 road against the console stand-in: scripts written by the generator, run by
// tools/fs2-console over its chip model, judged by FS2ProgDialog.
#include "fs2progdialog.h"
#include "fs2run.h"
#include "fs2script.h"
#include "recordingprompter.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QDialogButtonBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The console program built with the project; each test's SetUp fails at once if it is not there.
const QString kConsole = QStringLiteral(VARO_BINARY_DIR "/tools/fs2-console/fs2-console");

// Short intervals: the time-out is image length / 80 polls.
const Fs2Timing kFast{10, 40, 10000};

// Adds each byte as unsigned in 32 bits, then keeps the low 16 bits: 0xFF + 0x02 gives 0x0101, and
// an empty image gives 0.
quint16 sum8(const QByteArray &img)
{
    quint32 s = 0;
    for (char c : img)
        s += quint8(c);
    return quint16(s);
}

// Pairs bytes low-first into words; an odd last byte counts alone as a low byte: {0x34, 0x12,
// 0x01} gives 0x1234 + 0x0001 = 0x1235.
quint16 sum16(const QByteArray &img)
{
    quint32 s = 0;
    for (int i = 0; i < img.size(); i += 2)
        s += quint8(img[i]) | (i + 1 < img.size() ? quint8(img[i + 1]) << 8 : 0);
    return quint16(s);
}

// Any width other than 8 uses the 16-bit sum.
quint16 sumOf(const QByteArray &img, int width) { return width == 8 ? sum8(img) : sum16(img); }

// Four uppercase hex digits after "0x", the form the console labels use.
QString hex4(quint16 v) { return QString::asprintf("0x%04X", v); }

// An image with data, runs of 0xFF and (for 8 KB) an erased flash block.
QByteArray makeImage(int size, int seed)
{
    // The buffer starts all 0xFF, so every skipped position stays erased.
    QByteArray img(size, char(0xFF));
    // The start value depends on the seed, so each seed gives a different image of the same size.
    quint32 x = 0x9E3779B9u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        // The state advances at every index, skipped or not, so the data at a position does not
        // depend on the gaps.
        x = x * 1103515245u + 12345u;
        // The fourth of every five 64-byte chunks stays 0xFF: bytes 192–255, 512–575, 832–895 and
        // so on.
        if ((i / 64) % 5 == 3)
            continue;                      // a gap
        // Images of at least 8192 bytes also keep bytes 2048 to 4095 erased.
        if (size >= 8192 && i >= 2048 && i < 4096)
            continue;                      // an empty flash block
        img[i] = char(x >> 16);
    }
    return img;
}

// A prompter that reports itself interactive, which makes the dialog wait for OK after a cancel
// instead of ending.
class InteractivePrompter : public RecordingPrompter
{
public:
    bool interactive() const override { return true; }
};

class Fs2Console : public testing::Test
{
protected:
    void SetUp() override
    {
        // The message names the path the test looked for.
        ASSERT_TRUE(QFile::exists(kConsole)) << kConsole.toStdString();
        ASSERT_TRUE(m_tmp.isValid());
        // Working folders are made under <temp>: keep each test in its own.
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
        // The chip's contents persist in this file between console runs within one test, which the
        // verify tests rely on, but start afresh in each test.
        qputenv("FS2_CONSOLE_STATE", (m_tmp.path() + "/chip.state").toLocal8Bit());
        // The environment is shared by the whole process and some tests set these without
        // unsetting them, so every test starts with them cleared.
        qunsetenv("FS2_CONSOLE_FAULT");
        qunsetenv("FS2_CONSOLE_FAULT_ADDR");
        qunsetenv("FS2_CONSOLE_CHIP");
        qunsetenv("FS2_CONSOLE_LOG_PIECES");
        qunsetenv("FS2_CONSOLE_LOG_GAP_MS");
    }

    // Resets the prompter first, so finalLabel and messages describe only this run; runFs2's
    // result is returned as it is.
    bool run(QByteArray &mem, FS2MEM kind, const QString &button, quint32 expected, int width,
             quint32 tck = 0)
    {
        m_prompter = RecordingPrompter();
        // The TINY OTP waits a millisecond per programmed byte: give it more time per poll.
        Fs2Timing timing = kFast;
        // At 40 ms a 1024-byte image would get only about 12 polls; 500 ms stretches that to
        // roughly six seconds.
        if (kind == FS2MEM_TOPT)
            timing.pollIntervalMs = 500;
        return runFs2(nullptr, m_prompter, mem, kConsole, tck, kind, button, expected, width, timing);
    }
    QString finalLabel() const
    {
        // The last progress text the dialog sent is its final label; with none, an empty string.
        return m_prompter.progressTexts.isEmpty() ? QString() : m_prompter.progressTexts.last();
    }

    QTemporaryDir m_tmp;
    RecordingPrompter m_prompter;
};

// The label of a successful run that reports a checksum, here the sum in the given width.
QString passLabel(int width, quint16 sum)
{
    return QString("FS2 Console application terminated normally.\nOperation complete. "
                   "Checksum (sum of %1-bit values): %2")
        .arg(width)
        .arg(hex4(sum));
}

// A part under test: a test-name suffix, its memory kind and the image size it takes.
struct Part {
    const char *name;
    FS2MEM kind;
    int size;
};

class Fs2Parts : public Fs2Console, public testing::WithParamInterface<Part> {};

TEST_P(Fs2Parts, ProgramVerifyPassesAndReportsTheImageChecksum)
{
    const Part part = GetParam();
    const QByteArray image = makeImage(part.size, 1);
    // Width 16 runs with a rate of 1000 and width 8 with none, so both script forms reach the
    // console.
    for (int width : {16, 8}) {
        SCOPED_TRACE(width);
        // The run works on a copy, so the test can check that program and verify leave the
        // caller's buffer unchanged.
        QByteArray mem = image;
        EXPECT_TRUE(run(mem, part.kind, "pv", sumOf(image, width), width, width == 16 ? 1000 : 0));
        EXPECT_EQ(finalLabel(), passLabel(width, sumOf(image, width)));
        // A good run shows no message box.
        EXPECT_TRUE(m_prompter.messages.isEmpty());
        EXPECT_EQ(mem, image);
    }
}

// SRAM is left out: it is only ever programmed and verified together.
class Fs2VerifyParts : public Fs2Parts {};

TEST_P(Fs2VerifyParts, VerifyOfADifferentImageFails)
{
    const Part part = GetParam();
    const QByteArray image = makeImage(part.size, 1);
    QByteArray mem = image;
    // Later steps need the chip to hold this first image, so a failure here stops the test.
    ASSERT_TRUE(run(mem, part.kind, "pv", sum16(image), 16));

    QByteArray other = makeImage(part.size, 2);
    // Verify reports both sums: the file's from the buffer passed in and the device's from what
    // the chip holds.
    EXPECT_FALSE(run(other, part.kind, "x", sum16(other), 16));
    EXPECT_EQ(finalLabel(), QString("FS2 Console application verification failure.\n"
                                    "Input File Checksum (sum of 16-bit values): %1\n"
                                    "Device Checksum (sum of 16-bit values): %2")
                                .arg(hex4(sum16(other)))
                                .arg(hex4(sum16(image))));

    // Compare fails with its own shorter label and gives no sums.
    EXPECT_FALSE(run(other, part.kind, "c", sum16(other), 16));
    EXPECT_EQ(finalLabel(), "FS2 Console application comparison failed.\n"
                            "Device programming does not match memory image.");

    // The chip still holds the first image.
    EXPECT_TRUE(run(mem, part.kind, "c", sum16(image), 16));
    EXPECT_EQ(finalLabel(), "FS2 Console application terminated normally.\nData comparison successful.");
}

// Each instance is named after its part name.
INSTANTIATE_TEST_SUITE_P(Parts, Fs2Parts,
                         testing::Values(Part{"ZUNMH6_OTP", FS2MEM_OTP, 8192},
                                         Part{"ZUNMB2_flash", FS2MEM_FLASH, 8192},
                                         Part{"ZUNMH477_OTP", FS2MEM_TOPT, 1024},
                                         Part{"ZUNMH477_SRAM", FS2MEM_SRAM, 4096}),
                         [](const testing::TestParamInfo<Part> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(Parts, Fs2VerifyParts,
                         testing::Values(Part{"ZUNMH6_OTP", FS2MEM_OTP, 8192},
                                         Part{"ZUNMB2_flash", FS2MEM_FLASH, 8192},
                                         Part{"ZUNMH477_OTP", FS2MEM_TOPT, 1024}),
                         [](const testing::TestParamInfo<Part> &i) { return std::string(i.param.name); });

// A part for the checksum and upload test; its image size is fixed at 8192.
struct LargePart {
    const char *name;
    FS2MEM kind;
};

class Fs2LargeParts : public Fs2Console, public testing::WithParamInterface<LargePart> {};

// Program, then in separate console runs: checksum in both widths and upload.
TEST_P(Fs2LargeParts, ChecksumAndUploadReadTheChip)
{
    const FS2MEM kind = GetParam().kind;
    const QByteArray image = makeImage(8192, 3);
    QByteArray mem = image;
    // Only programming, so the chip holds the image for the separate runs below.
    ASSERT_TRUE(run(mem, kind, "p", sum16(image), 16));
    EXPECT_EQ(finalLabel(), passLabel(16, sum16(image))); // the expected sum, not a device read

    for (int width : {8, 16}) {
        // The buffer is all zeros and the expected sum is 0, yet the label carries the image's
        // sum, because it is read back from the chip.
        QByteArray zeros(image.size(), 0);
        EXPECT_TRUE(run(zeros, kind, "ck", 0, width));
        EXPECT_EQ(finalLabel(), passLabel(width, sumOf(image, width)));
    }

    // Upload fills the buffer with the chip's contents, which must equal the image.
    QByteArray up(image.size(), 0);
    EXPECT_TRUE(run(up, kind, "u", 0, 16));
    EXPECT_EQ(finalLabel(), "FS2 Console application terminated normally.\nOperation complete.");
    EXPECT_EQ(up, image);
}

INSTANTIATE_TEST_SUITE_P(Parts, Fs2LargeParts,
                         testing::Values(LargePart{"ZUNMH6_OTP", FS2MEM_OTP},
                                         LargePart{"ZUNMB2_flash", FS2MEM_FLASH}),
                         [](const testing::TestParamInfo<LargePart> &i) { return std::string(i.param.name); });

TEST_F(Fs2Console, OtpBitsCannotBeProgrammedBack)
{
    QByteArray zeros(8192, 0);
    // Every byte is written as zero first; programming the second image onto that chip must then
    // fail its verify.
    ASSERT_TRUE(run(zeros, FS2MEM_OTP, "pv", 0, 16));
    QByteArray other = makeImage(8192, 4);
    EXPECT_FALSE(run(other, FS2MEM_OTP, "pv", sum16(other), 16));
    // Only the start of the label is checked.
    EXPECT_TRUE(finalLabel().startsWith("FS2 Console application verification failure."));
}

TEST_F(Fs2Console, BadByteAfterProgrammingFailsTheVerify)
{
    qputenv("FS2_CONSOLE_FAULT", "bad-byte");
    // The console spoils the device byte at address 5, flipping its lowest bit.
    qputenv("FS2_CONSOLE_FAULT_ADDR", "5");
    QByteArray image = makeImage(8192, 5);
    EXPECT_FALSE(run(image, FS2MEM_FLASH, "pv", sum16(image), 16));
    QByteArray spoiled = image;
    // Index 5 is the high byte of word 2, so the device's 16-bit sum differs from the file's by
    // 0x100.
    spoiled[5] = char(quint8(spoiled[5]) ^ 1);
    EXPECT_EQ(finalLabel(), QString("FS2 Console application verification failure.\n"
                                    "Input File Checksum (sum of 16-bit values): %1\n"
                                    "Device Checksum (sum of 16-bit values): %2")
                                .arg(hex4(sum16(image)))
                                .arg(hex4(sum16(spoiled))));
}

TEST_F(Fs2Console, UploadWithoutDataFileIsReported)
{
    // The TINY OTP has no upload phase: the console never says "Upload Complete".
    QByteArray mem(1024, 0);
    // TOPT upload fails quietly, with no message box.
    EXPECT_FALSE(run(mem, FS2MEM_TOPT, "u", 0, 16));
    EXPECT_TRUE(m_prompter.messages.isEmpty());

    // A data file left where runs once shared their folder is not taken for this one,
    // and each run's own folder is gone when it ends.
    ASSERT_TRUE(QDir(m_tmp.path()).mkpath("Pemtrox"));
    QFile stale(m_tmp.path() + "/Pemtrox/VaroData.bin");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    EXPECT_FALSE(run(mem, FS2MEM_TOPT, "u", 0, 16));
    // No Pemtrox-* folder is left once the run has ended.
    EXPECT_TRUE(QDir(m_tmp.path()).entryList({"Pemtrox-*"}, QDir::AllEntries).isEmpty());

    // The console reports the upload complete, but its data file is gone.
    qputenv("FS2_CONSOLE_FAULT", "lose-data");
    QByteArray flash(8192, 0);
    EXPECT_FALSE(run(flash, FS2MEM_FLASH, "u", 0, 16));
    // The label still says the console ended normally; the failure comes from the missing data
    // file.
    EXPECT_EQ(finalLabel(), "FS2 Console application terminated normally.\nOperation complete.");
    ASSERT_EQ(m_prompter.messages.size(), 1);
    EXPECT_EQ(m_prompter.messages[0].title, "File missing");
    const QString text = m_prompter.messages[0].text;
    // The message names this run's own Pemtrox-<suffix> folder, under this test's temporary
    // folder.
    EXPECT_TRUE(text.startsWith("The temporary binary image file " + m_tmp.path() + "/Pemtrox-")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("/VaroData.bin created by FS2 could not be opened.")) << text.toStdString();
}

// The run window of every operation kind and memory kind: its title, the label of the
// script phase and of the console phase, and the progress range before and after the
// console starts.
TEST_F(Fs2Console, RunWindowPerOperationAndMemoryKind)
{
    struct Row {
        const char *code;
        FS2MEM kind;
        const char *title, *scriptLabel, *runLabel;
    };
    // Verify and compare share titles and labels; the checksum label says 16-bit because every row
    // runs with width 16.
    const Row rows[] = {
        {"p", FS2MEM_OTP, "Program OTP via FS2 JTAG", "Creating programming script...", "Programming..."},
        {"p", FS2MEM_TOPT, "Program OTP via FS2 JTAG", "Creating programming script...", "Programming..."},
        {"p", FS2MEM_FLASH, "Program flash via FS2 JTAG", "Creating programming script...", "Programming..."},
        {"x", FS2MEM_OTP, "Verify OTP via FS2 JTAG", "Creating verification script...", "Verifying..."},
        {"x", FS2MEM_TOPT, "Verify OTP via FS2 JTAG", "Creating verification script...", "Verifying..."},
        {"x", FS2MEM_FLASH, "Verify flash via FS2 JTAG", "Creating verification script...", "Verifying..."},
        {"c", FS2MEM_OTP, "Verify OTP via FS2 JTAG", "Creating verification script...", "Verifying..."},
        {"c", FS2MEM_FLASH, "Verify flash via FS2 JTAG", "Creating verification script...", "Verifying..."},
        {"pv", FS2MEM_OTP, "Program and verify OTP via FS2 JTAG", "Creating program/verify script...", "Program and verify..."},
        {"pv", FS2MEM_TOPT, "Program and verify OTP via FS2 JTAG", "Creating program/verify script...", "Program and verify..."},
        {"pv", FS2MEM_FLASH, "Program and verify flash via FS2 JTAG", "Creating program/verify script...", "Program and verify..."},
        {"pv", FS2MEM_SRAM, "Program and verify SRAM via FS2 JTAG", "Creating program/verify script...", "Program and verify..."},
        {"ck", FS2MEM_OTP, "Calculate OTP checksum via FS2 JTAG", "Creating checksum calculation script...", "Calculating checksum (sum of 16-bit values)..."},
        {"ck", FS2MEM_FLASH, "Calculate flash checksum via FS2 JTAG", "Creating checksum calculation script...", "Calculating checksum (sum of 16-bit values)..."},
        {"u", FS2MEM_OTP, "Upload OTP data via FS2 JTAG", "Creating upload script...", "Uploading data..."},
        {"u", FS2MEM_TOPT, "Upload OTP data via FS2 JTAG", "Creating upload script...", "Uploading data..."},
        {"u", FS2MEM_FLASH, "Upload flash data via FS2 JTAG", "Creating upload script...", "Uploading data..."},
    };
    const QByteArray image = makeImage(2048, 3); // a range of 0 to 2048 / 500 = 4 while the script is written
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.code) + " " + r.title);
        RecordingPrompter prompter;
        // The dialog is built directly, with no rate, an expected sum of 0 and width 16, so its
        // state can be read before and while it runs.
        FS2ProgDialog dialog(nullptr, prompter, image, kConsole, 0, r.kind, r.code, 0, 16, kFast);
        EXPECT_EQ(dialog.findChild<QProgressBar *>()->minimum(), 0);
        EXPECT_EQ(dialog.findChild<QProgressBar *>()->maximum(), 4);
        int startedMin = -1, startedMax = -1;
        // Samples the range at the moment the console starts, before later steps change it.
        QObject::connect(&dialog, &FS2ProgDialog::consoleStarted, [&] {
            startedMin = dialog.findChild<QProgressBar *>()->minimum();
            startedMax = dialog.findChild<QProgressBar *>()->maximum();
        });
        // exec returns once the run ends; only the window and labels are checked, not the result.
        dialog.exec();
        EXPECT_EQ(dialog.windowTitle(), r.title);
        ASSERT_GE(prompter.progressTexts.size(), 2);
        EXPECT_EQ(prompter.progressTexts[0], r.scriptLabel);
        EXPECT_EQ(prompter.progressTexts[1], r.runLabel);
        // A range of 0 to 0 shows the bar as busy.
        EXPECT_EQ(startedMin, 0); // busy while the console runs
        EXPECT_EQ(startedMax, 0);
    }
}

// The stand-in started as one part: only that part's memories and ID exist, so the
// memory kind the hand-over chose must be the part's.
TEST_F(Fs2Console, EachPartRunsOnlyItsOwnMemoryKinds)
{
    struct Row {
        const char *chip;
        FS2MEM kind;
        int size;
        bool passes;
    };
    // The small part accepts both TOPT and SRAM; every other pairing of part and kind must fail.
    const Row rows[] = {
        {"otp", FS2MEM_OTP, 8192, true},     {"otp", FS2MEM_FLASH, 8192, false},
        {"flash", FS2MEM_FLASH, 8192, true}, {"flash", FS2MEM_OTP, 8192, false},
        {"small", FS2MEM_TOPT, 1024, true},  {"small", FS2MEM_SRAM, 1024, true},
        {"small", FS2MEM_OTP, 8192, false},  {"otp", FS2MEM_TOPT, 1024, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.chip) + " " + std::to_string(int(r.kind)));
        // The console is started as this part for the whole row.
        qputenv("FS2_CONSOLE_CHIP", r.chip);
        // Deleting the state file gives each row a fresh chip.
        QFile::remove(m_tmp.path() + "/chip.state");
        const QByteArray image = makeImage(r.size, 5);
        QByteArray mem = image;
        // On a mismatch the final label is printed.
        EXPECT_EQ(run(mem, r.kind, "pv", sum16(image), 16), r.passes) << finalLabel().toStdString();
    }
    qunsetenv("FS2_CONSOLE_CHIP");
}

// A script that lost its unlock lines programs nothing.
TEST_F(Fs2Console, ScriptsWithoutTheirUnlockLinesProgramNothing)
{
    struct Row {
        const char *chip;
        FS2MEM kind;
        int size;
        const char *after, *dropped; // the unlock line taken out: the first one after `after`
    };
    const Row rows[] = {
        {"otp", FS2MEM_OTP, 8192, "IR 0x54", "DR 0x01"},
        {"flash", FS2MEM_FLASH, 8192, "puts \"\\nUnlocking Flash scramble protection...\\n\"", "DR 0xff 0xff"},
        {"small", FS2MEM_TOPT, 1024, "puts \"\\nInitializing TINY JTAG parameters...\\n\"", "DR 0xa8 0x0 0x0 0x0"},
    };
    // The console's own folder is what the startup script sources the navigator from.
    const QString consoleDir = QFileInfo(kConsole).absolutePath();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.chip);
        // Each part has its own working folder and log, so rows do not see each other's files.
        const QString work = m_tmp.path() + "/" + r.chip;
        const QString log = work + "/VaroPgm.log";
        ASSERT_TRUE(QDir().mkpath(work));
        const QByteArray image = makeImage(r.size, 6);
        // A program-and-verify script with no rate and 16-bit sums.
        Fs2ScriptWriter writer(image, FS2OP_PROGRAM_VERIFY, 0, 16);
        ASSERT_TRUE(writer.createScript(r.kind, consoleDir, work, log));
        ASSERT_TRUE(Fs2ScriptWriter::CreateStartupScript(consoleDir, work));
        QFile script(work + "/VaroPgm.fs2");
        ASSERT_TRUE(script.open(QIODevice::ReadOnly | QIODevice::Text));
        // Splitting and rejoining on '\n' keeps every other line, the trailing newline included,
        // exactly as written.
        QStringList lines = QString::fromLocal8Bit(script.readAll()).split('\n');
        script.close();
        // indexOf matches whole lines only, so the marker must equal the line exactly.
        const qsizetype marker = lines.indexOf(r.after);
        ASSERT_GE(marker, 0);
        // Searching from the marker picks the first matching line after it; a result of -1 fails
        // the next check.
        const qsizetype unlock = lines.indexOf(r.dropped, marker);
        ASSERT_GT(unlock, marker);
        lines.removeAt(unlock);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        script.write(lines.join('\n').toLocal8Bit());
        script.close();

        // The console runs directly in batch mode, without the dialog, on this row's part and its
        // own state file.
        QProcess console;
        console.start(kConsole, {"--batch", "--chip", r.chip, "--state", work + "/chip.state",
                                 work + "/sysnav-start-ZEL.tcl"});
        ASSERT_TRUE(console.waitForFinished(60000));
        QFile transcript(log);
        ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
        const QByteArray text = transcript.readAll();
        // On failure the last 400 bytes of the log are printed.
        EXPECT_TRUE(text.contains("Verification Failed")) << text.right(400).toStdString();
        EXPECT_FALSE(text.contains("Verification Passed")) << text.right(400).toStdString();
    }
}

// A log written slowly, in pieces several polls apart, is judged only when whole: the
// verdict and the device checksum are those of the finished log.
TEST_F(Fs2Console, ALogStillBeingWrittenIsNotJudgedEarly)
{
    // The log arrives in 12 pieces, 120 ms apart.
    qputenv("FS2_CONSOLE_LOG_PIECES", "12");
    qputenv("FS2_CONSOLE_LOG_GAP_MS", "120"); // three 40 ms polls between pieces
    const QByteArray image = makeImage(8192, 8);
    QByteArray mem = image;
    EXPECT_TRUE(run(mem, FS2MEM_FLASH, "pv", sum16(image), 16));
    EXPECT_EQ(finalLabel(), passLabel(16, sum16(image)));
    QByteArray zeros(image.size(), 0);
    // The 8-bit sum read in the finished, piecemeal log must be the image's 8-bit sum.
    EXPECT_TRUE(run(zeros, FS2MEM_FLASH, "ck", 0, 8));
    EXPECT_EQ(finalLabel(), passLabel(8, sum8(image)));
    qunsetenv("FS2_CONSOLE_LOG_PIECES");
    qunsetenv("FS2_CONSOLE_LOG_GAP_MS");
}

// A console fault to set and the final label it must produce.
struct FaultCase {
    const char *fault;
    const char *label;
};

class Fs2Faults : public Fs2Console, public testing::WithParamInterface<FaultCase> {};

TEST_P(Fs2Faults, EndWithTheirLabel)
{
    qputenv("FS2_CONSOLE_FAULT", GetParam().fault);
    QByteArray image = makeImage(2048, 6); // 25 polls of 40 ms before the time-out
    EXPECT_FALSE(run(image, FS2MEM_OTP, "pv", sum16(image), 16));
    EXPECT_EQ(finalLabel(), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Console, Fs2Faults,
    testing::Values(FaultCase{"no-log", "FS2 Console application did not finish within expected time."},
                    FaultCase{"wrong-id", "FS2 Console application terminated abnormally."},
                    FaultCase{"exit-early", "FS2 Console application terminated abnormally."}),
    [](const testing::TestParamInfo<FaultCase> &i) {
        // Dashes are removed because test names allow only letters, digits and underscores:
        // "no-log" becomes "nolog".
        std::string n = i.param.fault;
        n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
        return n;
    });

TEST_F(Fs2Console, MissingConsoleOrPath)
{
    QByteArray image = makeImage(2048, 7);
    // Called directly because run always passes kConsole; an empty console path gives a message
    // box.
    EXPECT_FALSE(runFs2(nullptr, m_prompter, image, "", 0, FS2MEM_OTP, "pv", 0, 16, kFast));
    ASSERT_EQ(m_prompter.messages.size(), 1);
    EXPECT_EQ(m_prompter.messages[0].title, "File missing");
    EXPECT_EQ(m_prompter.messages[0].text,
              "Please select FS2 Setup from the Tools menu to specify the FS2 Console application.");

    m_prompter = RecordingPrompter();
    // A path to no program leaves the dialog unable to start it, reported as the final label.
    EXPECT_FALSE(runFs2(nullptr, m_prompter, image, m_tmp.path() + "/no-such-console", 0, FS2MEM_OTP, "pv",
                        0, 16, kFast));
    EXPECT_EQ(finalLabel(), "Could not start FS2 Console application");
}

TEST_F(Fs2Console, UnwritableWorkingDirectoryEndsWithAMessage)
{
    // The temporary folder is a file, so no working folder can be made in it.
    const QString blocker = m_tmp.path() + "/not-a-folder";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("TMPDIR", blocker.toLocal8Bit());
    QByteArray image = makeImage(2048, 7);
    EXPECT_FALSE(run(image, FS2MEM_FLASH, "pv", 0, 16));
    // The folder was never made, so the label shows its name still in template form,
    // Pemtrox-XXXXXX.
    EXPECT_EQ(finalLabel(), "Could not write the script file " + blocker + "/Pemtrox-XXXXXX/VaroPgm.fs2.");
}

TEST_F(Fs2Console, UnsupportedOperationEndsAtOnce)
{
    QByteArray image = makeImage(2048, 7);
    // "se" maps to no operation kind.
    EXPECT_FALSE(run(image, FS2MEM_OTP, "se", 0, 16));
    EXPECT_EQ(finalLabel(), "ERROR...");
    // The run stops before any working folder is created or left behind.
    EXPECT_TRUE(QDir(m_tmp.path()).entryList({"Pemtrox-*"}, QDir::AllEntries).isEmpty());
}

// Returns the button only when the box holds exactly one, otherwise nullptr; the tests use it for
// Cancel and then for OK.
QPushButton *onlyButton(FS2ProgDialog &d)
{
    const auto buttons = d.findChild<QDialogButtonBox *>("buttonBox")->buttons();
    return buttons.size() == 1 ? qobject_cast<QPushButton *>(buttons[0]) : nullptr;
}

TEST_F(Fs2Console, CancelWhileWritingTheScript)
{
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        InteractivePrompter windowPrompter;
        RecordingPrompter batchPrompter;
        // The same dialog runs with either prompter, so both ways of ending after a cancel are
        // exercised.
        Prompter &prompter = interactive ? static_cast<Prompter &>(windowPrompter) : batchPrompter;
        // A 64 KiB image gives the generator many steps, so a cancel at the third leaves work
        // still to do.
        const QByteArray image = makeImage(0x10000, 8);
        FS2ProgDialog dialog(nullptr, prompter, image, kConsole, 0, FS2MEM_FLASH, "pv", sum16(image), 16,
                             kFast);
        int steps = 0;
        QString okText;
        QObject::connect(&dialog, &FS2ProgDialog::scriptProgress, [&](int) {
            if (++steps != 3)
                return;
            // Cancel is clicked from inside the third step's signal, while the script is still
            // being written.
            onlyButton(dialog)->click(); // Cancel
            if (interactive) {
                // The dialog now waits for OK.
                QTimer::singleShot(20, &dialog, [&] {
                    QPushButton *ok = onlyButton(dialog);
                    okText = ok ? ok->text() : QString();
                    if (ok)
                        ok->click();
                });
            }
        });
        dialog.exec();
        EXPECT_FALSE(dialog.getResult());
        // No step signal follows the cancel.
        EXPECT_EQ(steps, 3); // the generator stopped at its next step
        EXPECT_EQ(dialog.labelText(), "Script creation aborted.\nFS2 Operation was terminated before completion.");
        // A QProcess that was never started has process id 0.
        EXPECT_EQ(dialog.console().processId(), 0); // never started
        if (interactive)
            EXPECT_EQ(okText, "&OK");
        else
            EXPECT_EQ(batchPrompter.progressTexts.last(), dialog.labelText());
    }
}

TEST_F(Fs2Console, CancelWhileTheConsoleRuns)
{
    // With no log written, the run would only end at its time-out, about 102 polls of 40 ms for
    // 8192 bytes, long after the cancel at 300 ms.
    qputenv("FS2_CONSOLE_FAULT", "no-log");
    const QByteArray image = makeImage(8192, 9);
    // The cancel comes either from the button or from reject(), which is what Escape triggers in a
    // QDialog.
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape);
        RecordingPrompter prompter;
        FS2ProgDialog dialog(nullptr, prompter, image, kConsole, 0, FS2MEM_OTP, "pv", sum16(image), 16,
                             kFast);
        bool wasRunning = false;
        QObject::connect(&dialog, &FS2ProgDialog::consoleStarted, [&] {
            QTimer::singleShot(300, &dialog, [&] {
                // Recorded first, to show the cancel reached a console that was still running.
                wasRunning = dialog.console().state() == QProcess::Running;
                if (byEscape)
                    dialog.reject();
                else
                    onlyButton(dialog)->click();
            });
        });
        dialog.exec();
        EXPECT_TRUE(wasRunning);
        EXPECT_FALSE(dialog.getResult());
        EXPECT_EQ(dialog.labelText(),
                  "Console application aborted.\nFS2 Operation was terminated before completion.");
        // The console has been stopped by the time exec returns.
        EXPECT_EQ(dialog.console().state(), QProcess::NotRunning);
    }
}

} // namespace
