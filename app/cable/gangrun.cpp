/*
 * Runs one cable job on several ports at once. run() makes a PortThread per port, each with its
 * own image copy and a PortPrompter that puts the port's name on every line and writes each
 * message whole under one mutex shared by all ports; the controller is built inside the thread's
 * run(). The calling thread turns a QEventLoop until a count of running threads reaches zero, then
 * joins the threads and collects one PortResult each in port order. portFileName, outputFileFor
 * and checkPorts name each port's output file and reject lists that would open one device or write
 * one file twice, and resultLines formats the outcome.
 */
#include "gangrun.h"

#include "imageexport.h"
#include "interruption.h"
#include "newzelcablecomm.h"
#include "prompter.h"
#include "varotty.h"
#include "zelcablecomm.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include <memory>

namespace gang {
namespace {

// Puts "PORT: " before every line of a text.
QString prefixed(const QString &port, const QString &text)
{
    // prefixed("P1", "a\nb") gives "P1: a\nP1: b"; an empty text still gets one prefix.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.prepend(port + QStringLiteral(": "));
    return lines.join(QLatin1Char('\n'));
}

// One port's view of the shared console: its lines carry the port's name, and a
// message is written whole before another port's may start. The first error is kept
// as the port's reason to fail.
class PortPrompter : public Prompter
{
public:
    PortPrompter(const QString &port, Prompter &console, QMutex &lock)
        : m_port(port), m_console(console), m_lock(lock)
    {
    }

    void critical(const QString &title, const QString &text, const QString &informative = QString()) override
    {
        // Newlines become spaces so the reason fits on one result line.
        if (m_firstError.isEmpty())
            m_firstError = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        QMutexLocker locker(&m_lock);
        // The title already carries the port, so the first line of the text loses its prefix
        // again: "P1: a\nP1: b" becomes "a\nP1: b".
        m_console.critical(prefixed(m_port, title), prefixed(m_port, text).mid(m_port.size() + 2),
                           informative.isEmpty() ? QString() : prefixed(m_port, informative));
    }
    void information(const QString &title, const QString &text) override
    {
        QMutexLocker locker(&m_lock);
        m_console.information(prefixed(m_port, title), prefixed(m_port, text).mid(m_port.size() + 2));
    }
    bool question(const QString &title, const QString &text, const QString &informative = QString()) override
    {
        // Nobody answers: the default button, as on the console.
        critical(title, text, informative);
        // A question is printed as an error, and false is its answer.
        return false;
    }
    // No file can be chosen from a worker thread: both file dialogs return an empty name.
    QString openFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QString saveFileName(const QString &, const QString &, const QString &) override { return QString(); }
    void progress(const QString &text) override
    {
        QMutexLocker locker(&m_lock);
        m_console.progress(prefixed(m_port, text));
    }
    // Non-interactive, so openProgress prints labels instead of making a window.
    bool interactive() const override { return false; }

    QString firstError() const { return m_firstError; }

private:
    QString m_port;
    Prompter &m_console;
    QMutex &m_lock;
    QString m_firstError;
};

// One port's whole operation on a thread of its own. The controller is made inside
// run(), so it lives on this thread and its waits use this thread's event loop.
class PortThread : public QThread
{
public:
    PortThread(const Job &job, const QString &port, Prompter &console, QMutex &lock)
        : m_job(job), m_port(port), m_image(job.image), m_prompter(port, console, lock)
    {
        // Each port gets its own buffer, so its controller's writes reach neither job.image nor
        // another port's copy.
        m_image.detach();
    }

    PortResult result() const { return m_result; }

protected:
    void run() override
    {
        m_result.port = m_port;
        quint32 dataNumber = 0;
        bool passed = false;
        // NewZelcableComm runs its whole sequence inside its constructor, so its result can be
        // read right after.
        if (m_job.cable == Cable::SecondGeneration) {
            NewZelcableComm comm(m_image, m_job.baudRate, m_port, m_job.button, m_job.product, m_job.operation,
                                 m_job.checksum, m_prompter);
            passed = comm.getResult();
        } else {
            zelcableComm comm(m_image, m_job.baudRate, m_port, m_job.button, m_job.product, m_job.operation,
                              m_job.checksum, m_prompter);
            passed = comm.getResult();
            // dataNumber is only known for the first generation and stays 0 for the second.
            dataNumber = comm.getDataNumber();
        }
        // A file is written only after a passed operation and only when output names one.
        if (passed && !m_job.output.isEmpty())
            passed = save(dataNumber);
        m_result.passed = passed;
        if (!passed) {
            // The first critical message wins; without one, a Ctrl-C makes the reason an abort,
            // otherwise the generic failure text.
            m_result.reason = m_prompter.firstError();
            if (m_result.reason.isEmpty())
                m_result.reason = Interruption::instance().isRequested() ? QStringLiteral("Operation aborted")
                                                                         : QStringLiteral("Operation failed.");
        }
    }

private:
    bool save(quint32 dataNumber)
    {
        QByteArray data = m_image;
        // Keeps min(dataNumber, size) bytes: 0x1200 on a 0x10000 image keeps 0x1200, and 0 writes
        // an empty file.
        if (m_job.cutToDataNumber)
            data.truncate(qsizetype(qMin<quint32>(dataNumber, quint32(data.size()))));
        const QString file = outputFileFor(m_job.output, m_port);
        if (!VaroImage::writeFileWhole(file, data)) {
            m_prompter.critical(QStringLiteral("File error"), QStringLiteral("The file %1 could not be written.").arg(file));
            return false;
        }
        // Written through this port's prompter, so the line carries the port's name.
        m_prompter.progress(QStringLiteral("Wrote %1 (%2 bytes)")
                                .arg(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()))
                                .arg(data.size()));
        return true;
    }

    // The Job belongs to the caller of gang::run, which joins every thread before it returns.
    const Job &m_job;
    QString m_port;
    QByteArray m_image;
    PortPrompter m_prompter;
    PortResult m_result;
};

// The device a port name opens, with links followed, so two names of one cable match.
QString deviceOf(const QString &port)
{
    const QString path = varoTty::devicePath(port);
    // canonicalFilePath is empty for a path that does not exist; the cleaned path is compared
    // then.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

} // namespace

QList<PortResult> run(const Job &job, Prompter &console)
{
    // Made here if not yet: its signal must come from this thread, which outlives the ports.
    Interruption::instance();
    // One lock for all port prompters, living until every thread has been joined.
    QMutex lock;
    std::vector<std::unique_ptr<PortThread>> threads;
    for (const QString &port : job.ports)
        threads.push_back(std::make_unique<PortThread>(job, port, console, lock));

    // This thread keeps its event loop turning meanwhile: Ctrl-C arrives through it.
    QEventLoop loop;
    // The finished signals come from the port threads but the loop lives here, so the lambdas run
    // queued on this thread and running needs no lock.
    int running = int(threads.size());
    for (auto &thread : threads) {
        QObject::connect(thread.get(), &QThread::finished, &loop, [&running, &loop] {
            if (--running == 0)
                loop.quit();
        });
    }
    for (auto &thread : threads)
        thread->start();
    // With no ports the loop would never quit, so it is not entered.
    if (running > 0)
        loop.exec();

    QList<PortResult> results;
    for (auto &thread : threads) {
        // finished is emitted before the thread has fully returned; wait() joins it before its
        // result is read.
        thread->wait();
        results << thread->result();
    }
    return results;
}

// Results keep their given order; two passes out of three give "2 of 3 passed".
QStringList resultLines(const QList<PortResult> &results)
{
    QStringList lines;
    int passed = 0;
    for (const PortResult &r : results) {
        if (r.passed) {
            ++passed;
            lines << r.port + QStringLiteral(": Sucessful");
        } else {
            lines << r.port + QStringLiteral(": Failed: ") + r.reason;
        }
    }
    lines << QStringLiteral("%1 of %2 passed").arg(passed).arg(results.size());
    return lines;
}

QString portFileName(const QString &port)
{
    // Takes what follows the last '/', or the whole name: "/dev/ttyUSB0" gives "ttyUSB0", and "a
    // b" becomes "a_b".
    QString name = port.section(QLatin1Char('/'), -1);
    for (QChar &c : name) {
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        if (!keep)
            c = QLatin1Char('_');
    }
    // Never a name of its own folder or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.replace(QLatin1Char('.'), QLatin1Char('_')).prepend(QLatin1Char('_'));
    // The guard above turns "" into "_", "." into "__" and ".." into "___".
    return name;
}

QString outputFileFor(const QString &output, const QString &port)
{
    const int slash = int(output.lastIndexOf(QLatin1Char('/')));
    const int dot = int(output.lastIndexOf(QLatin1Char('.')));
    // A dot in a folder's name, or leading a hidden file's name, starts no extension.
    const int at = dot > slash + 1 ? dot : int(output.size());
    // Examples: "out/read.bin" gives "out/read-P.bin", "dir.d/read" gives "dir.d/read-P", and
    // ".hidden" gives ".hidden-P".
    return output.left(at) + QLatin1Char('-') + portFileName(port) + output.mid(at);
}

// Ports are checked in list order and the first problem is returned; devices are compared after
// following links, so a device and a link to it clash.
QString checkPorts(const QStringList &ports, bool writesFiles)
{
    if (ports.isEmpty())
        return QStringLiteral("The --ports list is empty.");
    QHash<QString, QString> devices;
    QHash<QString, QString> files;
    for (const QString &port : ports) {
        if (port.trimmed().isEmpty())
            return QStringLiteral("The --ports list has an empty item.");
        const QString device = deviceOf(port);
        if (devices.contains(device))
            return QStringLiteral("The ports %1 and %2 are the same port.").arg(devices.value(device), port);
        devices.insert(device, port);
        const QString file = portFileName(port);
        if (writesFiles && files.contains(file))
            return QStringLiteral("The ports %1 and %2 would write the same file; name them differently.")
                .arg(files.value(file), port);
        files.insert(file, port);
    }
    return QString();
}

} // namespace gang
