// The console stand-in run by hand on the EEPROM Tcl export, the way a user loads that
// script into the console: it programs the EEPROM controller with "byte" and verifies.
#include "imageexport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Built from VARO_BINARY_DIR at compile time. The fixture's SetUp fails if the program is missing;
// Fs2ConsoleTool does not check.
const QString kConsole = QStringLiteral(VARO_BINARY_DIR "/tools/fs2-console/fs2-console");

struct ConsoleRun {
    int exitCode = -1;
    QString out;
};

// Waits up to 60000 ms. On timeout the process is killed and the result keeps exitCode -1 and
// empty output. Only standard output is captured.
ConsoleRun runConsole(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kConsole, args);
    ConsoleRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return r;
}

// Returns the hex after the first line starting "eeprom ", decoded. A missing file or no such line
// gives an empty array.
QByteArray eepromFromState(const QString &stateFile)
{
    QFile f(stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("eeprom "))
            return QByteArray::fromHex(line.mid(7));
    }
    return {};
}

class Fs2ConsoleEeprom : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(kConsole));
        // 1000 bytes of (i*37+11) & 0xFF, so neighbouring bytes differ: 11, 48, 85, and so on.
        for (int i = 0; i < 1000; ++i)
            m_image.append(char((i * 37 + 11) & 0xFF));
        QFile f(script());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope at the end of SetUp.
        f.write(VaroImage::exportTcl(m_image));
    }
    QString script() const { return m_tmp.path() + "/eeprom.tcl"; }
    QString state() const { return m_tmp.path() + "/chip.state"; }

    QTemporaryDir m_tmp;
    QByteArray m_image;
};

TEST_F(Fs2ConsoleEeprom, ProgramsAndVerifiesTheEeprom)
{
    const ConsoleRun r = runConsole({"--batch", "--state", state(), script()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Begin EEPROM Programming."));
    EXPECT_TRUE(r.out.contains("EEPROM verified; programming successful."));
    EXPECT_FALSE(r.out.contains("did not verify"));
    // The state may hold more than the image, so only its first m_image.size() bytes are compared.
    EXPECT_EQ(eepromFromState(state()).left(m_image.size()), m_image);
}

TEST_F(Fs2ConsoleEeprom, BadByteFailsTheVerify)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these settings the byte at address 300 reads back with its lowest bit flipped. Here
    // that byte is (300*37+11) & 0xFF = 103, so the console reports 102 != 103.
    env.insert("FS2_CONSOLE_FAULT", "bad-byte");
    env.insert("FS2_CONSOLE_FAULT_ADDR", "300");
    const ConsoleRun r = runConsole({"--batch", "--state", state(), script()}, env);
    // A failed verify still exits with 0.
    EXPECT_EQ(r.exitCode, 0);
    const int want = quint8(m_image[300]);
    EXPECT_TRUE(r.out.contains(QString("%1 != %2 at address 300").arg(want ^ 1).arg(want)))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("EEPROM did not verify; programming failed."));
    EXPECT_FALSE(r.out.contains("programming successful"));
}

TEST(Fs2ConsoleTool, RejectsBadUseAndReportsScriptErrors)
{
    // No arguments or an unknown option exit with 2; --help prints usage and exits 0.
    EXPECT_EQ(runConsole({}).exitCode, 2);
    EXPECT_EQ(runConsole({"--bogus", "x.tcl"}).exitCode, 2);
    const ConsoleRun help = runConsole({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: fs2-console"));

    QTemporaryDir tmp;
    QFile f(tmp.path() + "/bad.tcl");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The second line fails. Output printed before it is kept, and the exit code is 1.
    f.write("puts before\nno_such_command\n");
    f.close();
    const ConsoleRun r = runConsole({"--batch", f.fileName()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "before\n");
}

} // namespace
