// The window's side of execute: the session runs it on what the widgets show.
#include "varoprogrammer2.h"

#include "fs2propdialog.h"
#include "jtagtckdialog.h"

VaroSession &VaroProgrammer2::session()
{
    fillSession();
    return m_session;
}

// The session takes every choice from the widgets, as they are now.
void VaroProgrammer2::fillSession()
{
    m_session.productIndex = ui.productComboBox->currentIndex();
    m_session.operationIndex = ui.operationComboBox->currentIndex();
    m_session.hexPath = ui.hexLineEdit->text();
    m_session.binPath = ui.binLineEdit->text();
    m_session.fanBinPath = ui.binLineEdit_2->text();
    m_session.infoAddressText = ui.infoLineEdit->text();
    m_session.protect = ui.otpCheckBox->isChecked();
    m_session.infoStructure = ui.infoCheckBox->isChecked();
    m_session.motor2 = ui.CheckBox->isChecked();
}

// The widgets show the session's choices. The product goes first so that the operation
// list of the product is in place; each widget's own reactions run as the user's would.
void VaroProgrammer2::showSession()
{
    const VaroSession &s = m_session;
    const QString hex = s.hexPath, bin = s.binPath, fanBin = s.fanBinPath, info = s.infoAddressText;
    const bool protect = s.protect, infoStructure = s.infoStructure, motor2 = s.motor2;
    const int operation = s.operationIndex;
    ui.productComboBox->setCurrentIndex(s.productIndex);
    ui.operationComboBox->setCurrentIndex(operation);
    ui.hexLineEdit->setText(hex);
    ui.binLineEdit->setText(bin);
    ui.infoLineEdit->setText(info);
    ui.otpCheckBox->setChecked(protect);
    ui.infoCheckBox->setChecked(infoStructure);
    ui.binLineEdit_2->setText(fanBin);
    ui.CheckBox->setChecked(motor2);
}

bool VaroProgrammer2::execute(QString button)
{
    fillSession();
    return m_session.execute(button);
}

bool VaroProgrammer2::generateOutputMem(const QString &button)
{
    fillSession();
    return m_session.generateOutputMem(button);
}

// ---- FS2 set-up ----

void VaroProgrammer2::setFS2path()
{
    FS2PropDialog dialog(this, *m_prompter);
    dialog.SetFS2path(fs2Path);
    if (dialog.exec() == QDialog::Accepted)
        dialog.GetFS2path(fs2Path);
}

void VaroProgrammer2::setTckProg()
{
    JtagTckDialog dialog(this);
    dialog.SetTckRate(int(fs2TckRate));
    if (dialog.exec() == QDialog::Accepted) {
        int index = 0;
        dialog.GetTckRate(index);
        fs2TckRate = quint32(index);
    }
}
