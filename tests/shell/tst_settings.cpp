/*
 * Checks how the main window VaroProgrammer2 stores and restores its state. This covers QSettings
 * under the Halvern/VaroProgrammer names at start and close, .mcp project files read and written
 * by parseMcpFile and saveMcpFile, and the options and serial setup dialogs the window opens. The
 * Settings fixture clears the stored settings before and after every test, so each test begins as
 * a first start and leaves nothing behind. Slots that exec() a modal dialog are driven by
 * whenModal, which queues a callback that answers the dialog from inside its own event loop. A
 * RecordingPrompter, set with setPrompter, records messages and supplies answers to save prompts.
 */
#include "optionsdialog.h"
#include "recordingprompter.h"
#include "serialsetupdialog.h"
#include "windowtesthelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

void clearSettings()
{
    // The temporary QSettings object clears the store and is destroyed at once. Its organisation
    // and application names are the same ones the checks below read back.
    QSettings(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer")).clear();
}

// Runs body once the next modal dialog is up (for slots that exec() a dialog).
void whenModal(std::function<void(QDialog *)> body)
{
    // A zero-delay single shot runs only once control reaches an event loop. For these callers
    // that is the loop inside the dialog's exec(), so the active modal widget is the dialog just
    // opened.
    QTimer::singleShot(0, [body] {
        auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A failure here returns from this lambda, not from the test that queued it.
        ASSERT_NE(d, nullptr);
        body(d);
    });
}

void pressOk(QDialog *d)
{
    // Clicks the real Ok button, so the dialog's own accept path runs rather than a direct
    // accept() call.
    d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // EXPECT is used because the function returns a value. An unreadable file yields empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    // ASSERT is allowed here because the function returns void. A failed open returns from this
    // helper only, and the calling test goes on with a fatal failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class Settings : public ::testing::Test
{
protected:
    void SetUp() override { clearSettings(); }
    void TearDown() override { clearSettings(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Settings, FirstStartUsesTheDefaults)
{
    VaroProgrammer2 w;
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMB602");
    EXPECT_EQ(w.ui.operationComboBox->currentIndex(), 0);
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0x5FA0");
    EXPECT_TRUE(w.ui.infoCheckBox->isChecked());
    EXPECT_FALSE(w.ui.otpCheckBox->isChecked());
    EXPECT_FALSE(w.ui.CheckBox->isChecked());
    EXPECT_EQ(w.baudRate, 256000u);
    EXPECT_EQ(w.newBaudRate, 57600u);
    EXPECT_EQ(w.fs2TckRate, 0u);
    // With nothing stored, every remembered folder starts at the application's own directory.
    for (const QString *path : {&w.hexDir, &w.binDir, &w.fanBinDir, &w.mcpPath, &w.imageSavePath, &w.imageLoadPath})
        EXPECT_EQ(*path, folder);
    EXPECT_TRUE(w.fs2Path.isEmpty());
    EXPECT_TRUE(w.comPort.isEmpty());
}

TEST_F(Settings, CloseWritesEveryKeyAndTheNextStartRestoresIt)
{
    {
        VaroProgrammer2 w;
        selectProduct(w, "ZUNMB933");
        selectOperation(w, "FS2 JTAG: Program flash");
        w.ui.hexLineEdit->setText("/p/a.hex");
        w.ui.binLineEdit->setText("/p/m1.bin");
        w.ui.binLineEdit_2->setText("/p/m2.bin");
        w.ui.infoLineEdit->setText("0x4F00");
        w.ui.otpCheckBox->setChecked(true);
        w.ui.infoCheckBox->setChecked(false);
        w.ui.CheckBox->setChecked(true);
        // These two values are moved away from their defaults to show, further down, that closing
        // does not carry them to the next start.
        w.image.chksumType = 0;
        w.image.fillType = 1;
        w.fs2Path = "/opt/fs2/console";
        w.fs2TckRate = 3;
        w.comPort = "ttyUSB0";
        w.baudRate = 57600;
        w.newComPort = "ttyUSB1";
        w.newBaudRate = 256000;
        w.imageLoadPath = "/img/in.bin";
        w.imageSavePath = "/img/out.bin";
        w.mcpPath = "/proj/x.mcp";
        // close() writes the settings. The block then ends this window's life before a second
        // window reads them back.
        w.close();
    }
    QSettings s(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer"));
    EXPECT_EQ(s.value("version").toString(), "VaroProgrammer Settings V2.3");
    // With otpCheckBox checked and infoCheckBox unchecked, protectOTP reads 2 and enableInfo reads
    // 0, the values of Qt::Checked and Qt::Unchecked.
    EXPECT_EQ(s.value("protectOTP").toInt(), 2);
    EXPECT_EQ(s.value("enableInfo").toInt(), 0);
    // chksumType is written as 0, yet the next start below has 1, so the stored value is not
    // applied at start-up.
    EXPECT_EQ(s.value("chksumType").toUInt(), 0u);

    VaroProgrammer2 w;
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMB933");
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "FS2 JTAG: Program flash");
    EXPECT_EQ(w.ui.hexLineEdit->text(), "/p/a.hex");
    // Each remembered folder takes the full file path from its line edit.
    EXPECT_EQ(w.hexDir, "/p/a.hex");
    EXPECT_EQ(w.ui.binLineEdit->text(), "/p/m1.bin");
    EXPECT_EQ(w.binDir, "/p/m1.bin");
    EXPECT_EQ(w.ui.binLineEdit_2->text(), "/p/m2.bin");
    EXPECT_EQ(w.fanBinDir, "/p/m2.bin");
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0x4F00");
    EXPECT_TRUE(w.ui.otpCheckBox->isChecked());
    // The operation list is built once more at the end of start-up; the stored choice stays.
    EXPECT_FALSE(w.ui.infoCheckBox->isChecked());
    EXPECT_TRUE(w.ui.CheckBox->isChecked());
    EXPECT_EQ(w.image.chksumType, 1u); // the two options always start at their defaults
    EXPECT_EQ(w.image.fillType, 0u);
    EXPECT_EQ(w.fs2Path, "/opt/fs2/console");
    EXPECT_EQ(w.fs2TckRate, 3u);
    EXPECT_EQ(w.comPort, "ttyUSB0");
    EXPECT_EQ(w.baudRate, 57600u);
    EXPECT_EQ(w.newComPort, "ttyUSB1");
    EXPECT_EQ(w.newBaudRate, 256000u);
    EXPECT_EQ(w.imageLoadPath, "/img/in.bin");
    EXPECT_EQ(w.imageSavePath, "/img/out.bin");
    EXPECT_EQ(w.mcpPath, "/proj/x.mcp");
}

TEST_F(Settings, BadNumbersReadAsZeroAndVersion20IsTranslated)
{
    {
        QSettings s(QStringLiteral("Halvern"), QStringLiteral("VaroProgrammer"));
        s.setValue("version", "VaroProgrammer Settings V2.0");
        s.setValue("product", 1);
        s.setValue("operation", 0);
        // A non-numeric baud rate converts to 0 rather than falling back to the default of 256000.
        s.setValue("baudrate", "fast");
    }
    VaroProgrammer2 w;
    EXPECT_EQ(w.baudRate, 0u);
    // The V2.0 values, product 1 and operation 0, are translated to the current lists: ZUNMH652
    // and FS2 JTAG: Program OTP.
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMH652");
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "FS2 JTAG: Program OTP");
}

TEST_F(Settings, ProjectFileRoundTripRestoresEveryWidgetAndMember)
{
    const QString file = dir.filePath("p.mcp");
    RecordingPrompter p;
    {
        VaroProgrammer2 w;
        w.setPrompter(&p);
        selectProduct(w, "ZUNMB933");
        selectOperation(w, "ZelCable: Program OTP with Motor1");
        w.ui.hexLineEdit->setText("/h.hex");
        w.ui.binLineEdit->setText("/m1.bin");
        w.ui.binLineEdit_2->setText("/m2.bin");
        w.ui.infoLineEdit->setText("0x4FA1");
        w.ui.otpCheckBox->setChecked(true);
        w.ui.CheckBox->setChecked(true);
        w.fs2Path = "/fs2";
        w.fs2TckRate = 2;
        w.comPort = "ttyS3";
        w.baudRate = 57600;
        w.image.chksumType = 0;
        w.image.fillType = 1;
        w.newComPort = "ttyUSB9";
        // The prompter hands this path to the save prompt, so saveMcpFile writes the file without
        // a real file dialog.
        p.saveAnswers << file;
        w.saveMcpFile();
        EXPECT_EQ(w.mcpPath, file);
        w.setPrompter(nullptr);
    }
    // After the version line the file holds one value per line, ending with a newline.
    // newComPort's ttyUSB9 does not appear anywhere in it.
    EXPECT_EQ(readFile(file), QByteArray("VaroProgrammer Save File V2.3\n17\n4\n/h.hex\n/m1.bin\n0x4FA1\n2\n2\n/fs2\n2\n0\n"
                                         "ttyS3\n57600\n0\n0\n1\n/m2.bin\n2\n"));
    // A successful save shows no message.
    EXPECT_TRUE(p.messages.isEmpty());

    VaroProgrammer2 w;
    // These are set before parsing to show that a project leaves the second-generation cable's
    // settings untouched.
    w.newComPort = "ttyACM0";
    w.newBaudRate = 57600;
    ASSERT_TRUE(w.parseMcpFile(file));
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMB933");
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "ZelCable: Program OTP with Motor1");
    EXPECT_EQ(w.ui.hexLineEdit->text(), "/h.hex");
    EXPECT_EQ(w.ui.binLineEdit->text(), "/m1.bin");
    EXPECT_EQ(w.ui.binLineEdit_2->text(), "/m2.bin");
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0x4FA1");
    EXPECT_TRUE(w.ui.otpCheckBox->isChecked());
    // infoCheckBox was never changed and keeps its default checked state.
    EXPECT_TRUE(w.ui.infoCheckBox->isChecked());
    EXPECT_TRUE(w.ui.CheckBox->isChecked());
    EXPECT_EQ(w.fs2Path, "/fs2");
    EXPECT_EQ(w.fs2TckRate, 2u);
    EXPECT_EQ(w.comPort, "ttyS3");
    EXPECT_EQ(w.baudRate, 57600u);
    EXPECT_EQ(w.image.chksumType, 0u);
    EXPECT_EQ(w.image.fillType, 1u);
    // The second-generation cable is not part of a project.
    EXPECT_EQ(w.newComPort, "ttyACM0");
    EXPECT_EQ(w.newBaudRate, 57600u);
}

TEST_F(Settings, ProjectWithSixteenBitChecksumLastsUntilTheNextStart)
{
    const QString file = dir.filePath("c.mcp");
    // The file has 16 lines, where the project saved above has 18. It uses CR LF line ends and
    // leaves its path lines empty.
    writeFile(file, "VaroProgrammer Save File V2.3\r\n10\r\n8\r\n\r\n\r\n0x4FA0\r\n0\r\n2\r\n\r\n0\r\n0\r\n\r\n256000\r\n0\r\n0\r\n0\r\n");
    {
        VaroProgrammer2 w;
        ASSERT_TRUE(w.parseMcpFile(file));
        EXPECT_EQ(w.ui.operationComboBox->currentText(), "FS2 JTAG: Calculate flash checksum");
        // chksumType 0 from the file shows in the action label as a sum of 16-bit values.
        EXPECT_EQ(w.image.chksumType, 0u);
        EXPECT_TRUE(w.ui.actionLabel->text().contains("(sum of 16-bit values)"));
        EXPECT_TRUE(w.ui.hexLineEdit->text().isEmpty()); // CR LF line ends read cleanly
        EXPECT_FALSE(w.ui.CheckBox->isChecked());        // missing lines read as empty
        w.close();
    }
    VaroProgrammer2 next;
    // After a close and a new start, chksumType is back at 1, the 8-bit sum. A project's checksum
    // choice lasts only while the window that loaded it is open.
    EXPECT_EQ(next.image.chksumType, 1u);
    EXPECT_TRUE(next.ui.actionLabel->text().contains("(sum of 8-bit values)"));
}

TEST_F(Settings, ProjectVersion20IsTranslated)
{
    const QString file = dir.filePath("old.mcp");
    // Only three lines: the version, product 1 and operation 0.
    writeFile(file, "VaroProgrammer Save File V2.0\n1\n0\n");
    VaroProgrammer2 w;
    ASSERT_TRUE(w.parseMcpFile(file));
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMH652");
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "FS2 JTAG: Program OTP");
}

TEST_F(Settings, ProjectsThatCannotBeReadOrWritten)
{
    VaroProgrammer2 w;
    RecordingPrompter p;
    w.setPrompter(&p);
    selectProduct(w, "ZUNMB206");
    w.ui.hexLineEdit->setText("/keep.hex");
    // A failed read returns false, shows no message and leaves the chosen product and hex path as
    // they were.
    EXPECT_FALSE(w.parseMcpFile(dir.filePath("missing.mcp")));
    EXPECT_FALSE(w.parseMcpFile(dir.path())); // exists, cannot be read as a file
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMB206");
    EXPECT_EQ(w.ui.hexLineEdit->text(), "/keep.hex");
    EXPECT_TRUE(p.messages.isEmpty());

    // A path inside folders that do not exist makes the write fail.
    const QString bad = dir.filePath("no/such/folder/p.mcp");
    p.saveAnswers << bad;
    w.saveMcpFile();
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_EQ(p.messages[0].kind, "critical");
    EXPECT_EQ(p.messages[0].title, "File error");
    // The message names the full path that was given to the save prompt.
    EXPECT_EQ(p.messages[0].text, "The file " + bad + " could not be written.");

    w.saveMcpFile(); // cancelled: nothing happens
    EXPECT_EQ(p.messages.size(), 1);
    w.setPrompter(nullptr);
}

TEST_F(Settings, OptionsDialogAcceptGivesEightBitSumAndFFFill)
{
    VaroProgrammer2 w;
    selectProduct(w, "ZUNMB206");
    selectOperation(w, "FS2 JTAG: Calculate flash checksum");
    // The options dialog opens with the 8-bit and FF radios selected even though the window holds
    // 0 and 1. Accepting it therefore resets both values.
    w.image.chksumType = 0;
    w.image.fillType = 1;
    // Rejecting the dialog leaves chksumType and fillType unchanged.
    whenModal([](QDialog *d) { d->reject(); });
    w.setOptions();
    EXPECT_EQ(w.image.chksumType, 0u);
    whenModal([](QDialog *d) {
        auto *o = qobject_cast<OptionsDialog *>(d);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->windowTitle(), "VaroProgrammer2 Options");
        EXPECT_TRUE(o->ui.check8Radio->isChecked());
        EXPECT_TRUE(o->ui.fillFFRadio->isChecked());
        pressOk(d);
    });
    w.setOptions();
    // Accepting gives chksumType 1 for the 8-bit sum and fillType 0 for FF fill, and the action
    // label is updated at once.
    EXPECT_EQ(w.image.chksumType, 1u);
    EXPECT_EQ(w.image.fillType, 0u);
    EXPECT_TRUE(w.ui.actionLabel->text().contains("(sum of 8-bit values)"));
}

TEST_F(Settings, SerialDialogListsAndSelects)
{
    RecordingPrompter p;
    // The list is passed in place of the system's own ports.
    SerialSetupDialog d(nullptr, p, {"COM2", "COM10", "ttyS0", "COM1"});
    ASSERT_TRUE(d.GetInitStatus());
    QStringList listed;
    for (int i = 0; i < d.ui.ComComboBox->count(); ++i)
        listed << d.ui.ComComboBox->itemText(i);
    // The ports are sorted as plain text, so COM10 comes before COM2.
    EXPECT_EQ(listed, QStringList({"COM1", "COM10", "COM2", "ttyS0"}));
    EXPECT_TRUE(d.ui.ComComboBox->isEditable());

    d.SetComPort("COM7"); // no longer present: listed first and kept
    d.SetBaudRate(115200);
    // The absent port is inserted at index 0, which raises the count from 4 to 5.
    EXPECT_EQ(d.ui.ComComboBox->currentIndex(), 0);
    EXPECT_EQ(d.ui.ComComboBox->itemText(0), "COM7");
    EXPECT_EQ(d.ui.ComComboBox->count(), 5);
    // 115200 is not in the baud list, so no entry is selected and GetBaudRate returns 0 after OK.
    EXPECT_EQ(d.ui.BaudComboBox->currentIndex(), -1);
    d.onOkButtonClicked();
    QString port = "x";
    // GetComPort writes into the string it is given, replacing the x.
    d.GetComPort(port);
    EXPECT_EQ(port, "COM7");
    EXPECT_EQ(d.GetBaudRate(), 0);

    d.SetComPort("COM10");
    d.SetBaudRate(57600);
    EXPECT_EQ(d.ui.BaudComboBox->currentText(), "57600 bps (ZelCable V2 default)");
    // The port box is editable, so OK returns a typed path even when it is not in the list.
    d.ui.ComComboBox->setEditText("/dev/serial/by-id/usb-cable");
    d.onOkButtonClicked();
    d.GetComPort(port);
    EXPECT_EQ(port, "/dev/serial/by-id/usb-cable");
    EXPECT_EQ(d.GetBaudRate(), 57600);
    EXPECT_TRUE(p.messages.isEmpty());
}

TEST_F(Settings, SerialDialogOffersStableNamesAfterDeviceNames)
{
    QTemporaryDir byId;
    const QString link = byId.path() + QStringLiteral("/usb-Null_Adapter-if00");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    // The environment variable points systemPorts at the temporary folder of links. It is unset
    // right after, so it does not reach later tests.
    qputenv("VARO_SERIAL_BY_ID_DIR", byId.path().toLocal8Bit());
    const QStringList system = SerialSetupDialog::systemPorts();
    qunsetenv("VARO_SERIAL_BY_ID_DIR");
    // The device the link leads to is offered by its name, the link itself last.
    EXPECT_TRUE(system.contains(QStringLiteral("null")));
    EXPECT_EQ(system.last(), link);

    RecordingPrompter p;
    SerialSetupDialog d(nullptr, p, {link, "ttyUSB1", "/dev/serial/by-id/usb-B", "null"});
    QStringList listed;
    for (int i = 0; i < d.ui.ComComboBox->count(); ++i)
        listed << d.ui.ComComboBox->itemText(i);
    // Short names come before paths. The link that leads to a device comes last, at index 3, with
    // the device path as its tool tip.
    EXPECT_EQ(listed, QStringList({"null", "ttyUSB1", "/dev/serial/by-id/usb-B", link}));
    EXPECT_EQ(d.ui.ComComboBox->itemData(3, Qt::ToolTipRole).toString(), QStringLiteral("/dev/null"));
    d.SetComPort(link);
    // Selecting the link by its path finds that last entry, and OK returns the link path, not the
    // device it leads to.
    EXPECT_EQ(d.ui.ComComboBox->currentIndex(), 3);
    d.onOkButtonClicked();
    QString port;
    d.GetComPort(port);
    EXPECT_EQ(port, link);
}

TEST_F(Settings, SerialMenusCopyBackOnlyTheirOwnCable)
{
    VaroProgrammer2 w;
    RecordingPrompter p;
    w.setPrompter(&p);
    // portLister replaces the system port list for the window's serial menus.
    w.portLister = [] { return QStringList({"ttyUSB0", "ttyUSB1"}); };
    w.comPort = "ttyUSB0";
    w.baudRate = 256000;
    w.newComPort = "ttyUSB1";
    w.newBaudRate = 57600;
    whenModal([](QDialog *d) {
        auto *s = qobject_cast<SerialSetupDialog *>(d);
        ASSERT_NE(s, nullptr);
        // setNewSerial opens the dialog on the second-generation cable's current port and baud
        // rate.
        EXPECT_EQ(s->ui.ComComboBox->currentText(), "ttyUSB1");
        EXPECT_EQ(s->ui.BaudComboBox->currentData().toInt(), 57600);
        s->ui.ComComboBox->setCurrentIndex(0);
        pressOk(d);
    });
    w.setNewSerial();
    // Only the new cable's port changes. comPort and baudRate keep their values, even though both
    // cables now name ttyUSB0.
    EXPECT_EQ(w.newComPort, "ttyUSB0");
    EXPECT_EQ(w.newBaudRate, 57600u);
    EXPECT_EQ(w.comPort, "ttyUSB0");
    EXPECT_EQ(w.baudRate, 256000u);

    // A rejected dialog leaves comPort as it was.
    whenModal([](QDialog *d) { d->reject(); });
    w.setSerial();
    EXPECT_EQ(w.comPort, "ttyUSB0");

    w.portLister = [] { return QStringList(); };
    w.setSerial(); // no ports: the information box, no dialog, nothing changes
    ASSERT_EQ(p.messages.size(), 1);
    EXPECT_EQ(p.messages[0].kind, "information");
    EXPECT_EQ(p.messages[0].title, "Varo Programmer");
    // Only the start of the message text is checked.
    EXPECT_TRUE(p.messages[0].text.startsWith("No serial ports are configured on this computer. "));
    EXPECT_EQ(w.comPort, "ttyUSB0");
    w.setPrompter(nullptr);
}
