// The attended batch road: the window loads the project into what it shows and ends the
// run by closing.
#include "batchrun.h"
#include "varoprogrammer2.h"

int runBatch(VaroProgrammer2 &window, const CommandLine &c, bool unattended, FILE *out, FILE *err)
{
    BatchView view;
    view.loadProject = [&window](const QString &project) {
        const bool loaded = window.parseMcpFile(project);
        window.session(); // the session takes what the widgets show now
        return loaded;
    };
    view.close = [&window] { window.close(); };
    return runBatch(window.session(), c, unattended, out, err, view);
}
