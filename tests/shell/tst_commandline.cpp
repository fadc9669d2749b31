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

TEST(CommandLine, WindowPlacementCentresAndMayGoNegative)
{
    EXPECT_EQ(startGeometry(QSize(1920, 1080)), QRect(660, 310, 600, 460));
    EXPECT_EQ(startGeometry(QSize(500, 401)), QRect(-50, -30, 600, 460));
}

// The manual page follows --help: every switch, option and exit status the program
// prints is described there.
TEST(CommandLine, ManualPageCoversTheHelpText)
{
    QFile page(QStringLiteral(VARO_SOURCE_DIR "/packaging/VaroProgrammer2.1"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString man = QString::fromUtf8(page.readAll());

    QStringList missing;
    const QRegularExpression item(QStringLiteral("^  (-[a-z]+|--[a-z]+=?|[0-9]+)\\b"));
    int items = 0;
    for (const QString &line : usageText().split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = item.match(line);
        if (!m.hasMatch())
            continue;
        ++items;
        // An entry of the page is a macro line starting with the item (roff writes "\-").
        QString word = m.captured(1);
        word.replace(QLatin1Char('-'), QStringLiteral("\\-"));
        const QRegularExpression entry(QStringLiteral("^\\.B[IR]? ") + QRegularExpression::escape(word)
                                           + QStringLiteral("(\\s|$)"),
                                       QRegularExpression::MultilineOption);
        if (!man.contains(entry))
            missing << m.captured(1);
    }
    EXPECT_GE(items, 16); // the help text still has its switch, option and status lists
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
}
