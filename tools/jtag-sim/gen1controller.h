#pragma once

// The first-generation controller (Tavrin): a USB microcontroller that takes commands on
// endpoint 1 and answers on endpoint 129, an FPGA that runs the scan stream of endpoint 2
// and returns TDO on endpoint 134, a boot EEPROM, the configuration bus (clock block and
// voltage DAC) and the TAP chain on its pins.
//
// Two variants: the loader variant (default) presents the loader interface and needs its
// firmware downloaded, after which it leaves the bus and comes back on the loader
// interface; the ready variant has its firmware and presents the ready interface.
// Either needs its FPGA loaded before it scans.

#include "controller.h"
#include "faults.h"
#include "fpgaload.h"
#include "log.h"
#include "scanstream.h"
#include "serialram.h"
#include "tapchain.h"

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace jtagsim {

struct Gen1Options
{
    bool readyVariant = false; // present the ready interface: firmware runs from the EEPROM
    bool running = false;      // firmware running and FPGA configured from the start
    bool fastClock = false;    // configuration byte bit 0
    // numbers of the command line, range-checked there
    int64_t transferSize = 4096;
    int64_t hardwareRev = 2;   // command 11 answers rev << 2
    int64_t driverLevel = 32;  // command 12 answer
    int64_t boardStatus = 0;   // command 3 answer
    int64_t users = 0;         // register 15 at start (with --running)
    int64_t reenumerateMs = 100; // time off the bus after a firmware download
    int64_t ramReadyAfter = 1; // captures of the RAM register after a write until it is ready (0: never)
    int64_t stopAfterWrites = 0; // board status bit 4 rises once the RAM took this many writes (0: never)
    Faults faults;
};

// Sizes the FPGA load checks, by the interface the image came through.
constexpr size_t kReadyFpgaBytes = 78756;
constexpr size_t kLoaderFpgaBytes = 180252;
// Form of the firmware download.
constexpr size_t kFirmwareRecords = 479;
constexpr size_t kFirmwareBytes = 6120;
constexpr uint16_t kFirmwareLast = 0x18D8;
constexpr uint16_t kCpuControl = 0xE600;

class Gen1Controller : public Controller
{
public:
    Gen1Controller(const Gen1Options &options, Log &log);

    std::vector<std::string> presentInterfaces(int64_t nowMs) const override;
    int64_t msUntilBusChange(int64_t nowMs) const override;
    std::vector<std::string> takeDropped() override;
    bool control(const Link &link, uint16_t address, const uint8_t *data, size_t n, int64_t nowMs) override;
    bool bulkOut(const Link &link, uint8_t endpoint, const uint8_t *data, size_t n) override;
    bool bulkIn(const Link &link, uint8_t endpoint, uint8_t *data, size_t n) override;
    uint32_t transferSize(const Link &link, uint8_t endpoint) override;
    void closed(const Link &link) override;
    bool exchangeOpen(std::string *what) const override;
    void abandonExchange() override;
    std::string status() const override;
    std::string counters() const override;

    struct CommandSpec
    {
        uint8_t code;
        uint8_t length; // bytes sent; 0: the handler checks the length
        uint8_t reply;  // reply bytes (status first); 0: none is sent
        void (Gen1Controller::*run)(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply);
    };

private:
    static const CommandSpec kCommands[];

    void command(const Link &link, const uint8_t *msg, size_t n);
    void loadPiece(const uint8_t *data, size_t n);
    void finishFpgaLoad();
    void pumpPiece(const uint8_t *data, size_t n);
    uint8_t configByte() const;
    void queueReply(uint8_t code, const std::vector<uint8_t> &reply);

    // command handlers, by code
    void cmdTrst(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdConfigureIo(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdBoardStatus(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdSetIo(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdBusWrite(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdBusRead(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdHardware(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdClockMode(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdBoard(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdEepromWrite(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdDisconnect(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdClear(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdTapEnable(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdReload(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdConfiguration(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdFpgaLoad(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdTapConnect(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdRelease(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdPumpStart(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdPumpRead(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdShortSlot(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdRegWrite(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdRegRead(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdEepromRead(const uint8_t *, size_t, std::vector<uint8_t> &);

    Gen1Options m_opt;
    Log &m_log;
    SerialRam m_ram;
    TapChain m_chain;
    ScanStream::Slots m_shortSlots;
    ScanStream m_stream;

    // bus presence
    bool m_offBus = false;
    int64_t m_backAtMs = -1; // off the bus until then (-1: for good)
    std::vector<std::string> m_dropped;

    // microcontroller
    bool m_firmware = false;
    bool m_coreHeld = false;
    size_t m_dlRecords = 0, m_dlBytes = 0;
    std::string m_dlFault;
    unsigned m_downloads = 0;

    // FPGA
    bool m_fpga = false;
    FpgaLoad m_load;
    unsigned m_fpgaLoads = 0, m_fpgaFailures = 0;

    // pump discretes data phase
    struct Pump
    {
        bool active = false;
        uint8_t code = 0;
        long packets = 0;
        size_t received = 0;
        uint8_t sum = 0;
    } m_pump;
    uint8_t m_pumpValue = 0;
    unsigned m_pumpLoads = 0, m_pumpShifts = 0; // data phases finished, by command 23 / 32
    std::string m_pumpLast = "-";               // code:bytes:8-bit sum of the last data phase

    std::deque<uint8_t> m_replies; // endpoint 129
    uint8_t m_lastCommand = 0;
    std::deque<uint8_t> m_tdo;     // endpoint 134
    std::vector<uint8_t> m_tdoScratch;

    std::array<uint8_t, 256> m_regs{};
    std::vector<uint8_t> m_eeprom;
    std::array<uint8_t, 18> m_clockBlock{};
    int m_voltageCode = -1;
    std::array<uint8_t, 8> m_ioConfig{};
    uint8_t m_ioOut = 0;
    int m_trst = 1;
    int m_clockMode = -1;
    std::map<int, int> m_boardCmds;
    int m_tapEnable = 0;
    unsigned m_clears = 0, m_releases = 0, m_reloads = 0;
    std::map<int, unsigned> m_counts;
    bool m_commandFaultUsed = false, m_statusFaultUsed = false;
};

} // namespace jtagsim
