// The batch road as a script meets it: refused projects, usage errors, --help and
// --version, all through the built program without a display.
#include "cablesimulator.h"
#include "programrunner.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives the file's bytes, or an empty array when it cannot be opened, so a cable log never created
// compares equal to QByteArray().
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes text into the temporary folder and returns the full path; a failed open is reported, not
// fatal.
QString writeText(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return f.fileName();
}

} // namespace

// Each project that cannot be loaded must end after "Loading Programmer File...Failed" with exit
// 1, name its reason on stderr, leave the settings file byte for byte as it was and send nothing
// to the cable.
TEST(Batch, ProjectsThatCannotBeLoadedRunNothingAndStoreNothing)
{
    QTemporaryDir dir;
    CableSimulator cable(dir.path(), {"--fresh", "--log", dir.filePath("cable.log")});
    const QString examples = QString(VARO_SOURCE_DIR) + "/examples/";
    // The last session left a cable operation that would program a chip.
    const QString config = dir.filePath("config");
    const QString conf = config + "/Halvern/VaroProgrammer.conf";
    {
        QSettings s(conf, QSettings::IniFormat);
        s.setValue("product", 10); // ZUNMB206
        s.setValue("operation", 3); // "ZelCable: Program flash"
        s.setValue("hexpath", examples + "program.hex");
        s.setValue("binpath", examples + "motor1.bin");
        s.setValue("comPort", cable.link);
    }
    // Snapshot of the settings file, compared after every case.
    const QByteArray stored = readAll(conf);
    auto project = [&](int product, int operation) {
        return QString("VaroProgrammer Save File V2.3\n%1\n%2\n%3\n%4\n0x4FA0\n0\n2\n\n0\n0\n%5\n256000\n0\n1\n0\n\n0\n")
            .arg(product)
            .arg(operation)
            .arg(examples + "program.hex", examples + "motor1.bin", cable.link)
            .toLocal8Bit();
    };

    struct Case {
        const char *name;
        QString file;
        QString message;
    };
    // Product 19 is one past the 19 products, 0 to 18; operation 99 is past ZUNMB206's 11 items;
    // operation 2 of ZUNMB206 is a separator row.
    const Case cases[] = {
        {"missing", dir.filePath("mistyped.mcp"), "File missing: The project file " + dir.filePath("mistyped.mcp") + " could not be found."},
        {"garbage", writeText(dir, "garbage.mcp", "garbage\n"), "line 1 is not a \"VaroProgrammer Save File V2.3\" line."},
        {"separator", writeText(dir, "separator.mcp", project(10, 2)), "line 3 selects operation 2 of ZUNMB206, a separator line, not an operation."},
        {"operation 99", writeText(dir, "op99.mcp", project(10, 99)), "line 3 selects operation 99; ZUNMB206 has 11 operations (0 to 10)."},
        {"product 19", writeText(dir, "product19.mcp", project(19, 0)), "line 2 selects product 19; the list has 19 products (0 to 18)."},
        {"no index", writeText(dir, "noindex.mcp", "VaroProgrammer Save File V2.3\nten\n3\n"), "line 2 is not a product index."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // -x is a valid switch, so every failure here comes from loading the project.
        const ProgramRun r = runProgram({"-a", c.file, "-x"}, config);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Loading Programmer File...Failed\n");
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_EQ(readAll(conf), stored); // the settings are not written
    }
    EXPECT_EQ(readAll(dir.filePath("cable.log")), QByteArray()); // the cable heard nothing
}


// --help and --version must exit 0 and create nothing in the settings folder.
TEST(Batch, HelpAndVersionNeedNoDisplayAndTouchNoSettings)
{
    QTemporaryDir config;
    ProgramRun r = runProgram({"--help"}, config.path());
    EXPECT_EQ(r.exitCode, 0);
    for (const char *text : {"-a PROJECT.mcp [SWITCH]", "\n  -x ", "\n  -v ", "\n  -us     us ", "\n  -se     se ",
                             "\n  -re     re ", "\n  -ck     ck ", "\n  -l      l ", "--output=FILE", "--unattended",
                             "--help", "--version", "\n  130 ", "project file's folder"})
        EXPECT_TRUE(r.out.contains(text)) << text;

    // The version line is the program name and the build's version macro.
    r = runProgram({"--version"}, config.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "VaroProgrammer2 " VARO_PROJECT_VERSION "\n");
    EXPECT_TRUE(QDir(config.path()).isEmpty());
}

// An unknown switch, an unknown long option and an extra argument each count as a usage error:
// exit 2, usage text on stderr, nothing loaded.
TEST(Batch, UsageErrorsRunNothing)
{
    QTemporaryDir dir;
    const QString config = dir.filePath("config");
    for (const QStringList &arguments : {QStringList{"-a", "p.mcp", "-zz"}, QStringList{"-a", "p.mcp", "--colour"},
                                         QStringList{"-a", "p.mcp", "-x", "extra"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ProgramRun r = runProgram(arguments, config);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString(); // not even "Loading Programmer File..."
        EXPECT_TRUE(r.err.contains("\nUsage:\n")) << r.err.toStdString();
    }
    // The settings folder is never even created.
    EXPECT_FALSE(QDir(config).exists());
}
