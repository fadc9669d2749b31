/*
 * Lets the user choose the console program. SetFS2path fills the line edit, the file chooser can
 * replace it, and accept copies the line edit back into m_path, so a path typed by hand counts as
 * well.
 */
#include "fs2propdialog.h"

#include "ui_fs2propdialog.h"

#include "prompter.h"

#include <QFileInfo>

FS2PropDialog::FS2PropDialog(QWidget *parent, Prompter &prompter)
    : QDialog(parent), ui(std::make_unique<Ui_FS2PropDialog>()), m_prompter(prompter)
{
    ui->setupUi(this);
    connect(ui->fs2Button, &QPushButton::pressed, this, &FS2PropDialog::doFS2OpenDialog);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &FS2PropDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &FS2PropDialog::reject);
}

FS2PropDialog::~FS2PropDialog() = default;

QString FS2PropDialog::programFilter()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Application (*.exe)");
#else
    return QStringLiteral("Application (*)");
#endif
}

void FS2PropDialog::SetFS2path(const QString &path)
{
    m_path = path;
    ui->fs2LineEdit->setText(path);
}

void FS2PropDialog::doFS2OpenDialog()
{
    const QString name = m_prompter.openFileName(QStringLiteral("Select File"), m_path, programFilter());
    // An empty name leaves the current path unchanged.
    if (name.isEmpty())
        return;
#ifndef Q_OS_WIN
    // The filter cannot tell programs from other files here, so check the choice.
    if (!QFileInfo(name).isExecutable()) {
        m_prompter.critical(QStringLiteral("Select File"),
                            QStringLiteral("%1 is not an executable program.").arg(name));
        return;
    }
#endif
    m_path = name;
    ui->fs2LineEdit->setText(name);
}

void FS2PropDialog::accept()
{
    // The value is taken from the line edit, not from m_path, so a path edited by hand replaces
    // the one last chosen.
    m_path = ui->fs2LineEdit->text();
    QDialog::accept();
}
