#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct ImageState;

// The chip models the program knows, the operations each family offers and the
// memory geometry each model sets. Everything downstream decides by testing the
// display texts, so these texts are behaviour.
namespace catalogue {

struct OperationItem {
    const char *text;
    const char *code; // "n" marks a separator
};

// Product names in list order.
QStringList productNames();

// The operation list of the family the product text belongs to (first family test
// that matches; products of no family get the EEPROM parts' list).
QList<OperationItem> operationsFor(const QString &product);

// True when both product texts contain the same family fragment, so switching
// between them keeps the operation list.
bool sameFamily(const QString &product, const QString &otherProduct);

// Where the product and operation indices of a version 2.0 project point in today's
// lists (64-bit, so absurd indices cannot overflow). No operation: the selection the
// product change makes stays.
struct Selection {
    qint64 product;
    std::optional<qint64> operation;
};
Selection translatedSelection(int oldProductIndex, int oldOperationIndex);

struct Geometry {
    std::optional<quint32> hexOffset, codeLimit, memSize, varoMaxSize, fanMaxSize, pgmMaxSize;
    std::optional<QString> infoAddressText;
};

// The geometry a product sets; members left empty keep the caller's values.
Geometry geometryFor(const QString &product);
// Sets the image sizes the geometry names; returns its info structure address text, if any.
std::optional<QString> applyGeometry(const QString &product, ImageState &image);

} // namespace catalogue
