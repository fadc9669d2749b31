#pragma once

// Every test process gets folders of its own for settings, caches, data and temporary
// files, so neither the code under test nor the programs it starts write to the
// developer's home or shared temporary folders. CTest points TMPDIR into the build
// folder; the folders made here live below it and go when the process ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

class PrivateFolders
{
public:
    PrivateFolders()
    {
        const QByteArray base = qgetenv("TMPDIR");
        if (!base.isEmpty())
            QDir().mkpath(QString::fromLocal8Bit(base));
        if (!m_root.isValid()) {
            std::fprintf(stderr, "cannot make a private test folder: %s\n", qPrintable(m_root.errorString()));
            std::exit(2);
        }
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR", "TMPDIR"})
            point(name);
    }

private:
    void point(const char *name)
    {
        const QString path = m_root.filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(path));
    }

    QTemporaryDir m_root;
};
