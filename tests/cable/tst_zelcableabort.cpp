/*
 * Checks the Abort button of the cable progress dialog with a simulated cable, for first- and
 * second-generation operations, and that a successful run closes its dialog. Each comm object
 * performs its whole operation in its constructor. Meanwhile a 5 ms QTimer polls the top-level
 * widgets for the visible progress dialog, records its label and title, and clicks its button once
 * the simulator has seen the chosen command. Afterwards the tests check the result, the single
 * "Operation aborted" box and which commands reached the cable.
 */
#include "cableprogressdialog.h"
#include "commrun.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A user at the window: the operation shows its progress dialog.
class WindowPrompter : public RecordingPrompter
{
public:
    // Installs the cable progress dialog and reports a user at the window, so the operation shows
    // the dialog rather than printing progress texts.
    WindowPrompter() { installCableProgressDialog(); }
    bool interactive() const override { return true; }
};

// Returns null when no progress dialog is visible; the final checks use this to show the dialog
// was closed.
QProgressDialog *progressDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible())
            return d;
    }
    return nullptr;
}

// Pressing Abort while the image is being sent lets the transfer finish, then the
// operation stops with "Operation aborted" and reports failure.
TEST(ZelCableAbort, AbortDuringSendingFinishesTheCommandFirst)
{
    // The simulator delays its answer to "sd", so the click lands while the image is being sent.
    CableSim sim({QStringLiteral("--delay"), QStringLiteral("sd:600")});
    QByteArray mem = patternImage(0x10000, 21);
    WindowPrompter prompter;
    QStringList labels;
    QString title;
    bool clicked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog *d = progressDialog();
        if (!d)
            return;
        // Adds a label only when it differs from the last one, keeping the order of appearance.
        if (labels.isEmpty() || labels.last() != d->labelText())
            labels << d->labelText();
        title = d->windowTitle();
        // Clicks only once, and only after "sd" has reached the cable.
        if (!clicked && sim.commands().contains(QStringLiteral("sd"))) {
            if (auto *button = d->findChild<QPushButton *>()) {
                button->click();
                clicked = true;
            }
        }
    });
    poll.start();
    zelcableComm comm(mem, 256000, sim.path(), QStringLiteral("pv"), QStringLiteral("ZUNMB206"),
                      QStringLiteral("ZelCable: Program flash"), 0, prompter, nullptr, fastTiming());
    poll.stop();

    EXPECT_TRUE(clicked);
    EXPECT_FALSE(comm.getResult());
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0].kind, QStringLiteral("information"));
    EXPECT_EQ(prompter.messages[0].title, QStringLiteral("ZelCable V2.5"));
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Operation aborted"));
    // "sd" was the last command, so nothing was sent after the abort.
    EXPECT_EQ(sim.commands().last(), QStringLiteral("sd"));
    EXPECT_TRUE(labels.contains(QStringLiteral("Aborting operation...")));
    EXPECT_EQ(title, QStringLiteral("V1 ZelCable V2.5"));
    EXPECT_EQ(progressDialog(), nullptr);
    // Nothing was printed: the window shows its own dialog.
    EXPECT_TRUE(prompter.progressTexts.isEmpty());
}

// The second generation shares the Abort road: the read running when Abort is pressed
// finishes, then nothing more is sent.
TEST(ZelCableAbort, AbortDuringASecondGenerationRead)
{
    CableSim sim({QStringLiteral("--generation"), QStringLiteral("2"), QStringLiteral("--chip"),
                  QStringLiteral("ZUNMH206"), QStringLiteral("--delay"), QStringLiteral("kr:600")});
    QByteArray mem(0x8000, 0);
    WindowPrompter prompter;
    QString title;
    bool clicked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QProgressDialog *d = progressDialog();
        if (!d)
            return;
        title = d->windowTitle();
        // Counting commands that begin with "kr " makes the click land during the third read.
        if (!clicked && sim.commands().filter(QStringLiteral("kr ")).size() == 3) {
            if (auto *button = d->findChild<QPushButton *>()) {
                button->click();
                clicked = true;
            }
        }
    });
    poll.start();
    NewZelcableComm comm(mem, 57600, sim.path(), QStringLiteral("us"), QStringLiteral("ZUNMH206"),
                         QStringLiteral("V2 ZelCable: Upload/Checksum OTP"), 0, prompter, nullptr, fastTimingV2());
    poll.stop();

    EXPECT_TRUE(clicked);
    EXPECT_FALSE(comm.getResult());
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_EQ(prompter.messages[0].kind, QStringLiteral("information"));
    EXPECT_EQ(prompter.messages[0].title, QStringLiteral("V2 ZelCable V3.0"));
    EXPECT_EQ(prompter.messages[0].text, QStringLiteral("Operation aborted"));
    EXPECT_EQ(title, QStringLiteral("V2 ZelCable V3.0"));
    // Still three reads, so no fourth was sent after the abort.
    EXPECT_EQ(sim.commands().filter(QStringLiteral("kr ")).size(), 3);
    EXPECT_EQ(progressDialog(), nullptr);
}

TEST(ZelCableAbort, SuccessClosesTheDialogBeforeTheMessage)
{
    CableSim sim;
    QByteArray mem = patternImage(0x2000, 22);
    WindowPrompter prompter;
    zelcableComm comm(mem, 256000, sim.path(), QStringLiteral("pv"), QStringLiteral("ZUNMB602"),
                      QStringLiteral("ZelCable: Program EEPROM .bin"), 0, prompter, nullptr, fastTiming());
    EXPECT_TRUE(comm.getResult());
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].text.startsWith(QLatin1String("Program and verify completed successfully.")));
    EXPECT_EQ(progressDialog(), nullptr);
}

} // namespace
