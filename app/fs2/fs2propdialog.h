#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Prompter;
class Ui_FS2PropDialog;

// Chooses the FS2 System Navigator Console program. SetFS2path before showing,
// GetFS2path after it was accepted.
class FS2PropDialog : public QDialog
{
    Q_OBJECT

public:
    FS2PropDialog(QWidget *parent, Prompter &prompter);
    ~FS2PropDialog() override;

    void SetFS2path(const QString &path);
    void GetFS2path(QString &path) const { path = m_path; }

    // File chooser filter: the console is a .exe on Windows, any executable elsewhere.
    static QString programFilter();

public slots:
    void doFS2OpenDialog();
    void accept() override;

private:
    std::unique_ptr<Ui_FS2PropDialog> ui;
    Prompter &m_prompter;
    QString m_path;
};
