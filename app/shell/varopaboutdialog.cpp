/*
 * Shows the About box and builds the version text and the main window title from the version and
 * special-build macros.
 */
#include "varopaboutdialog.h"

#include "resources.h"

varopAboutDialog::varopAboutDialog(QWidget *parent) : QDialog(parent)
{
    initShellResources();
    ui.setupUi(this);
    ui.versionLabel->setText(tr("Version %1").arg(versionNumber()));
}

QString varopAboutDialog::versionNumber()
{
    // The special-build text follows the blank; this release has none.
    return QStringLiteral(VARO_VERSION) + QLatin1Char(' ') + QStringLiteral(VARO_SPECIAL_BUILD);
}

QString varopAboutDialog::mainWindowTitle()
{
    // The whole versionNumber text goes into the title, trailing blank included.
    return QStringLiteral("Halvern - VaroProgrammer %1").arg(versionNumber());
}
