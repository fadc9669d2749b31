/*
 * Drives the JTAG TCK and FS2 properties dialogs through child widgets found by object name. A
 * RecordingPrompter takes the place of message boxes and file choosers.
 */
#include "fs2propdialog.h"
#include "jtagtckdialog.h"
#include "recordingprompter.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(JtagTckDialog, IndexToRateTable)
{
    // Index 0, and any index outside 1..3, maps to 0, meaning the console's own rate.
    const std::pair<int, quint32> table[] = {{0, 0}, {1, 1000}, {2, 500}, {3, 300}, {4, 0}, {-1, 0}};
    for (const auto &[index, kHz] : table)
        EXPECT_EQ(JtagTckDialog::GetFs2TckInt(index), kHz) << index;
}

TEST(JtagTckDialog, ShowsTheStoredChoiceAndKeepsItOnCancel)
{
    JtagTckDialog d;
    auto *combo = d.findChild<QComboBox *>("Fs2TckComboBox");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(d.windowTitle(), "JTAG TCK Properties");
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(0), "Use TCK rate configured in System Navigator Console (default)");
    EXPECT_EQ(combo->itemText(3), "300 kHz");

    // The stored index survives a change followed by reject, so GetTckRate still gives 2; accept
    // stores the combo's index.
    d.SetTckRate(2);
    EXPECT_EQ(combo->currentIndex(), 2);
    combo->setCurrentIndex(1);
    d.reject();
    int index = -1;
    d.GetTckRate(index);
    EXPECT_EQ(index, 2);

    combo->setCurrentIndex(3);
    d.accept();
    d.GetTckRate(index);
    EXPECT_EQ(index, 3);
}

TEST(FS2PropDialog, BrowseAcceptsOnlyPrograms)
{
    QTemporaryDir tmp;
    const QString program = tmp.path() + "/console";
    const QString text = tmp.path() + "/notes.txt";
    for (const QString &path : {program, text}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    // Both files hold the same text, so only the execute permission on program separates them.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    RecordingPrompter prompter;
    FS2PropDialog d(nullptr, prompter);
    EXPECT_EQ(d.windowTitle(), "FS2 Properties");
    auto *edit = d.findChild<QLineEdit *>("fs2LineEdit");
    auto *browse = d.findChild<QPushButton *>("fs2Button");
    ASSERT_TRUE(edit && browse);
    d.SetFS2path("/opt/old/console");

    // One queued answer per click; the last is an empty name, which the dialog treats as a
    // cancelled chooser.
    prompter.openAnswers << text << program << QString();
    browse->click(); // a text file: refused
    EXPECT_EQ(edit->text(), "/opt/old/console");
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0].text, text + " is not an executable program.");
    browse->click();
    EXPECT_EQ(edit->text(), program);
    browse->click(); // cancelled chooser leaves the choice
    EXPECT_EQ(edit->text(), program);
    // Each chooser opens at the current path: first the old path, and on the last click the chosen
    // program.
    EXPECT_EQ(prompter.dialogs.first(), "Select File|/opt/old/console|Application (*)");
    EXPECT_EQ(prompter.dialogs.last(), "Select File|" + program + "|Application (*)");

    QString path;
    d.GetFS2path(path);
    EXPECT_EQ(path, program);
    // accept takes the typed text as it is, with no executable check.
    edit->setText("/typed/by/hand");
    d.accept();
    d.GetFS2path(path);
    EXPECT_EQ(path, "/typed/by/hand");
}

} // namespace
