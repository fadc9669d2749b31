#pragma once

#include "prompter.h"

#include <cstdio>

// Unattended batch runs: messages are printed as "Title: text", questions get their
// default button (Cancel) and file dialogs get no name; the batch road fixes save
// names itself.
class ConsolePrompter : public Prompter
{
public:
    explicit ConsolePrompter(FILE *out = stdout) : m_out(out) {}

    void critical(const QString &title, const QString &text, const QString &informative = QString()) override;
    void information(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text, const QString &informative = QString()) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    void progress(const QString &text) override;
    bool interactive() const override { return false; }

private:
    void print(const QString &line);

    FILE *m_out;
};
