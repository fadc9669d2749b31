#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct BatchRun {
    int exitCode = -1;
    QString out;
};

BatchRun runProgram(const QStringList &arguments, const QString &configHome)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", configHome);
    p.setProcessEnvironment(env);
    p.start(QString(VARO_BINARY_DIR) + "/app/shell/VaroProgrammer2", arguments);
    EXPECT_TRUE(p.waitForFinished(30000));
    BatchRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    return r;
}

} // namespace

TEST(Batch, MissingProjectFailsWithStatusOneWithoutWaiting)
{
    QTemporaryDir config;
    const BatchRun r = runProgram({"-a", "missing.mcp", "--unattended"}, config.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.startsWith("Loading Programmer File...Failed\nExecute Configuration..."));
    EXPECT_TRUE(r.out.endsWith("Failed\n")) << r.out.toStdString();
    // The run still stores its settings when the window closes.
    EXPECT_TRUE(QFile::exists(config.path() + "/Halvern/VaroProgrammer.conf"));
}

TEST(Batch, DashAAloneRunsTheDefaultActionOfTheRestoredOperation)
{
    QTemporaryDir config;
    const BatchRun r = runProgram({"-a"}, config.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.startsWith("Loading Programmer File...Failed\n")) << r.out.toStdString();
}
