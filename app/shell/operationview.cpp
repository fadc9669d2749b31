// How the chosen operation reshapes the window: action list, inputs and buttons.
#include "varoprogrammer2.h"

#include "actionlist.h"

#include <initializer_list>

namespace {

// Case-sensitive substring test on the item and product names; every layout choice below rests on
// it.
bool has(const QString &text, const char *fragment)
{
    return text.contains(QLatin1String(fragment));
}

using Widgets = std::initializer_list<QWidget *>;

// "shown": visible and enabled.
void shown(Widgets widgets)
{
    // Both visible and enabled, so a widget greyed by an earlier layout becomes usable again.
    for (QWidget *w : widgets) {
        w->setVisible(true);
        w->setEnabled(true);
    }
}

// Hidden and disabled together, so the widget can take neither focus nor input while out of sight.
void hiddenDisabled(Widgets widgets)
{
    for (QWidget *w : widgets) {
        w->setVisible(false);
        w->setEnabled(false);
    }
}

// Visible but greyed: the row is seen but cannot be edited.
void visibleDisabled(Widgets widgets)
{
    for (QWidget *w : widgets) {
        w->setVisible(true);
        w->setEnabled(false);
    }
}

// Touches only the enabled state and leaves visibility as the earlier call set it.
void enabled(Widgets widgets, bool on)
{
    for (QWidget *w : widgets)
        w->setEnabled(on);
}

} // namespace

void VaroProgrammer2::setOperation(int)
{
    // A separator entry cannot stay chosen, so the selection moves to the entry just below it.
    if (has(operationText(), "----"))
        ui.operationComboBox->setCurrentIndex(ui.operationComboBox->currentIndex() + 1);

    // Read after the skip, so the text names the real item rather than the separator.
    const QString op = operationText();
    const QString product = productText();

    ActionListContext context;
    context.product = product;
    context.operation = op;
    context.comPort = comPort;
    context.newComPort = newComPort;
    context.infoStructure = ui.infoCheckBox->isChecked();
    context.protect = ui.otpCheckBox->isChecked();
    context.chksumType = image.chksumType;
    // Starts as Keep, so the checkbox wording changes only when actionListText reports Otp or
    // Flash.
    ProtectLabel label = ProtectLabel::Keep;
    ui.actionLabel->setText(actionListText(context, &label));
    if (label == ProtectLabel::Otp) {
        ui.otpCheckBox->setText(tr("Protect OTP"));
        ui.otpCheckBox->setStatusTip(tr("OTP memory protection to prevent an outside source from reading memory (debuggers won't work)"));
    } else if (label == ProtectLabel::Flash) {
        ui.otpCheckBox->setText(tr("Protect Flash"));
        ui.otpCheckBox->setStatusTip(tr("Flash memory protection to prevent an outside source from reading memory (debuggers won't work)"));
    }

    // "hecksum" matches both "Checksum" and "checksum", because the test is case-sensitive and
    // skips the first letter.
    const bool checksum = has(op, "hecksum");
    // Checksum items grey out the whole options group.
    ui.optionsGroupBox->setEnabled(!checksum);
    // Checksum and offline items keep their inputs as they were.
    if (!checksum && !has(op, "offline"))
        setInputs(product, op);
    // Buttons are refreshed for every item, including checksum and offline ones whose inputs were
    // left alone.
    setButtons(op);
}

void VaroProgrammer2::setInputs(const QString &product, const QString &op)
{
    Ui_VaroProgrammer2Class &u = ui;
    const bool dualMotor = has(product, "ZUNMB9");

    // Dual-motor OTP programming: the hex, bin, protect and info rows stay visible but greyed, and
    // the fan bin row is shown. The Motor1 bin row is re-enabled only for names containing "with
    // Motor1". For example, "without Motor1" does not contain "with Motor1", so that row stays
    // greyed.
    if (dualMotor && has(op, "Program OTP")) {
        u.hexButton->setText(tr("Select Hex File"));
        u.label_2->setText(tr("8051 Hex File"));
        visibleDisabled({u.otpCheckBox, u.infoCheckBox, u.infoLineEdit, u.hexLineEdit, u.hexButton,
                         u.binLineEdit, u.binButton});
        shown({u.label_2, u.label_3, u.label_4, u.binLineEdit_2, u.binButton_2});
        // Info structure is forced on even though its checkbox is disabled, so fillSession reads
        // it as checked.
        u.infoCheckBox->setChecked(true);
        u.CheckBox->setVisible(false);
        enabled({u.binLineEdit, u.binButton}, has(op, "with Motor1"));
        return;
    }

    // H477 layout. Protect and info are hidden and also unchecked, because fillSession reads
    // isChecked regardless of visibility.
    if (has(product, "ZUNMH477")) {
        hiddenDisabled({u.otpCheckBox, u.infoCheckBox, u.infoLineEdit, u.label_4});
        u.otpCheckBox->setChecked(false);
        u.infoCheckBox->setChecked(false);
        shown({u.label_3, u.binLineEdit, u.binButton});
        hiddenDisabled({u.binLineEdit_2, u.binButton_2});
        // Firmware-plus-parameters items reuse the hex row for the parameters text file and keep
        // the firmware bin row shown.
        if (has(op, "Generate OTP") || has(op, "Program Firmware & Parameters OTP")) {
            u.hexButton->setText(tr("Select Parameters txt File"));
            u.label_2->setText(tr("H477 Parameters File"));
            shown({u.hexLineEdit, u.label_2, u.hexButton});
        } else if (has(op, "Generate Parameters OTP") || has(op, "Program Parameters OTP")) {
            u.hexButton->setText(tr("Select Parameters txt File"));
            u.label_2->setText(tr("H477 Parameters File"));
            shown({u.hexLineEdit, u.label_2, u.hexButton});
            hiddenDisabled({u.label_3, u.label_4, u.binLineEdit, u.binButton, u.binLineEdit_2, u.binButton_2});
        } else {
            // Other H477 items need no hex or parameters file, so that row disappears.
            hiddenDisabled({u.hexLineEdit, u.label_2, u.hexButton});
        }
        return;
    }

    // Default layout. The hex row labels are restored because the H477 branch may have renamed
    // them.
    u.hexButton->setText(tr("Select Hex File"));
    u.label_2->setText(tr("8051 Hex File"));
    shown({u.otpCheckBox, u.infoCheckBox, u.infoLineEdit, u.hexLineEdit, u.label_2, u.label_3, u.label_4,
           u.hexButton, u.binLineEdit, u.binButton});

    // OTP or lowercase "flash" items. For products other than the dual-motor part, the Motor2 rows
    // keep whatever state the previous layout left.
    if (has(op, "OTP") || has(op, "flash")) {
        if (!dualMotor)
            return;
        // Motor2 rows of the dual-motor part.
        shown({u.CheckBox});
        // Only visibility is set here; each branch below decides whether the fan row is enabled.
        u.binButton_2->setVisible(true);
        u.binLineEdit_2->setVisible(true);
        // Programming without either motor image hides the bin rows, the Motor2 checkbox and the
        // info rows.
        if (has(op, "without Motor1 & Motor2")) {
            hiddenDisabled({u.binLineEdit, u.binButton, u.CheckBox, u.infoCheckBox, u.infoLineEdit, u.label_3,
                            u.label_4, u.binButton_2, u.binLineEdit_2});
        } else if (has(op, "Generate flash + OTP")) {
            // The Motor2 checkbox is enabled but hidden, and the fan row is enabled whatever the
            // checkbox says.
            u.CheckBox->setEnabled(true);
            u.CheckBox->setVisible(false);
            enabled({u.binButton_2, u.binLineEdit_2}, true);
        } else {
            // Otherwise the fan bin row follows the Motor2 checkbox as it stands now.
            enabled({u.binButton_2, u.binLineEdit_2}, u.CheckBox->isChecked());
        }
        return;
    }

    // Remaining items, neither OTP nor flash: protection does not apply, so it is hidden. The fan
    // row is made visible, but its enabled state changes only for the dual-motor part.
    hiddenDisabled({u.otpCheckBox});
    u.binButton_2->setVisible(true);
    u.binLineEdit_2->setVisible(true);
    if (dualMotor) {
        u.CheckBox->setVisible(true);
        enabled({u.binButton_2, u.binLineEdit_2}, u.CheckBox->isChecked());
    }
}

void VaroProgrammer2::setButtons(const QString &op)
{
    Ui_VaroProgrammer2Class &u = ui;
    // Visibility is reset first; each branch then hides what it does not use. Enabled state is not
    // reset here.
    for (QPushButton *b : {u.loadButton, u.programButton, u.pgmverButton, u.executeButton})
        b->setVisible(true);

    // SRAM is tested first, so an SRAM item whose name also says "Program" still gets the single
    // Download SRAM button.
    if (has(op, "SRAM")) {
        u.loadButton->setVisible(false);
        u.programButton->setVisible(false);
        u.pgmverButton->setVisible(false);
        u.executeButton->setText(tr("Download SRAM"));
        u.executeButton->setStatusTip(tr("Program and verify SRAM using the selected file images"));
        return;
    }

    // ZelCable items are tested before the generic "Program" branch, which would otherwise claim
    // many of them.
    if (has(op, "ZelCable")) {
        u.loadButton->setVisible(false);
        u.programButton->setVisible(false);
        shown({u.pgmverButton, u.executeButton});
        // Parameter programming through the cable offers no separate Verify button.
        if (has(op, "Program Parameters OTP") || has(op, "Program Firmware & Parameters OTP"))
            u.executeButton->setVisible(false);

        struct Labels {
            const char *pgmver, *execute, *pgmverTip, *executeTip;
        };
        Labels l;
        // Order decides the wording. For example, "Program EEPROM" is caught here before the OTP
        // test; a name with "Program" and "OTP" gets OTP wording, any other "Program" gets flash
        // wording; the same OTP-then-flash order applies to Upload; anything else stores to or
        // reads from the cable's EEPROM.
        if (has(op, "Program EEPROM")) {
            l = {"Program + Verify", "Verify", "Program and verify EEPROM using the selected file images",
                 "Verify that the EEPROM matches the selected file images"};
        } else if (has(op, "Program") && has(op, "OTP")) {
            l = {"Program + Verify", "Verify", "Program and verify OTP memory using the selected file images",
                 "Verify that the OTP memory matches the selected file images"};
        } else if (has(op, "Program")) {
            l = {"Program + Verify", "Verify", "Program and verify flash memory using the selected file images",
                 "Verify that the flash memory matches the selected file images"};
        } else if (has(op, "Upload") && has(op, "OTP")) {
            l = {"Upload and Save", "Checksum", "Load binary image from OTP memory",
                 "Get 16bits Checksum value using 8bits data from OTP memory"};
        } else if (has(op, "Upload")) {
            l = {"Upload and Save", "Checksum", "Load binary image from flash memory",
                 "Get 16bits Checksum value using 8bits data from flash memory"};
        } else {
            l = {"Store Data", "Read Stored Data", "Store data to ZelCable EEPROM using the selected file images",
                 "Read stored data in ZelCable EEPROM"};
        }
        // Texts go through tr when set, so the chosen set is what gets translated.
        u.pgmverButton->setText(tr(l.pgmver));
        u.executeButton->setText(tr(l.execute));
        u.pgmverButton->setStatusTip(tr(l.pgmverTip));
        u.executeButton->setStatusTip(tr(l.executeTip));
        return;
    }

    // Non-cable programming: Program, Program + Verify and Verify are shown; the OTP test only
    // changes the status tips.
    if (has(op, "Program")) {
        u.loadButton->setVisible(false);
        u.programButton->setText(tr("Program"));
        shown({u.programButton});
        u.pgmverButton->setText(tr("Program + Verify"));
        u.executeButton->setText(tr("Verify"));
        u.executeButton->setEnabled(true);
        const bool otp = has(op, "OTP");
        u.programButton->setStatusTip(otp ? tr("Program OTP memory using the selected file images")
                                          : tr("Program flash memory using the selected file images"));
        u.pgmverButton->setStatusTip(otp ? tr("Program and verify OTP memory using the selected file images")
                                         : tr("Program and verify flash memory using the selected file images"));
        u.executeButton->setStatusTip(otp ? tr("Verify that the OTP memory matches the selected file images")
                                          : tr("Verify that the flash memory matches the selected file images"));
        return;
    }

    // Every other item uses one Execute button, re-enabled in case an earlier layout greyed it.
    u.loadButton->setVisible(false);
    u.programButton->setVisible(false);
    u.pgmverButton->setVisible(false);
    u.executeButton->setText(tr("Execute"));
    u.executeButton->setStatusTip(tr("Execute selected operation"));
    u.executeButton->setEnabled(true);
}
