/*
 * Tests the main programmer window by building a fresh window, driving its product and operation
 * combo boxes through the helpers, and checking the widgets, labels, action text and stored
 * settings that follow. inputStates and buttonsShown turn the state of the input widgets and the
 * four action buttons into short strings, so each table row needs only one expectation for each.
 * Most tests build a new window for each case, so earlier selections never carry over. The
 * file-dialog test routes the dialogs through a RecordingPrompter and detaches it again before the
 * window is destroyed.
 */
#include "recordingprompter.h"
#include "varopaboutdialog.h"
#include "windowtesthelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The input widgets in a fixed order, for compact expectations.
QString inputStates(VaroProgrammer2 &w)
{
    Ui_VaroProgrammer2Class &u = w.ui;
    // The order here must match the column list in Case::inputs; reordering the array shifts every
    // character of every expected string.
    const QWidget *widgets[] = {u.otpCheckBox, u.infoCheckBox, u.infoLineEdit, u.hexLineEdit, u.hexButton,
                                u.binLineEdit, u.binButton, u.CheckBox, u.binLineEdit_2, u.binButton_2,
                                u.label_2, u.label_3, u.label_4};
    QString s;
    for (const QWidget *x : widgets)
        s += QLatin1Char(widgetState(x));
    return s;
}

// Visible buttons: L(oad) P(rogram) V (program + verify) E(xecute), '-' when hidden.
QString buttonsShown(VaroProgrammer2 &w)
{
    Ui_VaroProgrammer2Class &u = w.ui;
    QString s;
    // isHidden reads the button's own flag, so the result is the same whether or not the window
    // has ever been shown; these tests never show it.
    s += u.loadButton->isHidden() ? '-' : 'L';
    s += u.programButton->isHidden() ? '-' : 'P';
    s += u.pgmverButton->isHidden() ? '-' : 'V';
    s += u.executeButton->isHidden() ? '-' : 'E';
    return s;
}

} // namespace

TEST(Window, ConstructionGivesTheFirstStartState)
{
    VaroProgrammer2 w;
    // Construction alone must leave a selected product with its operation list, address text and
    // check boxes already filled in, so no selection is needed before these checks.
    EXPECT_EQ(w.ui.productComboBox->count(), 19);
    EXPECT_EQ(w.ui.productComboBox->currentText(), "ZUNMB602");
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "Generate EEPROM .bin Image");
    // The item data is an internal key kept apart from the displayed text, so the text can change
    // without changing the key.
    EXPECT_EQ(w.ui.operationComboBox->itemData(0).toString(), "EEPROMIMAGE");
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0x5FA0");
    EXPECT_TRUE(w.ui.infoCheckBox->isChecked());
    EXPECT_FALSE(w.ui.otpCheckBox->isChecked());
    EXPECT_FALSE(w.ui.CheckBox->isChecked());
    EXPECT_EQ(w.lastProduct, "ZUNMB602");
    // The image geometry, baud rates, and checksum and fill types are checked right after
    // construction, before any user action.
    EXPECT_EQ(w.image.memSize, 0x10000u);
    EXPECT_EQ(w.image.pgmMaxSize, 0xC000u);
    EXPECT_EQ(w.baudRate, 256000u);
    EXPECT_EQ(w.newBaudRate, 57600u);
    EXPECT_EQ(w.image.chksumType, 1u);
    EXPECT_EQ(w.image.fillType, 0u);
    EXPECT_EQ(w.ui.operationComboBox->minimumContentsLength(), 40);
    // The release version followed by the (empty) special-build text.
    EXPECT_EQ(varopAboutDialog::versionNumber(), VARO_PROJECT_VERSION " ");
    EXPECT_EQ(varopAboutDialog::mainWindowTitle(), "Halvern - VaroProgrammer " VARO_PROJECT_VERSION " ");
    // The action counts pin the menu layout. Adding or removing a menu or tools entry changes
    // them.
    EXPECT_EQ(w.menuBar()->actions().size(), 3);
    EXPECT_EQ(w.toolsMenu->actions().size(), 5);
    EXPECT_EQ(w.serialAction->text(), "&ZelCable V1 Serial Port Setup");
    EXPECT_EQ(w.ui.executeButton->statusTip(), "Execute selected operation");
    // The icon and logo come from the library's resources.
    EXPECT_FALSE(QPixmap(":/VaroProgrammer2/Resources/VaroProgrammer.png").isNull());
    varopAboutDialog about;
    EXPECT_EQ(about.ui.versionLabel->text(), "Version " VARO_PROJECT_VERSION " ");
    // Building the about dialog must load the logo pixmap as well as the version text.
    EXPECT_FALSE(about.ui.logoLabel->pixmap().isNull());
}

// A product switch keeps the operation list and its selection when the family stays the same. It
// rebuilds the list and selects item 0 when the family changes, even if the new list would read
// the same.
TEST(Window, FamilySwitchRule)
{
    VaroProgrammer2 w;
    selectOperation(w, "Generate EEPROM C File Array Image");
    selectProduct(w, "ZUNMB628"); // same family: list and selection stay
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "Generate EEPROM C File Array Image");
    // Even when the operation stays the same, the address text follows the new product.
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0xBFA0");

    selectProduct(w, "ZUNMH602");
    selectOperation(w, "FS2 JTAG: Program OTP");
    selectProduct(w, "ZUNMH206"); // same list, other family: rebuilt, first item
    EXPECT_EQ(w.ui.operationComboBox->currentIndex(), 0);
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "V2 ZelCable: Program OTP");
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0x4FA0");
    // The image memory size follows the product switch as well.
    EXPECT_EQ(w.image.memSize, 0x8000u);

    // A typed address is set first, to show that the next switch leaves the text alone.
    w.ui.infoLineEdit->setText("0x1234");
    // For a product without an address field, the text stays but the field is hidden and the info
    // box is unticked.
    selectProduct(w, "ZUNMH477"); // keeps the address text, hides the box
    EXPECT_EQ(w.ui.infoLineEdit->text(), "0x1234");
    EXPECT_TRUE(w.ui.infoLineEdit->isHidden());
    EXPECT_FALSE(w.ui.infoCheckBox->isChecked());
}

TEST(Window, SeparatorsMoveToTheNextItem)
{
    VaroProgrammer2 w;
    selectProduct(w, "ZUNMB933");
    // Selecting a separator index by code must land on the next selectable item rather than on the
    // separator.
    w.ui.operationComboBox->setCurrentIndex(3); // "(Need Socket Board)"
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "ZelCable: Program OTP with Motor1");
    selectProduct(w, "ZUNMB206");
    // The same rule holds on another product's list, where the separator sits at index 2.
    w.ui.operationComboBox->setCurrentIndex(2);
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "ZelCable: Program flash");
}

// Table-driven check of which inputs and buttons each operation shows and enables, and what the
// buttons say.
TEST(Window, InputsAndButtonsPerOperation)
{
    // Any nullptr text field skips that expectation, so a row checks only the labels that differ
    // from what earlier rows already proved.
    struct Case {
        const char *product;
        const char *operation; // nullptr: the first item the product switch selects
        // The Motor2 box is ticked after the product switch and before any operation choice. In
        // the one row that sets it, no operation is chosen, so the expectations describe the first
        // item with the box ticked.
        bool motor2;
        const char *inputs; // otp info infoEdit hexEdit hexBtn binEdit binBtn Include bin2Edit bin2Btn label_2 label_3 label_4
        const char *buttons;
        const char *pgmverText, *executeText;
        const char *pgmverTip, *executeTip;
        const char *hexButtonText;
        bool options; // the checksum and fill options apply
    };
    // Each row runs on its own new window, so rows do not depend on each other's order.
    const Case cases[] = {
        {"ZUNMB206", "ZelCable: Program flash", false, "SSSSSSShHHSSS", "--VE", "Program + Verify", "Verify",
         "Program and verify flash memory using the selected file images",
         "Verify that the flash memory matches the selected file images", "Select Hex File", true},
        {"ZUNMB602", nullptr, false, "HSSSSSShHHSSS", "---E", nullptr, "Execute", nullptr,
         "Execute selected operation", "Select Hex File", true},
        {"ZUNMB933", "ZelCable: Program OTP with Motor1", false, "DDDDDSShSSSSS", "--VE", "Program + Verify",
         "Verify", "Program and verify OTP memory using the selected file images",
         "Verify that the OTP memory matches the selected file images", "Select Hex File", true},
        {"ZUNMB933", "ZelCable: Program OTP without Motor1", false, "DDDDDDDhSSSSS", "--VE", nullptr, nullptr,
         nullptr, nullptr, nullptr, true},
        {"ZUNMB933", "ZelCable: Program flash without Motor1 & Motor2", false, "SHHSSHHHHHSHH", "--VE", nullptr,
         nullptr, nullptr, nullptr, nullptr, true},
        {"ZUNMB933", nullptr, true, "SSSSSSSSSSSSS", "--VE", nullptr, nullptr, nullptr, nullptr, nullptr, true},
        {"ZUNMB933", nullptr, false, "SSSSSSSSDDSSS", "--VE", nullptr, nullptr, nullptr, nullptr, nullptr, true},
        {"ZUNMB933", "Generate flash + OTP .bin Image Motor1 in OTP", false, "SSSSSSShSSSSS", "---E", nullptr,
         "Execute", nullptr, "Execute selected operation", nullptr, true},
        {"ZUNMH477", nullptr, false, "HHHHHSShHHHSH", "---E", nullptr, "Download SRAM", nullptr,
         "Program and verify SRAM using the selected file images", nullptr, true},
        {"ZUNMH477", "ZelCable: Program Parameters OTP", false, "HHHSSHHhHHSHH", "--V-", "Program + Verify",
         nullptr, "Program and verify OTP memory using the selected file images", nullptr,
         "Select Parameters txt File", true},
        {"ZUNMH477", "V2 ZelCable: Program Firmware & Parameters OTP", false, "HHHSSSShHHSSH", "--V-", nullptr,
         nullptr, nullptr, nullptr, "Select Parameters txt File", true},
        {"ZUNMH477", "Generate OTP ROM .bin Image", false, "HHHSSSShHHSSH", "---E", nullptr, "Execute", nullptr,
         nullptr, "Select Parameters txt File", true},
        {"ZUNMH477", "ZelCable: Program Firmware OTP", false, "HHHHHSShHHHSH", "--VE", nullptr, "Verify", nullptr,
         nullptr, nullptr, true},
        {"ZUNMH602", "FS2 JTAG: Program OTP", false, "SSSSSSShHHSSS", "-PVE", "Program + Verify", "Verify",
         "Program and verify OTP memory using the selected file images",
         "Verify that the OTP memory matches the selected file images", nullptr, true},
        {"ZUNMB206", "FS2 JTAG: Program flash", false, "SSSSSSShHHSSS", "-PVE", nullptr, nullptr,
         "Program and verify flash memory using the selected file images", nullptr, nullptr, true},
        {"ZUNMH602", "ZelCable: Upload/Checksum OTP", false, "SSSSSSShHHSSS", "--VE", "Upload and Save", "Checksum",
         "Load binary image from OTP memory", "Get 16bits Checksum value using 8bits data from OTP memory", nullptr,
         false},
        {"ZUNMB206", "V2 ZelCable: Upload/Checksum flash", false, "SSSSSSShHHSSS", "--VE", "Upload and Save",
         "Checksum", "Load binary image from flash memory",
         "Get 16bits Checksum value using 8bits data from flash memory", nullptr, false},
        {"ZUNMB206", "ZelCable: Set up for offline use", false, "SSSSSSShHHSSS", "--VE", "Store Data",
         "Read Stored Data", "Store data to ZelCable EEPROM using the selected file images",
         "Read stored data in ZelCable EEPROM", nullptr, true},
        {"ZUNMB602", "ZelCable: Program EEPROM .bin", false, "HSSSSSShDDSSS", "--VE", "Program + Verify", "Verify",
         "Program and verify EEPROM using the selected file images",
         "Verify that the EEPROM matches the selected file images", nullptr, true},
    };
    for (const Case &c : cases) {
        // The trace names the row's product and operation, or "(first item)", so a failure
        // identifies the row.
        SCOPED_TRACE(std::string(c.product) + " / " + (c.operation ? c.operation : "(first item)"));
        VaroProgrammer2 w;
        selectProduct(w, c.product);
        if (c.motor2)
            w.ui.CheckBox->setChecked(true);
        if (c.operation)
            selectOperation(w, c.operation);
        // Comparing as std::string keeps the gtest failure message readable, showing both strings
        // side by side.
        EXPECT_EQ(inputStates(w).toStdString(), c.inputs);
        EXPECT_EQ(buttonsShown(w).toStdString(), c.buttons);
        if (c.pgmverText) {
            EXPECT_EQ(w.ui.pgmverButton->text(), c.pgmverText);
        }
        if (c.executeText) {
            EXPECT_EQ(w.ui.executeButton->text(), c.executeText);
        }
        if (c.pgmverTip) {
            EXPECT_EQ(w.ui.pgmverButton->statusTip(), c.pgmverTip);
        }
        if (c.executeTip) {
            EXPECT_EQ(w.ui.executeButton->statusTip(), c.executeTip);
        }
        if (c.hexButtonText) {
            EXPECT_EQ(w.ui.hexButton->text(), c.hexButtonText);
        }
        // The options group is disabled only for the upload and checksum rows, where the checksum
        // and fill settings play no part.
        EXPECT_EQ(w.ui.optionsGroupBox->isEnabled(), c.options);
    }
}

// The action label lists the steps the chosen operation will take. It must follow the check boxes
// and the chosen serial port as soon as they change.
TEST(Window, CheckBoxesAndPortsReachTheActionList)
{
    VaroProgrammer2 w;
    // The ports are set before the product switch, so the label built on that switch already
    // contains them.
    w.comPort = "ttyUSB0";
    w.newComPort = "ttyUSB1";
    selectProduct(w, "ZUNMH602");
    EXPECT_EQ(w.ui.operationComboBox->currentText(), "V2 ZelCable: Program OTP");
    EXPECT_TRUE(w.ui.actionLabel->text().contains("Create Varo Info structure\n"));
    EXPECT_TRUE(w.ui.actionLabel->text().contains("(ttyUSB1)"));
    EXPECT_FALSE(w.ui.actionLabel->text().contains("Enable Memory Protection"));
    // Toggling a check box rebuilds the label at once, without reselecting the operation.
    w.ui.otpCheckBox->setChecked(true);
    EXPECT_TRUE(w.ui.actionLabel->text().contains("Enable Memory Protection\n"));
    w.ui.infoCheckBox->setChecked(false);
    EXPECT_FALSE(w.ui.actionLabel->text().contains("Create Varo Info structure"));
    selectOperation(w, "ZelCable: Program OTP");
    EXPECT_TRUE(w.ui.actionLabel->text().contains("(ttyUSB0)"));
    EXPECT_EQ(w.ui.otpCheckBox->text(), "Protect OTP");

    // The protect box's text and status tip follow the product's memory type.
    selectProduct(w, "ZUNMB206");
    EXPECT_EQ(w.ui.otpCheckBox->text(), "Protect Flash");
    EXPECT_EQ(w.ui.otpCheckBox->statusTip(),
              "Flash memory protection to prevent an outside source from reading memory (debuggers won't work)");
}

// reset() keeps the chosen product but returns it to its first operation and default inputs.
TEST(Window, ResetRestoresProductDefaults)
{
    struct Case {
        const char *product, *operation, *firstOperation, *info;
        bool infoChecked;
    };
    const Case cases[] = {
        {"ZUNMB602", "ZelCable: Program EEPROM .bin", "Generate EEPROM .bin Image", "0x5FA0", true},
        {"ZUNMB933", "FS2 JTAG: Program flash", "ZelCable: Program flash", "0x4FA0", true},
        {"ZUNMH477", "ZelCable: Program SRAM", "V2 ZelCable: Program SRAM", "0xDEAD", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product);
        VaroProgrammer2 w;
        selectProduct(w, c.product);
        selectOperation(w, c.operation);
        // The dirty state is set after the product switch, so only reset can undo it.
        w.ui.infoLineEdit->setText("0xDEAD");
        w.ui.otpCheckBox->setChecked(true);
        // The info box is inverted from its default, so the test fails unless reset restores it.
        w.ui.infoCheckBox->setChecked(!c.infoChecked);
        w.reset();
        EXPECT_EQ(w.ui.productComboBox->currentText(), c.product);
        EXPECT_EQ(w.ui.operationComboBox->currentText(), c.firstOperation);
        // In the third row, the address field is hidden and reset leaves the typed "0xDEAD" in it,
        // while the other products get their default address back.
        EXPECT_EQ(w.ui.infoLineEdit->text(), c.info);
        EXPECT_FALSE(w.ui.otpCheckBox->isChecked());
        EXPECT_EQ(w.ui.infoCheckBox->isChecked(), c.infoChecked);
    }
}

// Maps product and operation indices from older saved settings onto the current lists, moving past
// separators.
TEST(Window, TranslatesVersion20Indices)
{
    struct Case {
        int product, operation;
        const char *newProduct, *newOperation;
    };
    const Case cases[] = {
        {1, 0, "ZUNMH652", "FS2 JTAG: Program OTP"},          // index 6 is a separator: moves on
        {1, 2, "ZUNMH652", "V2 ZelCable: Program OTP"},
        {0, 7, "ZUNMB602", "Generate EEPROM C File Array Image"}, // 7 - 5 = 2
        {5, 4, "ZUNMB206", "V2 ZelCable: Program flash"},
        {6, 0, "ZUNMH252", "FS2 JTAG: Program OTP"},
    };
    for (const Case &c : cases) {
        // Product and operation are packed into one trace number: row {1, 2} prints 102.
        SCOPED_TRACE(c.product * 100 + c.operation);
        VaroProgrammer2 w;
        w.translateProdOp(c.product, c.operation);
        EXPECT_EQ(w.ui.productComboBox->currentText(), c.newProduct);
        EXPECT_EQ(w.ui.operationComboBox->currentText(), c.newOperation);
    }
    // Indices from a damaged file select nothing instead of overflowing.
    VaroProgrammer2 w;
    // These extreme values test that the index mapping cannot overflow. An out-of-range product
    // leaves no product selected (index -1).
    w.translateProdOp(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    EXPECT_EQ(w.ui.productComboBox->currentIndex(), -1);
    // The same holds when the product index is the most negative int, even with a valid operation.
    w.translateProdOp(std::numeric_limits<int>::min(), 7);
    EXPECT_EQ(w.ui.productComboBox->currentIndex(), -1);
}

TEST(Window, FileButtonsUseTheirDialogs)
{
    VaroProgrammer2 w;
    RecordingPrompter p;
    // The prompter records each file dialog and pops one queued answer per call. With no answer
    // left, the call counts as a cancel.
    w.setPrompter(&p);
    w.hexDir = "/start";
    // binDir holds a file path. The expectations show it is passed unchanged as the dialog's start
    // location.
    w.binDir = "/motor1/m.bin";
    w.fanBinDir = "/motor2";
    p.openAnswers << "/data/prog.hex";
    w.selectHexFile();
    EXPECT_EQ(w.ui.hexLineEdit->text(), "/data/prog.hex");
    // hexDir stores the whole chosen path, which becomes the start of the next hex dialog.
    EXPECT_EQ(w.hexDir, "/data/prog.hex");
    w.selectHexFile(); // cancelled: nothing changes
    EXPECT_EQ(w.ui.hexLineEdit->text(), "/data/prog.hex");
    // After this product switch, the hex button opens a parameters dialog with a txt filter and
    // still starts from hexDir.
    selectProduct(w, "ZUNMH477");
    w.selectHexFile();
    w.selectBinFile();
    w.selectFanBinFile();
    // Each record is title, start location and filter, joined by '|', in call order. The cancelled
    // call is still recorded.
    EXPECT_EQ(p.dialogs, QStringList({"Open 8051 Hex File|/start|Hex File (*.hex*)",
                                      "Open 8051 Hex File|/data/prog.hex|Hex File (*.hex*)",
                                      "Open Parameters File|/data/prog.hex|txt File (*.txt*)",
                                      "Open Varo Bin File|/motor1/m.bin|Bin File (*.bin)",
                                      "Open Fan Varo Bin File|/motor2|Bin File (*.bin)"}));
    // p was declared after w, so it is destroyed first. Clearing the pointer here keeps the window
    // from holding a pointer to a dead prompter.
    w.setPrompter(nullptr);
}
