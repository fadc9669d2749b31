// The window as a person uses it: real message boxes and progress windows, answered
// by a timer that plays the user.
#include "cablesimulator.h"
#include "windowtesthelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Presses OK on every message box that comes up and remembers its text; notes whether a
// progress window was seen. Pictures of both go to the build folder for a look by eye.
class User : public QObject
{
public:
    User()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *progress = qobject_cast<QProgressDialog *>(w)) {
                if (!sawProgress)
                    progress->grab().save(QString(VARO_BINARY_DIR) + "/interactive-progress.png");
                sawProgress = true;
            } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
                box->grab().save(QString(VARO_BINARY_DIR) + "/interactive-message.png");
                boxes << box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
                // A run dialog that has finished offers OK; until then only Cancel.
                auto *buttons = dialog->findChild<QDialogButtonBox *>();
                for (QAbstractButton *b : buttons ? buttons->buttons() : QList<QAbstractButton *>()) {
                    if (buttons->buttonRole(b) != QDialogButtonBox::AcceptRole)
                        continue;
                    dialog->grab().save(QString(VARO_BINARY_DIR) + "/interactive-run.png");
                    QStringList labels;
                    for (QLabel *l : dialog->findChildren<QLabel *>())
                        labels << l->text();
                    finals << labels.join('\n');
                    b->click();
                    break;
                }
            }
        });
        timer.start(20);
    }

    QTimer timer;
    QStringList boxes;
    QStringList finals; // texts of run dialogs when they finished
    bool sawProgress = false;
};

} // namespace

TEST(Interactive, ProgramAndVerifyThroughTheCableWithRealDialogs)
{
    QSettings(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer")).clear();
    QTemporaryDir dir;
    CableSimulator cable(dir.path(), {"--fresh"});
    VaroProgrammer2 w;
    w.comPort = cable.link;
    selectProduct(w, "ZUNMB206");
    selectOperation(w, "ZelCable: Program flash");
    w.ui.hexLineEdit->setText(QString(VARO_SOURCE_DIR) + "/examples/program.hex");
    w.ui.binLineEdit->setText(QString(VARO_SOURCE_DIR) + "/examples/motor1.bin");
    w.show();

    User user;
    EXPECT_TRUE(w.doButton2());
    EXPECT_TRUE(user.sawProgress);
    ASSERT_EQ(user.boxes.size(), 1);
    EXPECT_TRUE(user.boxes[0].contains("Program and verify completed successfully.")) << user.boxes[0].toStdString();

    // A build failure shows its message box and nothing reaches the cable.
    w.ui.binLineEdit->setText(dir.filePath("missing.bin"));
    user.sawProgress = false;
    EXPECT_FALSE(w.doButton2());
    EXPECT_FALSE(user.sawProgress);
    ASSERT_EQ(user.boxes.size(), 2);
    EXPECT_EQ(user.boxes[1], "The selected Varo file could not be found, please check to make sure you have selected a valid path.");
}

TEST(Interactive, ProgramThroughTheFs2ConsoleWithItsRunDialog)
{
    QSettings(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer")).clear();
    QTemporaryDir dir;
    qputenv("FS2_CONSOLE_STATE", dir.filePath("chip.state").toLocal8Bit());
    VaroProgrammer2 w;
    w.fs2Path = QString(VARO_BINARY_DIR) + "/tools/fs2-console/fs2-console";
    selectProduct(w, "ZUNMB206");
    selectOperation(w, "FS2 JTAG: Program flash");
    w.ui.hexLineEdit->setText(QString(VARO_SOURCE_DIR) + "/examples/program.hex");
    w.ui.binLineEdit->setText(QString(VARO_SOURCE_DIR) + "/examples/motor1.bin");
    w.show();

    User user;
    EXPECT_TRUE(w.doButton2());
    ASSERT_EQ(user.finals.size(), 1);
    EXPECT_TRUE(user.finals[0].contains("Checksum (sum of 8-bit values): 0x")) << user.finals[0].toStdString();
    EXPECT_TRUE(user.boxes.isEmpty());

    w.fs2Path.clear();
    EXPECT_FALSE(w.doButton2());
    ASSERT_EQ(user.boxes.size(), 1);
    EXPECT_EQ(user.boxes[0], "Please select FS2 Setup from the Tools menu to specify the FS2 Console application.");
    qunsetenv("FS2_CONSOLE_STATE");
}
