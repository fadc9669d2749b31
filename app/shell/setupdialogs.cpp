// The window's set-up menu slots: each dialog is filled from the window, run
// modally, and copied back only when accepted.
#include "varoprogrammer2.h"

#include "optionsdialog.h"
#include "serialsetupdialog.h"
#include "varopaboutdialog.h"

void VaroProgrammer2::aboutD()
{
    varopAboutDialog dialog(this);
    dialog.exec();
}

void VaroProgrammer2::setOptions()
{
    OptionsDialog dialog(this);
    dialog.setChecksum8(image.chksumType != 0);
    dialog.setFill0(image.fillType != 0);
    if (dialog.exec() != QDialog::Accepted)
        return;
    image.chksumType = dialog.isChecksum8() ? 1 : 0;
    image.fillType = dialog.isFill0() ? 1 : 0;
    refreshOperation();
}

namespace {

// Runs the serial dialog for one cable generation's port and speed.
bool runSerialDialog(QWidget *parent, Prompter &prompter, const QStringList &ports, QString &port, quint32 &baud)
{
    SerialSetupDialog dialog(parent, prompter, ports);
    if (!dialog.GetInitStatus())
        return true; // the action list is refreshed all the same
    dialog.SetComPort(port);
    dialog.SetBaudRate(int(baud));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.GetComPort(port);
    baud = quint32(dialog.GetBaudRate());
    return true;
}

} // namespace

void VaroProgrammer2::setSerial()
{
    if (runSerialDialog(this, *m_prompter, portLister(), comPort, baudRate))
        refreshOperation();
}

void VaroProgrammer2::setNewSerial()
{
    if (runSerialDialog(this, *m_prompter, portLister(), newComPort, newBaudRate))
        refreshOperation();
}
