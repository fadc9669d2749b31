/*
 * Checks the command-line parser and its helpers through plain calls, without starting the
 * program. parseCommandLine turns an argument list into a CommandLine whose fields the case tables
 * compare. gangUsageError judges --ports against one switch and one operation title, and
 * startGeometry places the window. usageText is matched against the manual page. Each table loop
 * sets SCOPED_TRACE to the joined arguments, so a failing expectation names its case.
 */
#include "batchrun.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(CommandLine, RoadsSwitchesAndOptions)
{
    struct Case {
        QStringList arguments;
        bool batch;
        QStringList positional;
        bool unattended;
        QString output;
        QStringList unknown;
    };
    // Switches such as -x and -us stay in positional after the project. In the last row, --output=
    // sets an empty output. The bare --output and the unknown --colour=blue are kept in
    // unknownOptions in the order given.
    const Case cases[] = {
        {{}, false, {}, false, {}, {}},
        {{"project.mcp"}, false, {"project.mcp"}, false, {}, {}},
        {{"-A", "p.mcp"}, false, {"-A", "p.mcp"}, false, {}, {}}, // only "-a" starts a batch run
        {{"-a"}, true, {}, false, {}, {}},
        {{"-a", "p.mcp", "-x"}, true, {"p.mcp", "-x"}, false, {}, {}},
        {{"-a", "--unattended", "p.mcp", "--output=/tmp/o.bin", "-us"}, true, {"p.mcp", "-us"}, true, "/tmp/o.bin", {}},
        {{"-a", "p.mcp", "--output=", "--colour=blue", "--output"}, true, {"p.mcp"}, false, "", {"--colour=blue", "--output"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine l = parseCommandLine(c.arguments);
        EXPECT_EQ(l.batch, c.batch);
        EXPECT_EQ(l.positional, c.positional);
        EXPECT_EQ(l.unattended, c.unattended);
        EXPECT_EQ(l.output, c.output);
        EXPECT_EQ(l.unknownOptions, c.unknown);
    }
}

TEST(CommandLine, UsageErrorsHelpAndVersion)
{
    struct Case {
        QStringList arguments;
        QString usageError;
        bool help, version;
    };
    // One argument list can set both a usage error and help, as the -zz --help row shows. The -x
    // then -v row shows that a second switch after the first is an unexpected argument, not
    // another switch.
    const Case cases[] = {
        {{"-a", "p.mcp", "-us", "--output=o.bin"}, "", false, false},
        {{"-a", "p.mcp", "-zz"}, "Unknown switch -zz.", false, false},
        {{"-a", "p.mcp", "pv"}, "Unknown switch pv.", false, false},
        {{"-a", "p.mcp", "-x", "-v"}, "Unexpected argument -v.", false, false},
        {{"-a", "p.mcp", "--colour=blue"}, "Unknown option --colour=blue.", false, false},
        {{"-a", "p.mcp", "--output"}, "Unknown option --output.", false, false},
        {{"p.mcp", "--unattended"}, "Unknown option --unattended.", false, false}, // batch runs only
        {{"--help"}, "", true, false},
        {{"-a", "p.mcp", "-zz", "--help"}, "Unknown switch -zz.", true, false}, // help is answered first
        {{"--version"}, "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine l = parseCommandLine(c.arguments);
        EXPECT_EQ(l.usageError, c.usageError);
        EXPECT_EQ(l.help, c.help);
        EXPECT_EQ(l.version, c.version);
    }
}

TEST(CommandLine, GangPortsAndTheirUsageErrors)
{
    struct Case {
        QStringList arguments;
        QStringList ports;
        QString usageError;
    };
    // ports keeps each item as written, including the empty one between two commas, even when a
    // usage error is raised. A bare --ports with no = is an unknown option, like a bare --output.
    const Case cases[] = {
        {{"-a", "p.mcp", "-pv", "--ports=ttyUSB0,ttyUSB1"}, {"ttyUSB0", "ttyUSB1"}, ""},
        {{"-a", "p.mcp", "--ports=ttyUSB0"}, {"ttyUSB0"}, ""}, // the item's default code decides later
        {{"-a", "p.mcp", "-v", "--ports=ttyUSB0"}, {"ttyUSB0"}, ""},
        {{"-a", "p.mcp", "-us", "--ports=/dev/ttyUSB1,ttyUSB1"}, {"/dev/ttyUSB1", "ttyUSB1"},
         "The ports /dev/ttyUSB1 and ttyUSB1 are the same port."},
        {{"-a", "p.mcp", "--ports="}, {}, "The --ports list is empty."},
        {{"-a", "p.mcp", "--ports=ttyUSB0,,ttyUSB1"}, {"ttyUSB0", "", "ttyUSB1"}, "The --ports list has an empty item."},
        {{"-a", "p.mcp", "--ports"}, {}, "Unknown option --ports."},
        {{"p.mcp", "--ports=ttyUSB0"}, {}, "Unknown option --ports=ttyUSB0."}, // batch runs only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine l = parseCommandLine(c.arguments);
        EXPECT_EQ(l.ports, c.ports);
        EXPECT_EQ(l.usageError, c.usageError);
    }
    // The switches that never reach a cable.
    for (const char *sw : {"-p", "-u", "-c", "-s", "-l"}) {
        SCOPED_TRACE(sw);
        // Each of these five switches gets the same message with its own name put in. -pv, -v and
        // -us in the table above accept --ports.
        EXPECT_EQ(parseCommandLine({"-a", "p.mcp", sw, "--ports=ttyUSB0"}).usageError,
                  QString("The switch %1 does not run a cable; --ports cannot be used with it.").arg(sw));
    }
}

TEST(CommandLine, GangRunsZelCableOperationsOnly)
{
    // The two ports differ only in their folders and share the last name ttyUSB0. That matters
    // only for an operation that writes a file for each port.
    const CommandLine l = parseCommandLine({"-a", "p.mcp", "--ports=/dev/a/ttyUSB0,/dev/b/ttyUSB0"});
    // gangUsageError takes the switch without its dash and the operation's title. An empty result
    // means the gang may run.
    EXPECT_EQ(gangUsageError(l, "pv", "ZelCable: Program flash"), "");
    EXPECT_EQ(gangUsageError(l, "ck", "V2 ZelCable: Upload/Checksum OTP"), "");
    // Two read-backs would land in one file.
    EXPECT_EQ(gangUsageError(l, "us", "ZelCable: Upload/Checksum flash"),
              "The ports /dev/a/ttyUSB0 and /dev/b/ttyUSB0 would write the same file; name them differently.");
    EXPECT_EQ(gangUsageError(l, "p", "FS2 JTAG: Program flash"),
              "--ports runs ZelCable operations only; \"FS2 JTAG: Program flash\" is not one.");
    EXPECT_EQ(gangUsageError(l, "x", "Generate flash .bin Image"),
              "--ports runs ZelCable operations only; \"Generate flash .bin Image\" is not one.");
}

TEST(CommandLine, WindowPlacementCentresAndMayGoNegative)
{
    // The 600 by 460 window is centred: (1920 - 600) / 2 = 660 and (1080 - 460) / 2 = 310.
    EXPECT_EQ(startGeometry(QSize(1920, 1080)), QRect(660, 310, 600, 460));
    // On a smaller screen the offsets go negative: (500 - 600) / 2 = -50. (401 - 460) / 2 = -29.5
    // is expected as -30, so the half is rounded down, not toward zero.
    EXPECT_EQ(startGeometry(QSize(500, 401)), QRect(-50, -30, 600, 460));
}

// The manual page follows --help: every switch, option and exit status the program
// prints is described there.
TEST(CommandLine, ManualPageCoversTheHelpText)
{
    // VARO_SOURCE_DIR is a string literal, joined at compile time with the page's path.
    QFile page(QStringLiteral(VARO_SOURCE_DIR "/packaging/VaroProgrammer2.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString man = QString::fromUtf8(page.readAll());

    QStringList missing;
    // A help item is a line indented by exactly two spaces that starts with a short switch, a long
    // option with its = if it has one, or an exit status number. For a line "  --output=FILE" the
    // capture is --output=.
    const QRegularExpression item(QStringLiteral("^  (-[a-z]+|--[a-z]+=?|[0-9]+)\\b"));
    int items = 0;
    for (const QString &line : usageText().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = item.match(line);
        if (!m.hasMatch())
            continue;
        ++items;
        // An entry of the page is a macro line starting with the item (roff writes "\-").
        QString word = m.captured(1);
        // In that example, --output= becomes \-\-output=. The entry pattern then asks for a .B,
        // .BI or .BR line holding that word, followed by a space or the line end.
        word.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        const QRegularExpression entry(QStringLiteral("^\\.B[IR]? ") + QRegularExpression::escape(word)
                                           + QStringLiteral("(\\s|$)"),
                                       QRegularExpression::MultilineOption);
        if (!man.contains(entry))
            missing << m.captured(1);
    }
    // The lower bound stops the check from passing when the pattern no longer matches the help
    // text and no item is checked at all.
    EXPECT_GE(items, 16); // the help text still has its switch, option and status lists
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
}
