#pragma once

#include "prompter.h"

#include <cstdio>

// Unattended batch runs: messages are printed as "Title: text", questions get their
// default button (Cancel) and file dialogs get no name; the batch road fixes save
// names itself. Critical boxes go to the error stream, information and progress to
// the output stream, each on a line of its own.
class ConsolePrompter : public Prompter
{
public:
    // Without an error stream everything goes to out.
    explicit ConsolePrompter(FILE *out = stdout, FILE *err = nullptr);

    void critical(const QString &title, const QString &text, const QString &informative = QString()) override;
    void information(const QString &title, const QString &text) override;
    bool question(const QString &title, const QString &text, const QString &informative = QString()) override;
    QString openFileName(const QString &title, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &title, const QString &dir, const QString &filter) override;
    void progress(const QString &text) override;
    bool interactive() const override { return false; }

    // The batch road's own lines: a step ("Execute Configuration...") is left open
    // for its verdict; any message in between first ends the open line.
    void beginStep(const QString &text);
    void endStep(const QString &verdict);
    // A line of its own on the output or the error stream.
    void line(const QString &text) { print(m_out, text); }
    void errorLine(const QString &text) { print(m_err, text); }

private:
    void print(FILE *stream, const QString &line);

    FILE *m_out;
    FILE *m_err;
    bool m_shared;
    bool m_stepOpen = false;
};
