#pragma once

#include "ui_optionsdialog.h"

#include <QDialog>

// Checksum and fill options. Each group offers one choice, so accepting always
// gives the 8-bit-value checksum and the 0xFF fill.
class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    void setChecksum8(bool type);
    void setFill0(bool type);
    bool isChecksum8() const;
    bool isFill0() const;

    Ui_OptionsDialog ui;
};
