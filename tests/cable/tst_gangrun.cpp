// The gang run's names and summary; the runs themselves are tested end to end with
// the program (tests/shell/tst_gang.cpp).
#include "gangrun.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each case fixes how the port's name joins the output name: only the last part of the port path
// is used, it goes before the last extension of the file name alone, and characters such as ':'
// and ' ' become '_'. For example "read.tar.gz" with "ttyS0" keeps ".gz" as the extension and
// gives "read.tar-ttyS0.gz". Port paths that end in a slash or in ".." still give a plain file
// name, as the last two rows show.
TEST(GangRun, EachPortsFileCarriesThePortsName)
{
    struct Case {
        const char *output;
        const char *port;
        const char *file;
    };
    const Case cases[] = {
        {"read.bin", "ttyUSB0", "read-ttyUSB0.bin"},
        {"/tmp/out/read.bin", "/dev/ttyUSB1", "/tmp/out/read-ttyUSB1.bin"},
        {"read.tar.gz", "ttyS0", "read.tar-ttyS0.gz"},
        {"/tmp/v1.2/read", "/dev/pts/7", "/tmp/v1.2/read-7"},  // a dot in a folder starts no extension
        {"/tmp/.read", "ttyACM0", "/tmp/.read-ttyACM0"},      // nor one leading a hidden name
        {"read.bin", "/dev/serial/by-id/usb-Maker_Cable:A 1-if00", "read-usb-Maker_Cable_A_1-if00.bin"},
        {"read.bin", "/dev/..", "read-___.bin"},
        {"read.bin", "/dev/x/", "read-_.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(gang::outputFileFor(c.output, c.port), QString(c.file));
    }
}

// One line per port in the given order, a failed port followed by its message, and a closing count
// of passed ports over all ports.
TEST(GangRun, ResultLinesAndSummary)
{
    const QList<gang::PortResult> results = {
        {"ttyUSB0", true, ""},
        {"ttyUSB1", false, "Operation failed. ZelCable communication error."},
        {"ttyUSB2", true, ""},
    };
    EXPECT_EQ(gang::resultLines(results),
              QStringList({"ttyUSB0: Sucessful", "ttyUSB1: Failed: Operation failed. ZelCable communication error.",
                           "ttyUSB2: Sucessful", "2 of 3 passed"}));
}

// A symbolic link and the file it points to are reported as the same port by name. Two different
// names, one of them not present in the folder, give an empty answer when the second argument is
// true.
TEST(GangRun, TwoNamesOfOnePortAreOnePort)
{
    QTemporaryDir dir;
    QFile device(dir.filePath("ttyUSB0"));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(device.fileName(), dir.filePath("usb-Maker_Cable-if00")));
    EXPECT_EQ(gang::checkPorts({device.fileName(), dir.filePath("usb-Maker_Cable-if00")}, false),
              QString("The ports %1 and %2 are the same port.").arg(device.fileName(), dir.filePath("usb-Maker_Cable-if00")));
    EXPECT_EQ(gang::checkPorts({device.fileName(), dir.filePath("ttyUSB1")}, true), "");
}
