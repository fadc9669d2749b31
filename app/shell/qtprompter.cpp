/*
 * Implements Prompter with modal Qt message boxes parented to the window and parentless file
 * dialogs; each call blocks until the user answers.
 */
#include "qtprompter.h"

#include <QFileDialog>
#include <QMessageBox>

void QtPrompter::critical(const QString &title, const QString &text, const QString &informative)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, m_parent);
    // The informative line is added only when given, so the box shows no empty second paragraph.
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    box.exec();
}

void QtPrompter::information(const QString &title, const QString &text)
{
    QMessageBox::information(m_parent, title, text, QMessageBox::Ok);
}

bool QtPrompter::question(const QString &title, const QString &text, const QString &informative)
{
    // Returns true only for Retry. Cancel is the default button, so pressing Enter declines.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Retry | QMessageBox::Cancel, m_parent);
    box.setDefaultButton(QMessageBox::Cancel);
    if (!informative.isEmpty())
        box.setInformativeText(informative);
    return box.exec() == QMessageBox::Retry;
}

// File dialogs open without a parent, as the window always did.
QString QtPrompter::openFileName(const QString &title, const QString &dir, const QString &filter)
{
    // Qt returns an empty string when the user cancels, so callers must treat empty as no choice.
    return QFileDialog::getOpenFileName(nullptr, title, dir, filter);
}

QString QtPrompter::saveFileName(const QString &title, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(nullptr, title, dir, filter);
}
