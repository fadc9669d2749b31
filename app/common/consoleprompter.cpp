#include "consoleprompter.h"

#include <sys/stat.h>

namespace {

// True when both streams end up in the same place (a terminal, one log file), where
// a message on either one would otherwise continue an open step line.
bool sameDestination(FILE *a, FILE *b)
{
    if (a == b)
        return true;
    struct stat sa, sb;
    if (fstat(fileno(a), &sa) != 0 || fstat(fileno(b), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

ConsolePrompter::ConsolePrompter(FILE *out, FILE *err)
    : m_out(out), m_err(err ? err : out), m_shared(sameDestination(m_out, m_err))
{
}

void ConsolePrompter::print(FILE *stream, const QString &line)
{
    if (m_stepOpen && (stream == m_out || m_shared)) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
        m_stepOpen = false;
    }
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void ConsolePrompter::beginStep(const QString &text)
{
    if (m_stepOpen)
        std::fputc('\n', m_out);
    std::fputs(text.toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
    m_stepOpen = true;
}

void ConsolePrompter::endStep(const QString &verdict)
{
    m_stepOpen = false; // the verdict finishes the step's line, or stands alone after messages
    print(m_out, verdict);
}

void ConsolePrompter::critical(const QString &title, const QString &text, const QString &informative)
{
    print(m_err, title + QStringLiteral(": ") + text);
    if (!informative.isEmpty())
        print(m_err, informative);
}

void ConsolePrompter::information(const QString &title, const QString &text)
{
    print(m_out, title + QStringLiteral(": ") + text);
}

bool ConsolePrompter::question(const QString &title, const QString &text, const QString &informative)
{
    critical(title, text, informative);
    return false;
}

QString ConsolePrompter::openFileName(const QString &, const QString &, const QString &)
{
    return QString();
}

QString ConsolePrompter::saveFileName(const QString &, const QString &, const QString &)
{
    return QString();
}

void ConsolePrompter::progress(const QString &text)
{
    print(m_out, text);
}
