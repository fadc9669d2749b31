/*
 * Table-driven tests of the log judge. Each case writes a log text to one temporary VaroPgm.log
 * and calls isFS2LogGood with an operation kind, checking both the verdict and the checksum string
 * it returns through its reference argument. A missing log must give false and an empty checksum.
 * A last test, outside the anonymous namespace, checks isFS2LogComplete, which must return false
 * while the operation's final line is cut short or missing.
 */
#include "fs2log.h"
#include "fs2script.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One log case: the operation kind, the log text, the expected verdict and the checksum text
// expected back, where "" means the argument must come back empty.
struct LogCase {
    const char *name;
    int op;
    const char *log;
    bool good;
    const char *checksum;
};

// The names state the rules each case pins down: the last Passed or Failed line decides, matching
// is case-sensitive, the last checksum line wins and no blank is needed after the colon.
const LogCase kCases[] = {
    {"program complete", FS2OP_PROGRAM, "Programming OTP...\n\nProgramming Complete.\n\n", true, ""},
    {"program cut short", FS2OP_PROGRAM, "Programming OTP...\n", false, ""},
    {"verify passed", FS2OP_PROGRAM_VERIFY,
     "Verification Passed successfully.\n\nOTP Checksum: 0x1A2B\n\n", true, "0x1A2B"},
    {"verify failed", FS2OP_VERIFY,
     "Verification Failed, ERROR at address: 0x0010\nExpected value: 0x12, Read value: 0x13\n"
     "Verification Failed.\n\nFlash Checksum: 0xBEEF\n",
     false, "0xBEEF"},
    {"last matching line decides", FS2OP_COMPARE,
     "Verification Failed, ERROR at address: 0x0000\nExpected value: 0x01, Read value: 0x00\n"
     "Verification Passed successfully.\n",
     true, ""},
    {"verify alone passed", FS2OP_VERIFY, "Verification Passed successfully.\n\nOTP Checksum: 0x0042\n", true,
     "0x0042"},
    {"pass then fail", FS2OP_VERIFY, "Verification Passed successfully.\nVerification Failed.\n", false, ""},
    {"checksum", FS2OP_CHECKSUM, "Calculating checksum (sum of 8-bit values)...\nFlash Checksum: 0x00FF\n",
     true, "0x00FF"},
    {"checksum missing", FS2OP_CHECKSUM, "Calculating checksum (sum of 8-bit values)...\n", false, ""},
    {"upload", FS2OP_UPLOAD, "Reading data from OTP...\nUpload Complete\n", true, ""},
    {"upload without end", FS2OP_UPLOAD, "Reading data from OTP...\n", false, ""},
    {"case matters", FS2OP_PROGRAM, "programming complete.\n", false, ""},
    {"last checksum line wins", FS2OP_CHECKSUM, "OTP Checksum: 0x0001\nOTP Checksum: 0x0002\n", true,
     "0x0002"},
    {"no blank after the colon", FS2OP_CHECKSUM, "OTP Checksum:0x0003\n", true, "0x0003"},
    {"empty log", FS2OP_PROGRAM_VERIFY, "", false, ""},
};

TEST(Fs2Log, JudgesTheLogByKind)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/VaroPgm.log";
    // The same path is truncated and rewritten for each case, so no text carries over from one
    // case to the next.
    for (const LogCase &c : kCases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.log);
        f.close();
        // Seeding "stale" shows the argument is overwritten on every outcome, including bad logs
        // that carry no checksum line.
        QString checksum = "stale";
        EXPECT_EQ(isFS2LogGood(c.op, path, checksum), c.good);
        EXPECT_EQ(checksum, QString(c.checksum));
    }
}

TEST(Fs2Log, MissingLogIsBadAndClearsTheChecksum)
{
    QString checksum = "stale";
    EXPECT_FALSE(isFS2LogGood(FS2OP_CHECKSUM, "/nonexistent/VaroPgm.log", checksum));
    EXPECT_TRUE(checksum.isEmpty());
}

} // namespace

TEST(Fs2Log, CompleteOnlyWithTheKindsLastLineWhole)
{
    struct Case {
        int kind;
        const char *log;
        bool complete;
    };
    // A line counts as whole only with its newline: "Flash Checksum: 0x1A" with no newline is
    // incomplete, and so is the empty log.
    const Case cases[] = {
        {FS2OP_PROGRAM_VERIFY, "Programming Complete.\n\nVerification Passed successfully.\n\nFlash Checksum: 0x1A2B\n\n", true},
        {FS2OP_PROGRAM_VERIFY, "Programming Complete.\n\nVerification Passed successfully.\n\nFlash Checksum: 0x1A", false},
        {FS2OP_PROGRAM_VERIFY, "Programming Complete.\n\nVerification Pas", false},
        {FS2OP_CHECKSUM, "OTP Checksum: 0x0102\n", true},
        {FS2OP_PROGRAM, "Programming OTP...\n\nProgramming Complete.\n\n", true},
        {FS2OP_PROGRAM, "Programming OTP...\n\nProgramming Compl", false},
        {FS2OP_UPLOAD, "Upload Complete\n\n", true},
        {FS2OP_UPLOAD, "Reading data from flash...\n", false},
        {FS2OP_COMPARE, "", false},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("VaroPgm.log");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.log);
        f.close();
        EXPECT_EQ(isFS2LogComplete(c.kind, path), c.complete);
    }
    // A log that was never written is not complete.
    EXPECT_FALSE(isFS2LogComplete(FS2OP_PROGRAM, dir.filePath("missing.log")));
}
