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
};
