#pragma once

#include <QByteArray>
#include <QString>

// What a cable and the chip in its socket remember between runs: the target's flash,
// OTP and SRAM, and the image the cable keeps in its F300 EEPROM for offline use.
// The cable's own SRAM is working storage and starts empty on every run.
struct CableState
{
    static constexpr int kMemSize = 0x10000;

    QByteArray flash = QByteArray(kMemSize, char(0xFF));
    QByteArray otp = QByteArray(kMemSize, char(0xFF));
    QByteArray ram = QByteArray(kMemSize, char(0x00));
    QString eepromType;          // product type code stored with the image
    QByteArray eepromData;       // the stored image; its size is the data number

    bool load(const QString &path, QString *error);
    bool save(const QString &path, QString *error) const;

    // OTP of the small part: 128-byte parameter blocks below 0x3F80, filled from
    // the top down. Marks `count` of them as used.
    void useParameterBlocks(int count);
    // Programs a word in the program area so an empty-OTP check fails.
    void markOtpProgrammed();
    // A ZUNMH477 leaves the factory with two trim words at the top of its OTP;
    // puts them there when those cells are still blank.
    void setFactoryTrim();

    static constexpr quint16 kTrimLow = 0x5A37;  // word at 0x3FFC
    static constexpr quint16 kTrimHigh = 0x81C4; // word at 0x3FFE

    // `len` bytes of a memory from `address`; cells past its end read 0xFF.
    static QByteArray read(const QByteArray &mem, quint32 address, int len);
    // Writes `data` at `address`. OTP cells (and flash cells until erased) only go
    // from 1 to 0 (`onlyClear`). False when the memory does not hold `data`
    // afterwards; whatever the cells could take is kept.
    static bool program(QByteArray &mem, quint32 address, const QByteArray &data, bool onlyClear);
};
