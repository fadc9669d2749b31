/*
 * Declares a Prompter that keeps one widget as the parent of its message boxes and always reports
 * itself interactive.
 */
#pragma once

#include "prompter.h"

class QWidget;

// Prompter of the interactive window: real message boxes and file dialogs.
class QtPrompter : public Prompter
{
public:
    explicit QtPrompter(QWidget *parent) : m_parent(parent) {}

    void critical(const QString &title, const QString &text, const QString &informative = QString()) override;
    void information(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text, const QString &informative = QString()) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    // Fixed true: this prompter always waits for a person's answer.
    bool interactive() const override { return true; }

private:
    // Not owned and never deleted here; used only as the message-box parent, and it may be null.
    QWidget *m_parent;
};
