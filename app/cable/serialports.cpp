/*
 * Merges the system's serial device names with the symlinks in the by-id folder, resolving each
 * link to the device it points at, and then formats the merged list for a port box or a one-line
 * status text. The no-argument listSerialPorts() passes the system's port names and
 * serialByIdFolder() to the two-argument version.
 */
#include "serialports.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

QString serialByIdFolder()
{
    const QString folder = qEnvironmentVariable("VARO_SERIAL_BY_ID_DIR");
    return folder.isEmpty() ? QStringLiteral("/dev/serial/by-id") : folder;
}

QList<SerialPortNames> listSerialPorts(const QStringList &deviceNames, const QString &byIdFolder)
{
    // Every given name gets an entry first, so a device with no link still appears, with empty
    // stableNames.
    QMap<QString, QStringList> byDevice; // ordered by device name
    for (const QString &name : deviceNames)
        byDevice[name];

    const QDir dir(byIdFolder);
    const QStringList links = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &link : links) {
        const QString path = dir.absoluteFilePath(link);
        const QFileInfo info(path);
        if (!info.isSymLink())
            continue;
        // Resolves every link in the chain; the result is empty when the final target does not
        // exist.
        const QString target = info.canonicalFilePath();
        if (target.isEmpty())
            continue; // dangling: the adapter is gone
        // A device right under /dev goes by its name, as the system lists it; any other
        // keeps its path, which is how a port name with a slash is opened.
        const QFileInfo targetInfo(target);
        const QString device = targetInfo.absolutePath() == QLatin1String("/dev") ? targetInfo.fileName() : target;
        // A device that was not among the given names is added here, e.g. a link to /dev/ttyACM0
        // adds "ttyACM0".
        byDevice[device] << path;
    }

    QList<SerialPortNames> ports;
    for (auto it = byDevice.cbegin(); it != byDevice.cend(); ++it)
        ports.append({it.key(), it.value()});
    return ports;
}

QList<SerialPortNames> listSerialPorts()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return listSerialPorts(names, serialByIdFolder());
}

QStringList serialPortChoices(const QList<SerialPortNames> &ports)
{
    QStringList devices;
    QStringList stable;
    for (const SerialPortNames &port : ports) {
        devices << port.device;
        stable << port.stableNames;
    }
    // Stable names are sorted across all devices and placed after every device name, which keeps
    // the map's device order.
    stable.sort();
    return devices + stable;
}

QString serialPortsText(const QList<SerialPortNames> &ports)
{
    if (ports.isEmpty())
        return QStringLiteral("No serial ports were found on this computer.");
    QStringList items;
    for (const SerialPortNames &port : ports) {
        // A device with two links shows as "ttyUSB0 (/dev/serial/by-id/a, /dev/serial/by-id/b)".
        items << (port.stableNames.isEmpty()
                      ? port.device
                      : QStringLiteral("%1 (%2)").arg(port.device, port.stableNames.join(QStringLiteral(", "))));
    }
    return QStringLiteral("Ports on this computer: %1").arg(items.join(QStringLiteral(", ")));
}
