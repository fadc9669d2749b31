/*
 * Tests the two prompters. The console prompter writes messages to stdio streams and answers every
 * question and file chooser with false or an empty name. The recording prompter keeps each message
 * and dialog call in lists and takes its answers from queues the test fills. Console output goes
 * to std::tmpfile streams, which are rewound and read back whole before they are compared.
 */
#include "consoleprompter.h"
#include "recordingprompter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// Runs body against a prompter that writes to one temporary file, then reads the file back in
// 256-byte chunks and decodes it with the local 8-bit codec. The file is closed here, so body must
// not keep the stream.
QString runConsole(const std::function<void(ConsolePrompter &)> &body)
{
    FILE *f = std::tmpfile();
    ConsolePrompter p(f);
    body(p);
    // After the writes the position is at the end of the file, so reading without a rewind would
    // return nothing.
    std::rewind(f);
    QByteArray out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, int(n));
    std::fclose(f);
    return QString::fromLocal8Bit(out);
}

} // namespace

TEST(ConsolePrompter, PrintsTitleAndTextAndNeverRetries)
{
    // Starts as true, so EXPECT_FALSE only passes if question really returned false.
    bool retried = true;
    const QString out = runConsole([&](ConsolePrompter &p) {
        p.critical("File missing", "The file is gone.");
        retried = p.question("COM Port Failure", "Open COM3 failed. Port is in use.", "Please close it.");
    });
    EXPECT_FALSE(retried);
    EXPECT_EQ(out, "File missing: The file is gone.\n"
                   "COM Port Failure: Open COM3 failed. Port is in use.\nPlease close it.\n");
}

namespace {

// Reads back like runConsole, but leaves the file open so the caller can read several streams
// after one run and close them itself.
QString contents(FILE *f)
{
    std::rewind(f);
    QByteArray out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, int(n));
    return QString::fromLocal8Bit(out);
}

} // namespace

TEST(ConsolePrompter, CriticalsGoToTheErrorStreamAndEveryMessageHasItsOwnLine)
{
    // beginStep leaves its line open. A later progress line or critical on the same stream ends
    // that line first, while endStep straight after beginStep continues it.
    auto run = [](ConsolePrompter &p) {
        p.beginStep("Execute Configuration...");
        p.critical("File missing", "The file is gone.");
        p.progress("Connecting to ZelCable...");
        p.endStep("Failed");
        p.beginStep("Quiet step...");
        p.endStep("Sucessful");
    };
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    ConsolePrompter split(out, err);
    run(split);
    // With separate streams the critical is absent here; "Quiet step..." and its result share a
    // line because nothing was printed between them.
    EXPECT_EQ(contents(out), "Execute Configuration...\nConnecting to ZelCable...\nFailed\nQuiet step...Sucessful\n");
    EXPECT_EQ(contents(err), "File missing: The file is gone.\n");
    std::fclose(out);
    std::fclose(err);

    // Both streams on one terminal: the error line must not continue the step's line.
    FILE *both = std::tmpfile();
    ConsolePrompter shared(both, both);
    run(shared);
    EXPECT_EQ(contents(both), "Execute Configuration...\nFile missing: The file is gone.\nConnecting to ZelCable...\n"
                              "Failed\nQuiet step...Sucessful\n");
    std::fclose(both);
}

TEST(ConsolePrompter, FileDialogsGetNoNameAndNothingIsPrinted)
{
    QString save, open;
    const QString out = runConsole([&](ConsolePrompter &p) {
        save = p.saveFileName("t", "/tmp", "*");
        open = p.openFileName("t", "/tmp", "*");
    });
    EXPECT_TRUE(save.isEmpty());
    EXPECT_TRUE(open.isEmpty());
    EXPECT_TRUE(out.isEmpty());
}

// Empty queues fall back to defaults: the second question answers false and the second save name
// is empty. Each question adds one message, and each dialog call is recorded as title|dir|filter.
TEST(RecordingPrompter, RecordsMessagesAndAnswersFromQueues)
{
    RecordingPrompter p;
    p.questionAnswers << true;
    p.saveAnswers << "a.bin";
    EXPECT_TRUE(p.question("Q", "text", "info"));
    EXPECT_FALSE(p.question("Q", "again", ""));
    EXPECT_EQ(p.saveFileName("Save", "/d", "F (*)"), "a.bin");
    EXPECT_EQ(p.saveFileName("Save", "/d", "F (*)"), "");
    ASSERT_EQ(p.messages.size(), 2);
    EXPECT_EQ(p.messages[0].informative, "info");
    EXPECT_EQ(p.dialogs, QStringList({"Save|/d|F (*)", "Save|/d|F (*)"}));
}
