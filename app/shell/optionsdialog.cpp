/*
 * Builds the checksum and fill dialog. The setters ignore their argument and check the single
 * choice of their group, and the getters return fixed matching values.
 */
#include "optionsdialog.h"

OptionsDialog::OptionsDialog(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
}

void OptionsDialog::setChecksum8(bool)
{
    ui.check8Radio->setChecked(true);
}

void OptionsDialog::setFill0(bool)
{
    ui.fillFFRadio->setChecked(true);
}

bool OptionsDialog::isChecksum8() const
{
    return true;
}

bool OptionsDialog::isFill0() const
{
    return false;
}
