#pragma once

// The second-generation card (Kestre): commands on endpoint 1 with replies on endpoint
// 129, an FPGA that takes a register-write stream on endpoint 2 and returns captured TDO
// and read-back values on endpoint 134, three configuration buses (clock block and
// converter, target-voltage DAC, threshold DAC), control registers, four TAP ports whose
// signals sit on pins chosen by a pin map, and the scan chain on port 1.
//
// It is reached through the IOCTL interface (the same driver requests as the first
// generation) or in pipe mode through four pipes, one per endpoint.

#include "controller.h"
#include "faults.h"
#include "fpgaload.h"
#include "log.h"
#include "serialram.h"
#include "tapchain.h"

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace jtagsim {

constexpr size_t kCardFpgaBytes = 212392;

std::string cardPipeName(int pipe); // "<pipe class>/PIPE0n"

struct CardOptions
{
    bool present = false;   // the card is on the bus
    bool pipes = false;     // pipe mode instead of the IOCTL interface
    bool only = false;      // no first-generation controller beside it
    bool running = false;   // FPGA configured from the start
    int missingPipe = -1;   // pipe mode: this pipe does not open
    int64_t firmware = 0x21;    // command 12 answer: high nibble major, low nibble minor
    int64_t hardware = 0x08;    // control register 0 (revision = value >> 2)
    int64_t boardStatus = 0;    // command 3 answer (bit 4: stop input)
    int64_t transferSize = 4096;
    int64_t ramReadyAfter = 1;   // the serial RAM behind U1, as for the first generation
    int64_t stopAfterWrites = 0; // board status bit 4 rises after this many RAM writes (0: never)
    std::array<uint8_t, 8> adc{{0, 0, 0, 0, 0, 0, 206, 0}}; // converter reading per channel
    std::array<uint8_t, 4> portInputs{}; // levels outside on the pins a port does not drive
    std::array<std::array<uint8_t, 8>, 4> pinMap{}; // [port][signal] -> pin
    Faults faults; // command:C, status:C[:always], fpga-load

    CardOptions();
};

// Takes the card's options out of argv (so the first generation's parser never sees
// them) and returns the new argc; false in `ok` with `error` set on a bad value.
int takeCardOptions(int argc, char **argv, CardOptions *options, bool *ok, std::string *error);
extern const char kCardUsage[];

class Card : public Controller
{
public:
    Card(const CardOptions &options, Log &log);

    std::vector<std::string> presentInterfaces(int64_t nowMs) const override;
    int64_t msUntilBusChange(int64_t) const override { return -1; }
    std::vector<std::string> takeDropped() override { return {}; }
    bool control(const Link &link, uint16_t address, const uint8_t *data, size_t n, int64_t nowMs) override;
    bool bulkOut(const Link &link, uint8_t endpoint, const uint8_t *data, size_t n) override;
    bool bulkIn(const Link &link, uint8_t endpoint, uint8_t *data, size_t n) override;
    uint32_t transferSize(const Link &link, uint8_t endpoint) override;
    void closed(const Link &) override {}
    bool exchangeOpen(std::string *what) const override;
    void abandonExchange() override;
    std::string status() const override;
    std::string counters() const override;

    // Every interface class this card can ever present (for routing).
    static std::vector<std::string> interfaces(bool pipes);

    struct CommandSpec
    {
        uint8_t code;
        uint8_t length; // bytes sent; 0: the handler checks the length
        void (Card::*run)(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply);
    };

private:
    static const CommandSpec kCommands[];

    void command(const uint8_t *msg, size_t n);
    void queueReply(uint8_t code, const std::vector<uint8_t> &reply);
    void loadPiece(const uint8_t *data, size_t n);
    void finishFpgaLoad();

    void cmdBoardStatus(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdFirmware(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdConfiguration(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdFpgaLoad(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdRegWrite(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdRegRead(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdBusWrite(const uint8_t *, size_t, std::vector<uint8_t> &);
    void cmdBusRead(const uint8_t *, size_t, std::vector<uint8_t> &);

    // the register-write stream
    void feed(const uint8_t *data, size_t n);
    void word(uint16_t w);
    void dataWord(uint16_t v);
    void runScan();
    void writeShadow(int which, uint16_t value);
    void applyPins();
    uint8_t pinMask(int port, std::initializer_list<int> signals) const;
    uint8_t portLevel(int port) const;

    CardOptions m_opt;
    Log &m_log;
    SerialRam m_ram;
    TapChain m_chain;

    bool m_fpga = false;
    FpgaLoad m_load;
    unsigned m_fpgaLoads = 0, m_fpgaFailures = 0;

    std::deque<uint8_t> m_replies; // endpoint 129
    uint8_t m_lastCommand = 0;
    std::deque<uint8_t> m_tdo; // endpoint 134
    bool m_commandFaultUsed = false, m_statusFaultUsed = false;
    std::map<int, unsigned> m_counts;

    std::array<uint8_t, 256> m_ctrl{}; // control registers
    std::array<uint8_t, 18> m_clockBlock{};
    int m_converterChannel = -1; // chosen by the converter set-up on bus 1
    int m_targetCode = -1, m_thresholdCode = -1;
    std::vector<std::string> m_dacWrites; // "target:C" / "threshold:C", oldest first
    unsigned m_clockResets = 0;

    // stream state
    enum class Phase { Word, Value, Tdi, Skip };
    Phase m_phase = Phase::Word;
    bool m_haveLow = false;
    uint8_t m_low = 0;
    bool m_batchOpen = false;
    uint16_t m_header = 0;
    size_t m_scanBits = 0, m_need = 0;
    std::vector<uint8_t> m_tdi;
    std::vector<uint16_t> m_readBack; // values asked back by the batch under way
    std::array<uint16_t, 25> m_streamRegs{};
    std::array<uint16_t, 2> m_shadow{}; // ports 1-2, ports 3-4
    bool m_trstAsserted = false;
    std::array<bool, 4> m_pulseLow{};
    std::array<unsigned, 4> m_pulses{};
    uint64_t m_waitTimeouts = 0; // pulses whose wait never ended (the RAM stays busy)
    std::vector<unsigned> m_endOfVector; // number fields of the latest opcode-14 words
    uint64_t m_endOfVectorWords = 0;
    uint64_t m_batches = 0, m_tmsWords = 0, m_scanWords = 0, m_scanBitsTotal = 0, m_registerWords = 0,
             m_portWords = 0;
};

} // namespace jtagsim
