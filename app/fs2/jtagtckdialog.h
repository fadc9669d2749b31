#pragma once

#include <QDialog>

#include <memory>

class Ui_JtagTckDialog;

// Chooses the TCK rate used while programming. The stored value is the list index;
// GetFs2TckInt turns it into kHz (0 keeps the console's own rate).
class JtagTckDialog : public QDialog
{
    Q_OBJECT

public:
    explicit JtagTckDialog(QWidget *parent = nullptr);
    ~JtagTckDialog() override;

    void SetTckRate(int index);
    void GetTckRate(int &index) const { index = m_index; }
    static quint32 GetFs2TckInt(int index);

public slots:
    void accept() override;

private:
    std::unique_ptr<Ui_JtagTckDialog> ui;
    int m_index = 0;
};
