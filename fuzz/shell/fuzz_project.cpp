// Project (.mcp) files come from users and other machines: any bytes must load or be
// refused without a crash, and leave the window in a usable state.
#include "recordingprompter.h"
#include "varoprogrammer2.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

struct Harness {
    QTemporaryDir dir;
    QApplication *app = nullptr;
    VaroProgrammer2 *window = nullptr;
    // A refused project shows a message: recorded, never a modal box that waits for a click.
    RecordingPrompter prompter;

    Harness()
    {
        qputenv("QT_QPA_PLATFORM", "minimal");
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "fuzz_project";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        window = new VaroProgrammer2;
        window->setPrompter(&prompter);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness h;
    const QString path = h.dir.filePath("p.mcp");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    h.window->parseMcpFile(path);
    h.prompter.messages.clear();
    // The lists stay consistent whatever was loaded.
    if (h.window->ui.productComboBox->count() != 19)
        std::abort();
    return 0;
}
