#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// The image state the builder reads and writes: the pieces read from the input
// files, the finished output image and the product geometry they are laid out in.
struct ImageState {
    QByteArray mem8051; // 8051 program from the Intel HEX file
    QByteArray varoMem; // Motor1 engine program
    QByteArray fanMem;  // Motor2 engine program
    QByteArray paraMem; // motor parameters block
    QByteArray infoMem; // Varo Info Structure bytes
    QByteArray outMem;  // finished image handed to a back end or a file

    quint16 varoLoadAddr = 0;
    quint32 hexOffset = 0;
    quint32 codeLimit = 0;
    quint32 memSize = 0;
    quint32 varoMaxSize = 0;
    quint32 fanMaxSize = 0;
    quint32 pgmMaxSize = 0;
    quint32 infoAddr = 0;
    quint32 infoSize = 0;
    int errorCode = 0;

    quint32 chksumType = 1; // non-zero: sum of 8-bit values; 0: sum of 16-bit values
    quint32 fillType = 0;   // non-zero: unused memory is 0x00; 0: 0xFF

    quint32 imageChecksum = 0; // checksum of outMem computed when the image is laid out

    // True once this run's engine step placed the info structure at the typed address;
    // only then does the 8051 reader keep records off it.
    bool infoPlaced = false;
    // Set by the ZUNMB9 OTP modes, which always carry the info structure: the window
    // checks infoCheckBox when it sees it after a build.
    bool infoBoxChecked = false;
    // outMem holds an uploaded or loaded image rather than a built one.
    bool imageLoaded = false;
};

// The user's choices a build reads (a snapshot of the window's inputs).
struct BuildChoices {
    QString product;
    QString operation;
    QString hexPath;      // 8051 HEX file, or the parameters file on the small part
    QString binPath;      // Motor1 engine .bin
    QString fanBinPath;   // Motor2 engine .bin
    QString infoAddressText;
    bool infoStructure = true; // "Enable Varo Info Structure"
    bool protect = false;      // "Protect OTP" / "Protect Flash"
    bool motor2 = false;       // "Include" Motor2
};

// A message a failing build step shows.
struct BuildMessage {
    QString title;
    QString text;
    bool operator==(const BuildMessage &o) const { return title == o.title && text == o.text; }
};
using BuildMessages = QList<BuildMessage>;

// The byte unused memory gets.
inline quint8 fillByte(const ImageState &s) { return s.fillType ? 0x00 : 0xFF; }
