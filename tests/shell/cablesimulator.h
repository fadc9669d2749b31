/*
 * Starts the cable-sim tool as a child process, which serves a link at dir/name and keeps its
 * state in a JSON file beside the link. The constructor waits up to 5 seconds for the link to
 * appear, and the destructor kills the process.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

// The first-generation cable simulator on a pseudo-terminal, for the lifetime of a test.
class CableSimulator
{
public:
    CableSimulator(const QString &dir, const QStringList &faults = {}, const QString &name = "ZelCable")
        : link(dir + "/" + name)
    {
        // A link left by an earlier run would make the wait below end before the new simulator is
        // ready.
        QFile::remove(link);
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(QString(VARO_BINARY_DIR) + "/tools/cable-sim/cable-sim",
                  QStringList({"--link", link, "--state", dir + "/" + name + "-state.json"}) + faults);
        EXPECT_TRUE(sim.waitForStarted(10000));
        for (int i = 0; i < 100 && !QFile::exists(link); ++i)
            QThread::msleep(50);
        EXPECT_TRUE(QFile::exists(link));
    }
    ~CableSimulator()
    {
        sim.kill();
        sim.waitForFinished(5000);
    }
    const QString link;

private:
    QProcess sim;
};
