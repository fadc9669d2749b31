#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The serial ports of this computer as a user may name them: the kernel's device name
// ("ttyUSB0") and the stable names udev links to it under /dev/serial/by-id/, which
// keep naming the same adapter whatever order the adapters were plugged in.
struct SerialPortNames
{
    QString device;          // name under /dev ("ttyUSB0"), or a full path elsewhere ("/dev/pts/3")
    QStringList stableNames; // full paths of the links to it, in string order
};

// /dev/serial/by-id, or the folder VARO_SERIAL_BY_ID_DIR names (tests, unusual systems).
QString serialByIdFolder();

// Pairs the given device names with the links in byIdFolder. A link whose device is not
// among the names adds its device; a link to nothing (an unplugged adapter) is left out.
// Devices come in string order.
QList<SerialPortNames> listSerialPorts(const QStringList &deviceNames, const QString &byIdFolder);
// The same for the ports the system knows and serialByIdFolder().
QList<SerialPortNames> listSerialPorts();

// What a port box offers: every device name, then every stable name.
QStringList serialPortChoices(const QList<SerialPortNames> &ports);
// "Ports on this computer: ttyS0, ttyUSB0 (/dev/serial/by-id/usb-…)", or the sentence for none.
QString serialPortsText(const QList<SerialPortNames> &ports);
