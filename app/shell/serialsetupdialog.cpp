/*
 * Lets the user pick a serial port and a baud rate. The constructor either reports that no ports
 * exist and marks itself unusable, or fills the port box in sorted order and the rate box with two
 * fixed rates. Callers check GetInitStatus first, then seed the boxes with SetComPort and
 * SetBaudRate and run the dialog. They read the choice back only after OK, which copies the
 * widgets into m_comPort and m_baudRate.
 */
#include "serialsetupdialog.h"

#include "prompter.h"
#include "serialports.h"

#include <QFileInfo>

#include <algorithm>

SerialSetupDialog::SerialSetupDialog(QWidget *parent, Prompter &prompter)
    : SerialSetupDialog(parent, prompter, systemPorts())
{
}

SerialSetupDialog::SerialSetupDialog(QWidget *parent, Prompter &prompter, QStringList ports)
    : QDialog(parent)
{
    ui.setupUi(this);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &SerialSetupDialog::onOkButtonClicked);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &SerialSetupDialog::onCancelButtonClicked);

    if (ports.isEmpty()) {
        prompter.information(tr("Varo Programmer"),
                             tr("No serial ports are configured on this computer. %1")
                                 .arg(tr("Connect a serial adapter, or name the port (a device path such as "
                                         "/dev/ttyUSB0) in a project file.")));
        // Returning here leaves the rate box empty, so callers must test GetInitStatus and skip
        // the dialog.
        m_initStatus = false;
        return;
    }
    // Device names in case-sensitive string order (COM10 before COM2), then the paths
    // (the stable names), each showing the device it leads to.
    std::sort(ports.begin(), ports.end(), [](const QString &a, const QString &b) {
        const bool aPath = a.startsWith(QLatin1Char('/'));
        const bool bPath = b.startsWith(QLatin1Char('/'));
        // A non-path sorts before a path, and two of the same kind compare as strings, so
        // {"/dev/x", "COM2"} becomes COM2, /dev/x.
        return aPath != bPath ? bPath : a < b;
    });
    for (const QString &port : ports) {
        ui.ComComboBox->addItem(port);
        const QFileInfo info(port);
        // A symbolic link gets the resolved device as its tooltip.
        if (info.isSymLink())
            ui.ComComboBox->setItemData(ui.ComComboBox->count() - 1, info.canonicalFilePath(), Qt::ToolTipRole);
    }
    ui.BaudComboBox->addItem(tr("256000 bps (ZelCable V1 default)"), 256000);
    ui.BaudComboBox->addItem(tr("57600 bps (ZelCable V2 default)"), 57600);
    m_comPort.clear();
    m_baudRate = 256000;
    m_initStatus = true;
}

QStringList SerialSetupDialog::systemPorts()
{
    return serialPortChoices(listSerialPorts());
}

void SerialSetupDialog::SetComPort(QString comPort)
{
    m_comPort = comPort;
    int index = ui.ComComboBox->findText(comPort, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A port the system does not list (unplugged now, or a path such as a simulator's
    // link) stays the choice: OK without changes must not erase it.
    if (index < 0 && !comPort.isEmpty()) {
        ui.ComComboBox->insertItem(0, comPort);
        index = 0;
    }
    // With an empty name the index stays -1, and no item is selected.
    ui.ComComboBox->setCurrentIndex(index);
}

void SerialSetupDialog::SetBaudRate(int baud)
{
    m_baudRate = baud;
    // A rate that matches neither item gives index -1, and OK then reports a rate of 0.
    ui.BaudComboBox->setCurrentIndex(ui.BaudComboBox->findData(baud));
}

void SerialSetupDialog::onOkButtonClicked()
{
    // The port box is editable, so this is whatever text it holds, typed or listed.
    m_comPort = ui.ComComboBox->currentText();
    const int index = ui.BaudComboBox->currentIndex();
    m_baudRate = index < 0 ? 0 : ui.BaudComboBox->itemData(index).toInt();
    accept();
}

void SerialSetupDialog::onCancelButtonClicked()
{
    reject();
}
