/*
 * Starts the simulator program as a child process, with its state file and command log kept in the
 * given folder. It then reads the first line of the program's output and keeps it as the port path
 * that callers open. commands() reads the log back as one entry per non-empty line, clearLog()
 * empties it between runs, and the destructor terminates the process.
 */
#pragma once

// The cable simulator on a pseudo-terminal for one benchmark, with its command log.

#include <QFile>
#include <QProcess>
#include <QStringList>

class Simulator
{
public:
    explicit Simulator(const QString &folder, const QStringList &options = {})
    {
        m_log = folder + QStringLiteral("/commands.log");
        m_proc.start(QStringLiteral(CABLE_SIM), QStringList{QStringLiteral("--state"), folder + QStringLiteral("/state.json"),
                                                            QStringLiteral("--log"), m_log} + options);
        m_proc.waitForStarted(5000);
        // Waits until a whole line can be read, or until 5 s pass with no new output.
        while (!m_proc.canReadLine() && m_proc.waitForReadyRead(5000)) {
        }
        m_path = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    }
    ~Simulator()
    {
        m_proc.terminate();
        m_proc.waitForFinished(5000);
    }
    QString path() const { return m_path; }
    QStringList commands() const
    {
        QFile f(m_log);
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void clearLog() const { QFile::resize(m_log, 0); }

private:
    QProcess m_proc;
    QString m_path;
    QString m_log;
};
