// Saves a picture of the main window for a product and operation, for the docs:
//   varo-screenshot OUT.png [PRODUCT] [OPERATION]
#include "varopaboutdialog.h"
#include "varoprogrammer2.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: varo-screenshot OUT.png [PRODUCT] [OPERATION]\n");
        return 2;
    }
    QApplication app(argc, argv);
    VaroProgrammer2 window;
    window.setWindowTitle(QStringLiteral("Halvern - VaroProgrammer %1").arg(varopAboutDialog::versionNumber()));
    window.setWindowIcon(QIcon(QStringLiteral(":/VaroProgrammer2/Resources/VaroProgrammer.png")));
    window.setFont(QFont(QApplication::font().family(), 10));
    if (argc > 2)
        window.ui.productComboBox->setCurrentIndex(window.ui.productComboBox->findText(QString::fromLocal8Bit(argv[2])));
    if (argc > 3)
        window.ui.operationComboBox->setCurrentIndex(window.ui.operationComboBox->findText(QString::fromLocal8Bit(argv[3])));
    window.resize(600, 460);
    window.show();
    app.processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
