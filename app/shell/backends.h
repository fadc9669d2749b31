#pragma once

#include "sessionbackends.h"

class QWidget;

// The program's cable back end: one complete operation through a first- or
// second-generation cable. With an interactive Prompter the cable's progress window opens
// over parent; otherwise no widget is made.
class CableRunner : public CableBackEnd
{
public:
    explicit CableRunner(QWidget *parent = nullptr) : m_parent(parent) {}
    bool runCable(CableGeneration generation, const QString &button, QByteArray &mem, const QString &port,
                  quint32 baud, const QString &product, const QString &operation, quint32 checksum,
                  Prompter &prompter, quint32 *dataNumber) override;

private:
    QWidget *m_parent;
};

// The program's gang back end: the operation on every port at once, a thread per port.
class GangRunner : public GangBackEnd
{
public:
    bool runGang(CableGeneration generation, const QStringList &ports, quint32 baud, const QString &button,
                 const QByteArray &mem, const QString &product, const QString &operation, quint32 checksum,
                 const QString &output, Prompter &prompter,
                 const std::function<void(const QString &)> &report) override;
};

// The JTAG console back end of unattended runs: the console run in a local event loop,
// without any widget (QtCore only).
class Fs2ConsoleRunner : public Fs2BackEnd
{
public:
    bool runFs2(QByteArray &outMem, const QString &fs2Path, quint32 tckRateIndex, FS2MEM kind,
                const QString &button, quint32 checksum, int sumWidth, Prompter &prompter) override;
};

// The program's JTAG console back end: the FS2 progress dialog over parent (it needs a
// QApplication, shown or not).
class Fs2Runner : public Fs2BackEnd
{
public:
    explicit Fs2Runner(QWidget *parent = nullptr) : m_parent(parent) {}
    bool runFs2(QByteArray &outMem, const QString &fs2Path, quint32 tckRateIndex, FS2MEM kind,
                const QString &button, quint32 checksum, int sumWidth, Prompter &prompter) override;

private:
    QWidget *m_parent;
};
