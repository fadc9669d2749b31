#pragma once

#include "prompter.h"

#include <cstdio>

// Unattended batch runs: messages are printed as "Title: text", questions get their
// default button (Cancel), open dialogs get nothing and save dialogs get the name
// fixed in advance (--output=FILE or the remembered save path).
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

    // Name handed to the next save dialogs; empty means "no name chosen".
    void setSaveName(const QString &name) { m_saveName = name; }
    QString saveName() const { return m_saveName; }

private:
    void print(const QString &line);

    FILE *m_out;
    QString m_saveName;
};
