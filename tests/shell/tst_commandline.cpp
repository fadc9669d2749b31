#include "batchrun.h"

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

TEST(CommandLine, WindowPlacementCentresAndMayGoNegative)
{
    EXPECT_EQ(startGeometry(QSize(1920, 1080)), QRect(660, 310, 600, 460));
    EXPECT_EQ(startGeometry(QSize(500, 401)), QRect(-50, -30, 600, 460));
}
