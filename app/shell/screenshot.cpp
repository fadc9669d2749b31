// Saves a picture of the main window for a product and operation, or of one of its
// set-up dialogs, for the docs:
//   varo-screenshot OUT.png [PRODUCT] [OPERATION]
//   varo-screenshot OUT.png --dialog options|serial|about|fs2|tck
#include "fs2propdialog.h"
#include "jtagtckdialog.h"
#include "optionsdialog.h"
#include "recordingprompter.h"
#include "serialsetupdialog.h"
#include "varopaboutdialog.h"
#include "varoprogrammer2.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    // The output path is the only required argument; without it the program exits with status 2,
    // before any QApplication exists.
    if (argc < 2) {
        std::fprintf(stderr, "usage: varo-screenshot OUT.png [PRODUCT] [OPERATION]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    // "--dialog" counts only as the second argument with a name after it. For example, "OUT.png
    // --dialog" alone takes the window path with "--dialog" as the product name.
    if (argc > 3 && QByteArray(argv[2]) == "--dialog") {
        RecordingPrompter prompter;
        const QByteArray name = argv[3];
        std::unique_ptr<QDialog> dialog;
        // The serial dialog gets a fixed port list, so the picture is the same on every machine.
        if (name == "options")
            dialog = std::make_unique<OptionsDialog>();
        else if (name == "serial")
            dialog = std::make_unique<SerialSetupDialog>(nullptr, prompter, QStringList({"ttyS0", "ttyUSB0"}));
        else if (name == "about")
            dialog = std::make_unique<varopAboutDialog>();
        else if (name == "fs2")
            dialog = std::make_unique<FS2PropDialog>(nullptr, prompter);
        else if (name == "tck")
            dialog = std::make_unique<JtagTckDialog>();
        if (!dialog) {
            std::fprintf(stderr, "unknown dialog %s\n", argv[3]);
            return 2;
        }
        dialog->show();
        // Processing events lets the dialog lay out and paint before the grab.
        app.processEvents();
        // A failed save exits with 1 and prints nothing, unlike the window path.
        return dialog->grab().save(out) ? 0 : 1;
    }
    VaroProgrammer2 window;
    window.setWindowTitle(varopAboutDialog::mainWindowTitle());
    window.setWindowIcon(QIcon(QStringLiteral(":/VaroProgrammer2/Resources/VaroProgrammer.png")));
    window.setFont(QFont(QApplication::font().family(), 10));
    // findText gives -1 for an unknown name, which leaves the combo box with no selection instead
    // of failing.
    if (argc > 2)
        window.ui.productComboBox->setCurrentIndex(window.ui.productComboBox->findText(QString::fromLocal8Bit(argv[2])));
    // The operation is set after the product, so it is looked up in that product's operation list.
    if (argc > 3)
        window.ui.operationComboBox->setCurrentIndex(window.ui.operationComboBox->findText(QString::fromLocal8Bit(argv[3])));
    // A fixed size keeps every window picture the same dimensions.
    window.resize(600, 460);
    window.show();
    app.processEvents();
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
