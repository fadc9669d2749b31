/*
 * Tests the script writer by comparing its output with expected::script line by line for each
 * memory kind, operation and sum width, then checks single rules: all-erased OTP, readdressing
 * after a gap, skipped empty flash blocks, sum-width lines, TCK lines, Tcl quoting, the upload
 * loop bound, the step hook and abort, unwritable folders and the action-code table. generate
 * creates the working folder, runs Fs2ScriptWriter::createScript with the console folder
 * "/opt/fs2" and reads VaroPgm.fs2 back as lines. job passes the same arguments to the
 * expected-script builder, so both sides see identical inputs.
 */
#include "expectedscripts.h"
#include "fs2script.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// A missing file yields one marker line naming the path, so any comparison fails and shows it; one
// trailing newline is dropped so the list has no empty last line.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {"<missing " + path + ">"};
    QString text = QString::fromLocal8Bit(f.readAll());
    if (text.endsWith('\n'))
        text.chop(1);
    return text.split('\n');
}

// Compares line by line so a failure names the first differing line.
void expectSameLines(const QStringList &actual, const QStringList &wanted)
{
    // Only the shared prefix is compared; the length check runs only when that prefix matches, and
    // the first mismatch ends the check.
    const int n = qMin(actual.size(), wanted.size());
    for (int i = 0; i < n; ++i) {
        if (actual[i] != wanted[i]) {
            ADD_FAILURE() << "line " << i + 1 << "\n  got:  " << actual[i].toStdString()
                          << "\n  want: " << wanted[i].toStdString();
            return;
        }
    }
    EXPECT_EQ(actual.size(), wanted.size()) << "scripts differ in length";
}

// Every path sits under a fresh temporary folder; the Pemtrox subfolder exists only after generate
// or a writer creates it.
struct ScriptDir {
    QTemporaryDir tmp;
    QString work() const { return tmp.path() + "/Pemtrox"; }
    QString log() const { return work() + "/VaroPgm.log"; }
    QString script() const { return work() + "/VaroPgm.fs2"; }
};

// The script lines are returned even when createScript fails; ok, if given, receives its result.
QStringList generate(const ScriptDir &dir, FS2MEM kind, int op, int width, quint32 tck,
                     const QByteArray &image, bool *ok = nullptr)
{
    QDir().mkpath(dir.work());
    Fs2ScriptWriter w(image, op, tck, width);
    const bool done = w.createScript(kind, "/opt/fs2", dir.work(), dir.log());
    if (ok)
        *ok = done;
    return readLines(dir.script());
}

expected::Job job(const ScriptDir &dir, FS2MEM kind, int op, int width, quint32 tck, const QByteArray &image)
{
    return {kind, op, width, tck, image, dir.work(), dir.log()};
}

// A small image of each kind with a run of 0xFF in it.
QByteArray otpImage() { return bytes({0x12, 0xFF, 0xFF, 0x34, 0x00, 0xA5, 0x5A, 0xFF}); }
// Three 2048-byte blocks: data in the first, the second left all 0xFF, the third holding a single
// byte at 4096 + 5 = 4101.
QByteArray flashImage()
{
    QByteArray img(6144, char(0xFF));   // second block empty
    for (int i = 0; i < 2048; ++i)
        img[i] = char(i * 7 + 3);
    img[4096 + 5] = char(0x42);
    return img;
}

struct GoldenCase {
    FS2MEM kind;
    int op;
    int width;
    quint32 tck;
};

// The name table is indexed by the FS2MEM value, so its order must follow the enum's order.
std::string caseName(const testing::TestParamInfo<GoldenCase> &info)
{
    static const char *kinds[] = {"Otp", "Flash", "Sram", "Topt"};
    return std::string(kinds[info.param.kind]) + "_op" + std::to_string(info.param.op) + "_sum" +
           std::to_string(info.param.width) + "_tck" + std::to_string(info.param.tck);
}

class GoldenScript : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenScript, MatchesTheDocumentedLines)
{
    const GoldenCase c = GetParam();
    ScriptDir dir;
    // SRAM and TOPT cases use the 8-byte OTP image; only flash gets the three-block image.
    const QByteArray image = c.kind == FS2MEM_FLASH ? flashImage() : otpImage();
    bool ok = false;
    const QStringList got = generate(dir, c.kind, c.op, c.width, c.tck, image, &ok);
    EXPECT_TRUE(ok);
    expectSameLines(got, expected::script(job(dir, c.kind, c.op, c.width, c.tck, image)));
}

// For OTP, flash and TOPT, every operation 0 to 5 in both widths, with a rate of 500 only for
// operation 2, gives 3 × 6 × 2 = 36 cases; SRAM adds 4 more.
std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    for (FS2MEM kind : {FS2MEM_OTP, FS2MEM_FLASH, FS2MEM_TOPT}) {
        for (int op = 0; op <= 5; ++op) {
            for (int width : {8, 16})
                cases.push_back({kind, op, width, op == 2 ? 500u : 0u});
        }
    }
    // SRAM is always programmed and verified: the dialog only sends it with "pv".
    for (int width : {8, 16})
        for (quint32 tck : {0u, 1000u})
            cases.push_back({FS2MEM_SRAM, 2, width, tck});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllKinds, GoldenScript, testing::ValuesIn(goldenCases()), caseName);

TEST(Fs2Script, StartupScriptNamesTheConsoleFolderAndTheOperationScript)
{
    QTemporaryDir tmp;
    // The working directory does not exist yet and a long path is written whole.
    const QString longDir = QString(120, 'd');
    const QString work = tmp.path() + "/" + longDir + "/" + longDir + "/" + longDir + "/Pemtrox";
    const QString consoleDir = "/opt/FS2 Navigator/" + QString(200, 'c');
    ASSERT_TRUE(Fs2ScriptWriter::CreateStartupScript(consoleDir, work));
    expectSameLines(readLines(work + "/sysnav-start-ZEL.tcl"), expected::startupScript(consoleDir, work));
}

TEST(Fs2Script, PathsInQuotedLinesAreTclSafe)
{
    QTemporaryDir tmp;
    const QString work = tmp.path() + "/w[exec touch x]$y\\\"z";
    const QString escaped = tmp.path() + "/w\\[exec touch x\\]\\$y\\\\\\\"z";
    ASSERT_TRUE(Fs2ScriptWriter::CreateStartupScript("/opt/c[1]", work));
    EXPECT_EQ(readLines(work + "/sysnav-start-ZEL.tcl"),
              QStringList({"set argv0 \"/opt/c\\[1\\]/system-navigator.tcl\"",
                           "source \"/opt/c\\[1\\]/system-navigator.tcl\"",
                           "source \"" + escaped + "/VaroPgm.fs2\""}));

    // The data-file line and the final save line of a script are quoted the same way as the
    // startup script.
    const QByteArray image(1024, '\x5a');
    Fs2ScriptWriter w(image, FS2OP_UPLOAD, 0, 8);
    ASSERT_TRUE(w.createScript(FS2MEM_FLASH, "/opt/fs2", work, work + "/VaroPgm.log"));
    const QStringList lines = readLines(work + "/VaroPgm.fs2");
    EXPECT_TRUE(lines.contains("  set binfile \"" + escaped + "/VaroData.bin\"")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "save \"" + escaped + "/VaroPgm.log\" stdout");

    // Paths without those characters are written as they are.
    EXPECT_EQ(tclQuoted("/tmp/Pemtrox-ab12Cd/VaroData.bin"), "/tmp/Pemtrox-ab12Cd/VaroData.bin");
}

// With every byte 0xFF, the line after the "Programming OTP..." announcement is followed by
// exactly the fixed setup lines and the completion line, and no "# write" line appears anywhere.
TEST(Fs2Script, AllErasedOtpWritesNoDataLines)
{
    ScriptDir dir;
    const QStringList got = generate(dir, FS2MEM_OTP, 0, 16, 0, QByteArray(64, char(0xFF)));
    const int start = got.indexOf(R"(puts "Programming OTP...\n")");
    ASSERT_GE(start, 0);
    EXPECT_EQ(got.mid(start + 1, 7),
              QStringList({"IR 0x50", "DR 0x0a", "IR 0x51", "DR 0x00 0x00", "IR 0x71",
                           "IR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00",
                           R"(puts "Programming Complete.\n")"}));
    EXPECT_TRUE(got.filter("# write").isEmpty());
}

TEST(Fs2Script, OtpGapIsFollowedByReaddressing)
{
    ScriptDir dir;
    // Only bytes 0 and 0x201 are set, so more than 0x200 erased bytes lie between the two writes.
    QByteArray img(0x220, char(0xFF));
    img[0] = 0x11;
    img[0x201] = 0x22; // a long run of 0xFF before it
    const QStringList got = generate(dir, FS2MEM_OTP, 0, 16, 0, img);
    const int at = got.indexOf("# write 0x22 at addr 0x0201");
    ASSERT_GE(at, 3);
    EXPECT_EQ(got.mid(at - 3, 3), QStringList({"IR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x51",
                                               "DR 0x01 0x02", "IR 0x71"}));
    // No re-addressing before the first byte, which follows address 0 directly.
    EXPECT_EQ(got[got.indexOf("# write 0x11 at addr 0x0000") - 1], "IR 0x71");
    // The readdressing sequence appears once in the script, before the byte that follows the gap.
    EXPECT_EQ(got.filter("0x00 0x51").size(), 1);
}

TEST(Fs2Script, EmptyFlashBlockIsSkippedWhenProgrammingButVerified)
{
    ScriptDir dir;
    // Operation 2 on flashImage: the empty block at 0x0800 gets no programming but is still
    // checked.
    const QStringList got = generate(dir, FS2MEM_FLASH, 2, 16, 0, flashImage());
    EXPECT_TRUE(got.contains("# Verify block at 0x0800"));
    EXPECT_TRUE(got.contains("  if {[check_location 0xFF 0xFF 0x0800]} {set verferr 1}"));
}

TEST(Fs2Script, FlashBlockIsEmptyOnlyWhenAllItsBytesAre0xFF)
{
    struct Case
    {
        const char *name;
        QByteArray image;
        QStringList blocks;
    };
    // Blocks are 0x800 bytes, so 0x0FFF is the last byte of the block at 0x0800 and makes that
    // block non-empty.
    QByteArray lastByteOnly(0x1800, char(0xFF));  // block 0x0800 holds only its last byte
    lastByteOnly[0] = 0x01;
    lastByteOnly[0x0FFF] = 0x02;
    lastByteOnly[0x1000] = 0x03;
    QByteArray firstByteOnly(0x1800, char(0xFF));
    firstByteOnly[0x0800] = 0x04;
    const Case cases[] = {
        {"middle block empty", flashImage(),
         {"# Program block at 0x0000", "# Skip programming on empty block at 0x0800", "# Program block at 0x1000"}},
        {"only the block's last byte set", lastByteOnly,
         {"# Program block at 0x0000", "# Program block at 0x0800", "# Program block at 0x1000"}},
        {"only the block's first byte set", firstByteOnly,
         {"# Skip programming on empty block at 0x0000", "# Program block at 0x0800",
          "# Skip programming on empty block at 0x1000"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptDir dir;
        const QStringList got = generate(dir, FS2MEM_FLASH, 2, 16, 0, c.image);
        // The regular expression keeps only the block headers, in script order.
        EXPECT_EQ(got.filter(QRegularExpression("^# (Program|Skip)")), c.blocks);
    }
}

// Operation 3 is run in both widths on the same image; only the announcement and the two runsum
// lines may differ.
TEST(Fs2Script, SumWidthChangesOnlySumLinesAndTheAnnouncement)
{
    for (FS2MEM kind : {FS2MEM_OTP, FS2MEM_FLASH}) {
        ScriptDir d8, d16;
        const QByteArray img = kind == FS2MEM_FLASH ? flashImage() : otpImage();
        const QStringList a = generate(d8, kind, 3, 8, 0, img);
        QStringList b = generate(d16, kind, 3, 16, 0, img);
        // Each ScriptDir has its own temporary path, so the 16-bit script's paths are rewritten to
        // the 8-bit one's before comparing.
        b.replaceInStrings(d16.work(), d8.work());
        ASSERT_EQ(a.size(), b.size());
        QStringList differing;
        for (int i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                differing << a[i];
        SCOPED_TRACE(kind);
        EXPECT_EQ(differing.size(), 3);
        EXPECT_TRUE(differing[0].contains("sum of 8-bit values"));
        EXPECT_TRUE(differing[1].contains("runsum"));
        EXPECT_TRUE(differing[2].contains("runsum"));
    }
}

TEST(Fs2Script, TckLinesOnlyWithARate)
{
    for (FS2MEM kind : {FS2MEM_OTP, FS2MEM_FLASH, FS2MEM_SRAM, FS2MEM_TOPT}) {
        SCOPED_TRACE(kind);
        ScriptDir d0, d300;
        const QByteArray img = kind == FS2MEM_FLASH ? flashImage() : otpImage();
        // With rate 0 no sysnav line is written; with 300 exactly two are, the first setting
        // 300000, the rate times 1000.
        EXPECT_TRUE(generate(d0, kind, 2, 16, 0, img).filter("sysnav").isEmpty());
        EXPECT_EQ(generate(d300, kind, 2, 16, 300, img).filter("sysnav"),
                  QStringList({"sysnav tck $probe 300000", "sysnav tck $probe $tck"}));
    }
}

TEST(Fs2Script, UploadOf32KiBLoopsTo0x7fff)
{
    for (FS2MEM kind : {FS2MEM_OTP, FS2MEM_FLASH}) {
        ScriptDir dir;
        const QStringList got = generate(dir, kind, 4, 16, 0, QByteArray(0x8000, char(0x5A)));
        // A 0x8000-byte image loops while x < 0x7fff in steps of 2, so the last word read starts
        // at 0x7ffe.
        EXPECT_TRUE(got.contains("  for {set x 0} {$x < 0x7fff} {incr x 2} {")) << kind;
        EXPECT_TRUE(got.contains("  set binfile \"" + dir.work() + "/VaroData.bin\""));
    }
}

TEST(Fs2Script, HookRunsEvery1024AddressesAndCanAbort)
{
    ScriptDir dir;
    QDir().mkpath(dir.work());
    const QByteArray img(8192, char(0x33));
    {
        // With 8192 bytes and one hook call every 1024 addresses, the program and verify loops
        // each give 8 calls.
        Fs2ScriptWriter w(img, 2, 0, 16);
        QList<int> seen;
        w.setStepHook([&](int p) { seen << p; return true; });
        ASSERT_TRUE(w.createScript(FS2MEM_OTP, "/opt", dir.work(), dir.log()));
        // Program loop: 8 steps; verify loop over even addresses: 8 more.
        EXPECT_EQ(seen.size(), 16);
        EXPECT_EQ(seen.last(), 16);
        EXPECT_EQ(w.progress(), 16);
    }
    {
        // An empty log is put in place before the aborted run, to show that createScript removes
        // it.
        QFile::remove(dir.log());
        QFile log(dir.log());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly)); // a stale log is deleted
        log.close();
        Fs2ScriptWriter w(img, 2, 0, 16);
        // The hook returns true for steps 1 and 2 and false at step 3, when writing reaches
        // address 2048.
        w.setStepHook([&](int p) { return p < 3; });
        EXPECT_FALSE(w.createScript(FS2MEM_OTP, "/opt", dir.work(), dir.log()));
        EXPECT_TRUE(w.aborted());
        EXPECT_FALSE(QFile::exists(dir.log()));
        const QStringList partial = readLines(dir.script());
        // The partial script ends on a data line, so the writer stops inside the program loop
        // without writing anything more.
        EXPECT_EQ(partial.last(), "DR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x33");
        EXPECT_EQ(partial.filter("# write").size(), 2048); // stopped at address 2048
    }
}

TEST(Fs2Script, UnwritableScriptFails)
{
    QTemporaryDir tmp;
    // A plain file stands where the working folder should be, so neither the operation script nor
    // the startup script can be created under it.
    const QString blocker = tmp.path() + "/file";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QByteArray image = otpImage();
    Fs2ScriptWriter w(image, 0, 0, 16);
    EXPECT_FALSE(w.createScript(FS2MEM_OTP, "/opt", blocker, blocker + "/VaroPgm.log"));
    EXPECT_FALSE(Fs2ScriptWriter::CreateStartupScript("/opt", blocker));
}

TEST(Fs2Script, ActionCodesSelectOperationKinds)
{
    // Codes map to operation numbers 0 to 5; an unknown code and the empty code both give -1.
    const std::pair<const char *, int> table[] = {{"p", 0}, {"x", 1}, {"pv", 2}, {"ck", 3},
                                                  {"u", 4}, {"c", 5}, {"se", -1}, {"", -1}};
    for (const auto &[code, kind] : table)
        EXPECT_EQ(fs2OperationKind(code), kind) << code;
}

} // namespace
