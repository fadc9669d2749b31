// The window as a person uses it: real message boxes and progress windows, answered
// by a timer that plays the user.
#include "cablesimulator.h"
#include "windowtesthelpers.h"

#include <QApplication>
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
            }
        });
        timer.start(20);
    }

    QTimer timer;
    QStringList boxes;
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
