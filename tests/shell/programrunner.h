#pragma once

// Runs the built VaroProgrammer2 as a user's script would: no display, its own
// settings folder, and returns the exit status and what it printed on each stream.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program without waiting for it (runs side by side, signals).
inline std::unique_ptr<QProcess> startProgram(const QStringList &arguments, const QString &configHome,
                                              const QProcessEnvironment &extra = QProcessEnvironment(),
                                              const QString &workingDirectory = QString())
{
    auto p = std::make_unique<QProcess>();
    if (!workingDirectory.isEmpty())
        p->setWorkingDirectory(workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_CONFIG_HOME", configHome);
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    p->setProcessEnvironment(env);
    p->start(QString(VARO_BINARY_DIR) + "/app/shell/VaroProgrammer2", arguments);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

// Waits for a started program and collects what it printed.
inline ProgramRun finishProgram(QProcess &p)
{
    EXPECT_TRUE(p.waitForFinished(120000));
    ProgramRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

inline ProgramRun runProgram(const QStringList &arguments, const QString &configHome,
                             const QProcessEnvironment &extra = QProcessEnvironment(),
                             const QString &workingDirectory = QString())
{
    return finishProgram(*startProgram(arguments, configHome, extra, workingDirectory));
}
