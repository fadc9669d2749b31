#include "jtagtckdialog.h"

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
    ui->Fs2TckComboBox->setCurrentIndex(index >= 0 && index < ui->Fs2TckComboBox->count() ? index : -1);
}

quint32 JtagTckDialog::GetFs2TckInt(int index)
{
    static const quint32 kHz[] = {0, 1000, 500, 300};
    return index >= 0 && index < int(sizeof kHz / sizeof kHz[0]) ? kHz[index] : 0;
}

void JtagTckDialog::accept()
{
    m_index = ui->Fs2TckComboBox->currentIndex();
    QDialog::accept();
}
