/*
 * Wraps an Fs2Run in a dialog. The constructor passes every argument on to the run and connects
 * the run's title, label and progress signals straight to the window title, the label and the
 * progress bar. When the run finishes, showFinished replaces the buttons with a single OK button,
 * and in an unattended run it presses OK itself.
 */
#include "fs2progdialog.h"

#include "ui_fs2progdialog.h"

#include "prompter.h"

#include <QPushButton>
#include <QTimer>

FS2ProgDialog::FS2ProgDialog(QWidget *parent, Prompter &prompter, const QByteArray &image,
                             const QString &fs2Path, quint32 tckRate, FS2MEM kind,
                             const QString &operation, quint32 expectedChecksum, int sumWidth,
                             const Fs2Timing &timing)
    : QDialog(parent),
      ui(std::make_unique<Ui_FS2ProgDialog>()),
      m_prompter(prompter),
      m_run(prompter, image, fs2Path, tckRate, kind, operation, expectedChecksum, sumWidth, timing)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &FS2ProgDialog::onCancelButtonClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &FS2ProgDialog::onOkButtonClicked);
    // The bar starts with one step per 500 bytes of image, so 65536 bytes give a range of 0 to
    // 131; the run can replace this range later.
    ui->FS2progressBar->setRange(0, int(image.size() / 500));
    ui->FS2progressBar->setValue(0);
    connect(&m_run, &Fs2Run::titleChanged, this, &QWidget::setWindowTitle);
    connect(&m_run, &Fs2Run::labelChanged, ui->CurrentOperation, &QLabel::setText);
    connect(&m_run, &Fs2Run::progressRangeChanged, ui->FS2progressBar, &QProgressBar::setRange);
    connect(&m_run, &Fs2Run::progressChanged, ui->FS2progressBar, &QProgressBar::setValue);
    connect(&m_run, &Fs2Run::scriptProgress, this, &FS2ProgDialog::scriptProgress);
    connect(&m_run, &Fs2Run::consoleStarted, this, &FS2ProgDialog::consoleStarted);
    connect(&m_run, &Fs2Run::finished, this, &FS2ProgDialog::showFinished);
}

FS2ProgDialog::~FS2ProgDialog() = default;

QString FS2ProgDialog::labelText() const
{
    return ui->CurrentOperation->text();
}

void FS2ProgDialog::showFinished()
{
    ui->buttonBox->clear();
    ui->buttonBox->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ui->FS2progressBar->setRange(0, 1);
    ui->FS2progressBar->reset();
    // The call is queued rather than made here, so the dialog accepts from the event loop after
    // the handlers of the finished signal have returned.
    if (!m_prompter.interactive())
        QTimer::singleShot(0, this, &FS2ProgDialog::onOkButtonClicked);
}

void FS2ProgDialog::onOkButtonClicked()
{
    // A console that is still running is ended before the dialog closes.
    m_run.stopConsole();
    accept();
}

void FS2ProgDialog::reject()
{
    // Once the run has finished, Escape and the close button act as OK.
    if (m_run.isFinished())
        onOkButtonClicked();
    else
        m_run.cancel();
}
