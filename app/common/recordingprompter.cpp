/*
 * Stores every prompt for the test to inspect and answers questions and file dialogs from the
 * test's queues, first in, first out. An empty queue gives false or an empty name.
 */
#include "recordingprompter.h"

void RecordingPrompter::critical(const QString &title, const QString &text, const QString &informative)
{
    messages.append({QStringLiteral("critical"), title, text, informative});
}

void RecordingPrompter::information(const QString &title, const QString &text)
{
    messages.append({QStringLiteral("information"), title, text, QString()});
}

bool RecordingPrompter::question(const QString &title, const QString &text, const QString &informative)
{
    messages.append({QStringLiteral("question"), title, text, informative});
    // Queued {true, false} answers the first question Retry and the second and every later one
    // Cancel.
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

QString RecordingPrompter::openFileName(const QString &title, const QString &dir, const QString &filter)
{
    // The dialog is recorded before answering, so tests see it even when no answer was queued.
    dialogs << title + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

QString RecordingPrompter::saveFileName(const QString &title, const QString &dir, const QString &filter)
{
    dialogs << title + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}
