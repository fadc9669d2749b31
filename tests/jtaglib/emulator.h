#pragma once
// The controller emulator tools/jtag-sim on a socket folder of its own, with its record and
// status files.
#include "childprocess.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace jtagtest {

// A fresh folder short enough for socket names (about 108 bytes).
inline std::string socketFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp && std::strlen(tmp) < 40 ? tmp : "/tmp";
    std::string tmpl = base + "/kj-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data());
}

class Emulator
{
public:
    explicit Emulator(std::vector<std::string> options = {}) : dir(socketFolder())
    {
        std::vector<std::string> argv = {JTAG_SIM, "--dir", dir, "--record", dir + "/record"};
        argv.insert(argv.end(), options.begin(), options.end());
        process = std::make_unique<Child>(argv);
        serving = process->line().rfind("jtag-sim: serving", 0) == 0;
        ::setenv("KESTRE_JTAG_SIM", dir.c_str(), 1);
    }
    ~Emulator()
    {
        if (process)
            process->terminate();
        const int rc = std::system(("rm -rf '" + dir + "'").c_str());
        (void)rc;
    }
    // Exit status of the emulator: 0 clean, 3 interleaving seen, 4 problems seen.
    int stop()
    {
        const int rc = process->terminate();
        process.reset();
        return rc;
    }
    std::map<std::string, std::string> status() const
    {
        std::map<std::string, std::string> out;
        std::ifstream f(dir + "/jtag-sim.status");
        std::string line;
        while (std::getline(f, line))
            if (auto eq = line.find('='); eq != std::string::npos)
                out[line.substr(0, eq)] = line.substr(eq + 1);
        return out;
    }
    std::vector<std::string> record() const
    {
        std::vector<std::string> out;
        std::ifstream f(dir + "/record");
        std::string line;
        while (std::getline(f, line))
            out.push_back(line);
        return out;
    }
    // Data of the bulk writes on endpoint 1 (hex, one entry per write) from record line `from` on.
    std::vector<std::string> commands(size_t from = 0) const
    {
        std::vector<std::string> out;
        const auto lines = record();
        for (size_t i = from; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            std::string kind, conn, ep, n, data;
            in >> kind >> conn >> ep >> n >> data;
            if (kind == "out" && ep == "ep=1")
                out.push_back(data);
        }
        return out;
    }

    std::string dir;
    bool serving = false;
    std::unique_ptr<Child> process;
};

} // namespace jtagtest
