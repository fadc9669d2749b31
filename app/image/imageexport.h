#pragma once

#include "imagestate.h"

class QIODevice;

namespace VaroImage {

// The three export formats of an image.
QByteArray exportRaw(const QByteArray &outMem);
QByteArray exportTcl(const QByteArray &outMem);     // FS2 Tcl script that programs the cable EEPROM
QByteArray exportCArray(const QByteArray &outMem);  // C source array

// The export the operation asks for: Tcl for "TCL", C array for "C File Array", else raw.
QByteArray exportFor(const QString &operationText, const QByteArray &outMem);

// Writes exportFor(operationText, outMem) to path, replacing the file. False when the file
// cannot be opened or not all of it could be written; the window then shows
// "File error" / "The file %1 could not be written.".
bool writeExport(const QString &operationText, const QByteArray &outMem, const QString &path);
// Writes data to path through a temporary file renamed over it at the end, so the file
// is either the whole new content or untouched.
bool writeFileWhole(const QString &path, const QByteArray &data);

// Replaces outMem by the whole contents of an opened device. False on a read error.
bool readBinFile(QIODevice &file, QByteArray &outMem);

// The "l" action: loads the image file at path into state.outMem and checks its size
// against memSize. Sets state.imageLoaded; false with the message to show on failure.
bool loadImageFile(const QString &path, ImageState &state, BuildMessages &messages);

} // namespace VaroImage
