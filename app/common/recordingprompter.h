#pragma once

#include "prompter.h"

#include <QList>
#include <QStringList>

// Test double: records every message with its kind, answers from queues set up by
// the test (no answer queued: Cancel, and an empty file name).
class RecordingPrompter : public Prompter
{
public:
    struct Message {
        QString kind; // "critical", "information" or "question"
        QString title;
        QString text;
        QString informative;
    };

    void critical(const QString &title, const QString &text, const QString &informative = QString()) override;
    void information(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text, const QString &informative = QString()) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    void progress(const QString &text) override { progressTexts << text; }
    bool interactive() const override { return answersLikeAUser; }

    // True: behaves as a person at the window (file dialogs answered from the queues);
    // false: as an unattended run.
    bool answersLikeAUser = false;

    QList<Message> messages;
    QStringList progressTexts;
    // Each file dialog records "title|dir|filter" here.
    QStringList dialogs;
    QList<bool> questionAnswers;
    QStringList openAnswers;
    QStringList saveAnswers;
};
