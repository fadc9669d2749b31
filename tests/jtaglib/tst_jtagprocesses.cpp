// Several client processes of the delivered library at once: the attach count, locks that die
// with their holder, and the named objects removed by the last process.
#include "childprocess.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

class Processes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kestre-procs-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("KESTRE_JTAG_SIM", dir_.c_str(), 1); // no controller here: only the named objects
    }
    void TearDown() override
    {
        const int rc = std::system(("rm -rf '" + dir_ + "'").c_str());
        (void)rc;
    }
    jtagtest::Child client() { return jtagtest::Child({JTAG_CLIENT, KESTRE_LIBRARY}); }
    // The attach count, or -1 when the block is gone.
    long count()
    {
        std::ifstream f(dir_ + "/KESTRE_SHAREDMEM", std::ios::binary);
        unsigned char b[28];
        if (!f.read(reinterpret_cast<char *>(b), 28))
            return -1;
        return long(b[24] | b[25] << 8 | b[26] << 16 | long(b[27]) << 24);
    }
    bool exists(const std::string &name) { return std::ifstream(dir_ + "/" + name).good(); }
    std::string dir_;
};

TEST_F(Processes, AttachCountGoesToTwoAndBack)
{
    auto a = client();
    ASSERT_EQ(a.line(), "ready");
    EXPECT_EQ(count(), 1);
    auto b = client();
    ASSERT_EQ(b.line(), "ready");
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(exists("TAVRIN"));
    EXPECT_TRUE(exists("KESTRE"));

    EXPECT_EQ(a.ask("quit"), "bye");
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(exists("TAVRIN"));

    EXPECT_EQ(b.ask("quit"), "bye");
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(count(), -1);
    EXPECT_FALSE(exists("TAVRIN"));
    EXPECT_FALSE(exists("KESTRE"));
}

TEST_F(Processes, DeadProcessReleasesItsLockAndCount)
{
    auto a = client();
    ASSERT_EQ(a.line(), "ready");
    auto b = client();
    ASSERT_EQ(b.line(), "ready");
    ASSERT_EQ(a.ask("cardcheck"), "1");
    a.kill(); // dies holding the lock, without detaching
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(b.ask("cardcheck"), "1"); // the kernel released the dead holder's lock
    EXPECT_EQ(b.ask("quit"), "bye");    // the last live process: the names go
    EXPECT_EQ(b.wait(), 0);
    EXPECT_EQ(count(), -1);
    EXPECT_FALSE(exists("KESTRE"));
}

} // namespace
