#include "consoleprompter.h"

void ConsolePrompter::print(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void ConsolePrompter::critical(const QString &title, const QString &text, const QString &informative)
{
    print(title + QStringLiteral(": ") + text);
    if (!informative.isEmpty())
        print(informative);
}

void ConsolePrompter::information(const QString &title, const QString &text)
{
    print(title + QStringLiteral(": ") + text);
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
    print(text);
}
