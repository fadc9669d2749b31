#pragma once

// Starts the cable simulator for one test and stops it at the end.

#include "zelcabletiming.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class CableSim
{
public:
    // Options of cable-sim; state and log live in a folder of the test's own,
    // which a second simulator may share to see what the first one left.
    explicit CableSim(const QStringList &options = {}, const QString &stateDir = QString())
    {
        const QString dir = stateDir.isEmpty() ? m_dir.path() : stateDir;
        m_state = dir + QStringLiteral("/state.json");
        m_log = dir + QStringLiteral("/commands.log");
        QFile::remove(m_log);
        QStringList args = {QStringLiteral("--state"), m_state, QStringLiteral("--log"), m_log};
        args << options;
        m_proc.setProgram(QStringLiteral(VARO_BINARY_DIR "/tools/cable-sim/cable-sim"));
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000) || !m_proc.waitForReadyRead(5000)) {
            ADD_FAILURE() << "cable-sim did not start: " << m_proc.readAllStandardError().toStdString();
            return;
        }
        while (!m_proc.canReadLine() && m_proc.waitForReadyRead(5000)) {
        }
        m_path = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    }
    ~CableSim() { stop(); }
    // Ends the simulator; it saves its state on the way out.
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(2000);
    }
    // One memory of the simulated chip as stored ("flash", "otp", "ram"); stops
    // the simulator first so the file is complete.
    QByteArray memory(const char *name)
    {
        stop();
        QFile f(m_state);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        return QByteArray::fromBase64(o.value(QLatin1String(name)).toString().toLatin1());
    }
    CableSim(const CableSim &) = delete;
    CableSim &operator=(const CableSim &) = delete;

    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }
    // Commands the simulator received, in order.
    QStringList commands() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_state;
    QString m_log;
    QString m_path;
};

// Short waits so a silent cable costs little; the protocol's own values are the
// defaults of ZelCableTiming.
inline ZelCableTiming fastTiming()
{
    ZelCableTiming t;
    t.dataPauseMs = 1;
    t.byteWaitMs = 150;
    t.budget = 15;
    t.writeWaitMs = 3000;
    return t;
}

inline quint16 sum8(const QByteArray &data, qsizetype len = -1)
{
    quint32 s = 0;
    const qsizetype n = len < 0 ? data.size() : qMin(len, data.size());
    for (qsizetype i = 0; i < n; ++i)
        s += quint8(data[i]);
    return quint16(s);
}

inline QByteArray patternImage(int size, quint32 seed)
{
    QByteArray data(size, 0);
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 16);
    }
    return data;
}
