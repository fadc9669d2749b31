// jtag-sim: the JTAG controllers of both generations behind a socket folder, for trying and
// testing the controller library without hardware.
#include "bus.h"
#include "card.h"
#include "gen1controller.h"
#include "log.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

namespace {

// Set only by onSignal and handed to Server::run as its stop flag; volatile sig_atomic_t is the
// type a signal handler may write so that the serving loop sees the change.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

const char kUsage[] =
    "Usage: jtag-sim [--dir FOLDER] [options]\n"
    "\n"
    "Plays a first-generation (Tavrin) USB JTAG controller with a two-device scan chain\n"
    "behind a socket folder: <FOLDER>/<interface class>.sock accepts one connection per\n"
    "open handle, and each connection carries driver requests (u32 code, u32 length,\n"
    "bytes -> u32 ok, u32 returned, bytes). Without --dir the folder is taken from the\n"
    "environment variable KESTRE_JTAG_SIM. Runs until SIGINT or SIGTERM. With --card the\n"
    "second-generation card is on the bus too (its options at the end).\n"
    "\n"
    "Controller:\n"
    "  --ready              firmware runs from the EEPROM: present the ready interface\n"
    "                       (default: the loader interface, firmware to be downloaded)\n"
    "  --running            firmware running and FPGA configured from the start\n"
    "  --fast-clock         configuration byte bit 0 set (fast clock available)\n"
    "  --users N            register 15 (user count) at start with --running (0)\n"
    "  --transfer-size N    answer of the transfer-size query (4096: high speed)\n"
    "  --hardware-rev N     command 11 answers N << 2 (2)\n"
    "  --driver-level N     command 12 answers N (32)\n"
    "  --board-status N     command 3 answers N: bit 4 stop input, bits 5-7 inputs (0)\n"
    "  --reenumerate-ms N   time off the bus after a firmware download (100)\n"
    "\n"
    "Chain (U1 nearest TDO; Test-Logic-Reset selects IDCODE; other opcodes BYPASS):\n"
    "  U1  IR 4 bits, captures 0001,  IDCODE opcode 0xE,  IDCODE 0x1A2B3C4D\n"
    "  U2  IR 5 bits, captures 10101, IDCODE opcode 0x02, IDCODE 0x5E6F7081\n"
    "  U1 instruction 0x8 (IR 0x1F8 with U2 in BYPASS): 35-bit DR path to a serial RAM\n"
    "  of 65,536 16-bit words: bits 0-15 address, 16-31 data, 32 write (TDI) / 0,\n"
    "  33 ready (TDO), 34 U2's bypass bit; bit 0 first (README: \"The serial RAM\").\n"
    "  The TAP pins are isolated (TDO reads 1) until command 21 connects them.\n"
    "  --ram-ready-after N  after a write the RAM reads ready from its N-th capture on\n"
    "                       (1; 0: never again); writes while busy are lost; a TMS\n"
    "                       word with the wait flag holds until the RAM is ready\n"
    "  --stop-after-writes N  board status bit 4 (stop input) rises after N RAM writes\n"
    "\n"
    "Faults (--fault, repeatable):\n"
    "  transfer:N           the N-th driver request of the run fails (ok = 0)\n"
    "  command:C            the first bulk write carrying command C fails\n"
    "  status:C[:always]    the first (every) reply to command C carries status 0\n"
    "  in-use               configured and used by another program (--running,\n"
    "                       configuration byte bit 7 clear)\n"
    "  old-driver           command 12 answers driver level 29\n"
    "  fpga-load            every FPGA load fails (reply value 0)\n"
    "  no-reenumerate       after a firmware download the controller never comes back\n"
    "\n"
    "Output:\n"
    "  --record FILE        one line per request and connection event, e.g.\n"
    "                       \"out 1 ep=2 n=8 30070820FF010117\" (format in the README)\n"
    "  --status FILE        key=value state, rewritten before each reply\n"
    "                       (default FOLDER/jtag-sim.status)\n"
    "  --verbose            notes on standard error\n"
    "  --help               this text (the card's options follow it)\n"
    "\n"
    "Host-side protocol faults print \"jtag-sim: PROBLEM ...\" and interleaved exchanges of\n"
    "two connections print \"jtag-sim: INTERLEAVE ...\" on standard error. Exit status:\n"
    "0 clean, 3 interleaving seen, 4 problems seen, 1 cannot serve, 2 bad options.\n";

// strtol with base 0 takes decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010"
// gives 8; empty text, trailing characters ("12abc") and values outside min..max (such as "-1"
// where min is 0) are refused and leave out untouched.
bool intArg(const char *text, long min, long max, long *out)
{
    char *end = nullptr;
    const long v = std::strtol(text, &end, 0);
    if (!*text || *end || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// The numeric options of the controller, in the order of their option codes from Users on.
struct NumberOption
{
    // Long option name without the dashes, used to build the range message.
    const char *name;
    long min, max;
    // Member pointer into Gen1Options, so one switch case can store any of the eight numbers.
    int64_t jtagsim::Gen1Options::*field;
};
// The index is opt - Users, so this order must match the enum from Users to StopWrites; HwRev -
// Users = 2 selects hardware-rev with range 0 to 63.
constexpr NumberOption kNumberOptions[] = {
    {"users", 0, 255, &jtagsim::Gen1Options::users},
    {"transfer-size", 0, 0x7FFFFFFF, &jtagsim::Gen1Options::transferSize},
    {"hardware-rev", 0, 63, &jtagsim::Gen1Options::hardwareRev},
    {"driver-level", 0, 255, &jtagsim::Gen1Options::driverLevel},
    {"board-status", 0, 255, &jtagsim::Gen1Options::boardStatus},
    {"reenumerate-ms", 0, 600000, &jtagsim::Gen1Options::reenumerateMs},
    {"ram-ready-after", 0, 1000000, &jtagsim::Gen1Options::ramReadyAfter},
    {"stop-after-writes", 0, 0x7FFFFFFF, &jtagsim::Gen1Options::stopAfterWrites},
};

} // namespace

int main(int argc, char **argv)
{
    using namespace jtagsim;
    // Users to StopWrites follow the order of kNumberOptions.
    enum { Dir = 1000, Ready, Running, Fast, Users, TSize, HwRev, DrvLevel, Board, Reenum, RamReady, StopWrites, Fault, Record, Status, Verbose, Help };
    // Codes start at 1000 so they can never equal a short-option character; the option string
    // passed to getopt_long is empty, so only these long forms are accepted.
    static const option longOptions[] = {
        {"dir", required_argument, nullptr, Dir},
        {"ready", no_argument, nullptr, Ready},
        {"running", no_argument, nullptr, Running},
        {"fast-clock", no_argument, nullptr, Fast},
        {"users", required_argument, nullptr, Users},
        {"transfer-size", required_argument, nullptr, TSize},
        {"hardware-rev", required_argument, nullptr, HwRev},
        {"driver-level", required_argument, nullptr, DrvLevel},
        {"board-status", required_argument, nullptr, Board},
        {"reenumerate-ms", required_argument, nullptr, Reenum},
        {"ram-ready-after", required_argument, nullptr, RamReady},
        {"stop-after-writes", required_argument, nullptr, StopWrites},
        {"fault", required_argument, nullptr, Fault},
        {"record", required_argument, nullptr, Record},
        {"status", required_argument, nullptr, Status},
        {"verbose", no_argument, nullptr, Verbose},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    Gen1Options gen1;
    ServerOptions server;
    Log log;
    bool statusGiven = false;
    // Every option error prints its text with a hint and yields exit status 2.
    auto bad = [](const std::string &text) {
        std::fprintf(stderr, "jtag-sim: %s\n(try --help)\n", text.c_str());
        return 2;
    };
    CardOptions card;
    {
        bool ok = true;
        std::string error;
        // argc is replaced by what takeCardOptions returns, so the getopt_long loop below works
        // only over the argument count it leaves.
        argc = takeCardOptions(argc, argv, &card, &ok, &error);
        if (!ok)
            return bad(error);
    }
    int opt;
    while ((opt = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        long v = 0;
        std::string error;
        switch (opt) {
        case Dir: server.folder = optarg; break;
        case Ready: gen1.readyVariant = true; break;
        case Running: gen1.running = true; break;
        case Fast: gen1.fastClock = true; break;
        case Users:
        case TSize:
        case HwRev:
        case DrvLevel:
        case Board:
        case Reenum:
        case RamReady:
        case StopWrites: {
            // The eight numeric options share this case: the matching table entry gives the name,
            // the range and the field to fill.
            const NumberOption &n = kNumberOptions[opt - Users];
            if (!intArg(optarg, n.min, n.max, &v))
                return bad(std::string("--") + n.name + " takes " + std::to_string(n.min) + " to " + std::to_string(n.max));
            // The value has already passed the range check, so widening it to int64_t keeps it
            // unchanged.
            gen1.*n.field = int64_t(v);
            break;
        }
        // Faults::add parses the text and fills error when it is refused; --fault may be given
        // again to add more.
        case Fault:
            if (!gen1.faults.add(optarg, &error))
                return bad(error);
            break;
        case Record: server.recordFile = optarg; break;
        case Status: server.statusFile = optarg; statusGiven = true; break;
        case Verbose: log.setVerbose(true); break;
        case Help:
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kCardUsage, stdout);
            return 0;
        // getopt_long returns '?' for an unknown option or a missing argument, which ends here.
        default: return bad("unknown option");
        }
    }
    // Anything that is not an option is refused rather than ignored.
    if (optind < argc)
        return bad(std::string("unexpected argument: ") + argv[optind]);
    // The environment is consulted only when --dir was absent; a set but empty variable counts as
    // unset.
    if (server.folder.empty()) {
        const char *env = std::getenv("KESTRE_JTAG_SIM");
        if (!env || !*env)
            return bad("no socket folder: give --dir or set KESTRE_JTAG_SIM");
        server.folder = env;
    }
    // Done after the folder is settled, because --dir may follow --status on the command line or
    // come from the environment.
    if (!statusGiven)
        server.statusFile = server.folder + "/jtag-sim.status";
    // The server counts driver requests itself, so it gets the transfer:N fault from the parsed
    // faults.
    server.failRequest = gen1.faults.failRequest;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // With SIGPIPE ignored, writing to a connection the client has closed returns an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Both generations get the RAM timing and stop-input settings of the first-generation options,
    // overwriting whatever the card's own options left in these two fields.
    card.ramReadyAfter = gen1.ramReadyAfter; // the same board behind both
    card.stopAfterWrites = gen1.stopAfterWrites;
    Gen1Controller first(gen1, log);
    Card second(card, log);
    Bus bus;
    // card.only keeps the first-generation controller off the bus; it is listed under both the
    // ready and the loader interface names.
    if (!card.only)
        bus.add(first, {kReadyInterface, kLoaderInterface});
    if (card.present)
        bus.add(second, Card::interfaces(card.pipes));
    int result = 0;
    {
        // The block ends the server's lifetime before the summary is printed and the exit status
        // chosen.
        Server s(server, bus, log);
        std::string error;
        // Failing to start serving gives exit status 1.
        if (!s.start(&error)) {
            std::fprintf(stderr, "jtag-sim: %s\n", error.c_str());
            return 1;
        }
        std::string what;
        // The state shown follows the options: running with --running or the in-use fault,
        // otherwise the ready variant still lacks its FPGA and the loader variant its firmware.
        if (!card.only)
            what = std::string("first-generation controller, ") + (gen1.readyVariant ? "ready" : "loader") +
                   " interface, " +
                   (gen1.running || gen1.faults.inUse ? "running" : gen1.readyVariant ? "FPGA not loaded" : "firmware not loaded");
        if (card.present)
            what += std::string(what.empty() ? "" : "; ") + "card, " + (card.pipes ? "pipe mode" : "IOCTL interface") +
                    ", " + (card.running ? "running" : "FPGA not loaded");
        // Flushed so that a process reading stdout through a pipe sees the serving line before run
        // blocks.
        std::printf("jtag-sim: serving %s: %s\n", server.folder.c_str(), what.c_str());
        std::fflush(stdout);
        // Returns once a signal has set g_stop.
        s.run(g_stop);
    }
    // Interleaving outranks problems: a run with both exits with 3, a run with neither keeps 0.
    if (log.interleaves() > 0)
        result = 3;
    else if (log.problems() > 0)
        result = 4;
    // Printed on every orderly stop, whatever the exit status.
    std::fprintf(stderr, "jtag-sim: stopped: %llu problems, %llu interleavings\n",
                 static_cast<unsigned long long>(log.problems()), static_cast<unsigned long long>(log.interleaves()));
    return result;
}
