/*
 * Wraps the designer form for picking a TCK rate: the caller seeds a list index, accept stores the
 * chosen index, and GetFs2TckInt maps an index to kHz.
 */
#include "jtagtckdialog.h"

#include "fs2operation.h"

#include "ui_jtagtckdialog.h"

JtagTckDialog::JtagTckDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui_JtagTckDialog>())
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &JtagTckDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &JtagTckDialog::reject);
}

JtagTckDialog::~JtagTckDialog() = default;

void JtagTckDialog::SetTckRate(int index)
{
    m_index = index;
    // An index outside the list clears the selection, but m_index still keeps the value given.
    ui->Fs2TckComboBox->setCurrentIndex(index >= 0 && index < ui->Fs2TckComboBox->count() ? index : -1);
}

quint32 JtagTckDialog::GetFs2TckInt(int index)
{
    return fs2TckKHz(index);
}

void JtagTckDialog::accept()
{
    m_index = ui->Fs2TckComboBox->currentIndex();
    QDialog::accept();
}
