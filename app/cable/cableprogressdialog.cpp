/*
 * Supplies the progress window that interactive cable operations show: installCableProgressDialog
 * registers a maker with CableOperation, and each operation that opens progress gets its own modal
 * QProgressDialog wrapped as a CableProgressWindow.
 */
#include "cableprogressdialog.h"

#include "cableoperation.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {

class CableProgressDialog : public CableProgressWindow
{
public:
    CableProgressDialog(const QString &labelText, const QString &windowTitle, std::function<void()> onAbort)
        : m_dialog(labelText, QStringLiteral("Abort"), 0, 100)
    {
        m_dialog.setWindowTitle(windowTitle);
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setFixedWidth(300);
        // With no auto-reset and no minimum duration the dialog appears at once and stays up until
        // it is cancelled.
        m_dialog.setAutoReset(false);
        m_dialog.setMinimumDuration(0);
        // Abort asks the operation to stop after its running command; the dialog stays
        // until the operation closes it.
        QObject::disconnect(&m_dialog, &QProgressDialog::canceled, nullptr, nullptr);
        // The abort callback takes the place of the dialog's own cancel handling, which the
        // disconnect removed.
        QObject::connect(&m_dialog, &QProgressDialog::canceled, &m_dialog, std::move(onAbort));
        QCoreApplication::processEvents();
        m_dialog.setValue(0);
        // A range of 0 to 0 turns the bar into a busy indicator; nothing here sets a value
        // afterwards.
        m_dialog.setRange(0, 0);
    }

    void setWindowTitle(const QString &title) override { m_dialog.setWindowTitle(title); }
    void setLabelText(const QString &text) override { m_dialog.setLabelText(text); }
    void cancel() override { m_dialog.cancel(); }
    bool wasCanceled() const override { return m_dialog.wasCanceled(); }

private:
    QProgressDialog m_dialog;
};

} // namespace

void installCableProgressDialog()
{
    CableOperation::setProgressWindowMaker(
        [](const QString &labelText, const QString &windowTitle, std::function<void()> onAbort) {
            return std::unique_ptr<CableProgressWindow>(
                std::make_unique<CableProgressDialog>(labelText, windowTitle, std::move(onAbort)));
        });
}
