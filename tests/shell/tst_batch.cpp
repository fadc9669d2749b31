#include "programrunner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>



TEST(Batch, MissingProjectFailsWithStatusOneWithoutWaiting)
{
    QTemporaryDir config;
    const ProgramRun r = runProgram({"-a", "missing.mcp", "--unattended"}, config.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.startsWith("Loading Programmer File...Failed\nExecute Configuration..."));
    EXPECT_TRUE(r.out.endsWith("Failed\n")) << r.out.toStdString();
    // The run still stores its settings when the window closes.
    EXPECT_TRUE(QFile::exists(config.path() + "/Halvern/VaroProgrammer.conf"));
}
