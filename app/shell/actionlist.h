#pragma once

#include <QString>

// The "Action List" text: what the program will do, step by step, for the chosen
// product, operation and options.
struct ActionListContext {
    QString product;
    QString operation;
    QString comPort;    // first-generation cable
    QString newComPort; // second-generation cable
    bool infoStructure = true; // infoCheckBox
    bool protect = false;      // otpCheckBox
    quint32 chksumType = 1;
};

// Which text the protection check box shows for the operation.
enum class ProtectLabel { Keep, Otp, Flash };

QString actionListText(const ActionListContext &context, ProtectLabel *label = nullptr);
