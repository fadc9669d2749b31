#pragma once

#include "varoprogrammer2.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void selectProduct(VaroProgrammer2 &w, const QString &product)
{
    const int i = w.ui.productComboBox->findText(product);
    ASSERT_GE(i, 0) << product.toStdString();
    w.ui.productComboBox->setCurrentIndex(i);
}

inline void selectOperation(VaroProgrammer2 &w, const QString &operation)
{
    const int i = w.ui.operationComboBox->findText(operation);
    ASSERT_GE(i, 0) << operation.toStdString();
    w.ui.operationComboBox->setCurrentIndex(i);
}

// 'S' shown (visible, enabled), 'D' visible but disabled, 'h' hidden but enabled,
// 'H' hidden and disabled. The widget's own flags, whatever its parents say.
inline char widgetState(const QWidget *w)
{
    const bool disabled = w->testAttribute(Qt::WA_ForceDisabled);
    if (w->isHidden())
        return disabled ? 'H' : 'h';
    return disabled ? 'D' : 'S';
}
