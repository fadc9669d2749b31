// Roads whose back ends join the window in the next steps.
#include "varoprogrammer2.h"

#include "prompter.h"

void VaroProgrammer2::setFS2path()
{
    m_prompter->information(tr("FS2 Setup"), tr("The FS2 back end is not available in this build."));
}

void VaroProgrammer2::setTckProg()
{
    m_prompter->information(tr("JTAG TCK Setup"), tr("The FS2 back end is not available in this build."));
}

bool VaroProgrammer2::execute(QString button)
{
    m_prompter->information(tr("Execute"), tr("Operation \"%1\" is not available in this build.").arg(button));
    return false;
}
