#pragma once

#include "ui_varopaboutdialog.h"

#include <QDialog>
#include <QString>

// The About box; its version text also forms the main window title.
class varopAboutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit varopAboutDialog(QWidget *parent = nullptr);

    // Release version and special-build text, e.g. "3.0.1.7 ".
    static QString versionNumber();
    // "Halvern - VaroProgrammer " and the version number.
    static QString mainWindowTitle();

    Ui_varopAboutDialog ui;
};
