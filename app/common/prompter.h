#pragma once

#include <QString>

// Every message box and file dialog of the program goes through a Prompter, so the
// window, the unattended batch road and the tests each get the behaviour they need.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // Modal error box with one OK button. informative is the smaller second text.
    virtual void critical(const QString &title, const QString &text,
                          const QString &informative = QString()) = 0;
    // Modal information box with one OK button.
    virtual void information(const QString &title, const QString &text) = 0;
    // Retry/Cancel box, Cancel being the default. Returns true for Retry.
    virtual bool question(const QString &title, const QString &text,
                          const QString &informative = QString()) = 0;
    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileName(const QString &title, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString saveFileName(const QString &title, const QString &dir,
                                 const QString &filter) = 0;
    // Progress text of a long operation. A window shows it in its own dialog; an
    // unattended run prints it. The default does nothing.
    virtual void progress(const QString &text) { (void)text; }
    // False when nobody can answer a dialog: back ends then print their progress
    // instead of showing a progress window and close themselves when done.
    virtual bool interactive() const = 0;
};
