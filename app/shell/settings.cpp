// Settings store and project (.mcp) files as the window sees them: the session reads and
// writes them, the widgets show what it holds.
#include "varoprogrammer2.h"

#include "prompter.h"

void VaroProgrammer2::readSettings()
{
    fillSession();
    m_session.readSettings();
    showSession();
}

void VaroProgrammer2::writeSettings()
{
    fillSession();
    m_session.writeSettings();
}

void VaroProgrammer2::loadMcpFile()
{
    const QString name = m_prompter->openFileName(tr("Open File"), mcpPath, tr("VaroProgrammer2 File (*.mcp)"));
    if (!name.isEmpty())
        mcpPath = name;
    parseMcpFile(name);
}

bool VaroProgrammer2::parseMcpFile(QString file)
{
    // A project that is refused leaves the session as the window shows it.
    fillSession();
    if (!m_session.parseMcpFile(file))
        return false;
    showSession();
    // The action list names the port and the checksum width the project just set.
    refreshOperation();
    return true;
}

void VaroProgrammer2::saveMcpFile()
{
    const QString name = m_prompter->saveFileName(tr("Save File"), mcpPath, tr("VaroProgrammer2 File (*.mcp)"));
    if (name.isEmpty())
        return;
    mcpPath = name;
    if (!writeMcpFile(name))
        m_prompter->critical(tr("File error"), tr("The file %1 could not be written.").arg(name));
}

bool VaroProgrammer2::writeMcpFile(const QString &file)
{
    fillSession();
    return m_session.writeMcpFile(file);
}
