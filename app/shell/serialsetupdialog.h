#pragma once

#include "ui_serialsetupdialog.h"

#include <QDialog>
#include <QStringList>

class Prompter;

// Chooses the serial port and speed of a ZelCable. The port box is editable, so a
// device path that is not listed (a by-id name, a simulator's pseudo-terminal)
// can be typed in.
class SerialSetupDialog : public QDialog
{
    Q_OBJECT
public:
    // Lists the ports the system knows.
    SerialSetupDialog(QWidget *parent, Prompter &prompter);
    // Lists the given ports: device names in string order, then paths.
    SerialSetupDialog(QWidget *parent, Prompter &prompter, QStringList ports);

    // Every serial port the system knows: the device names in string order, then
    // their stable names under /dev/serial/by-id.
    static QStringList systemPorts();

    bool GetInitStatus() const { return m_initStatus; }
    void SetComPort(QString comPort);
    void GetComPort(QString &comPort) const { comPort = m_comPort; }
    void SetBaudRate(int baud);
    int GetBaudRate() const { return m_baudRate; }

    Ui_SerialSetupDialog ui;

public slots:
    void onOkButtonClicked();
    void onCancelButtonClicked();

private:
    QString m_comPort;
    int m_baudRate = 256000;
    bool m_initStatus = false;
};
