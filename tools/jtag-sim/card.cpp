/*
 * Card simulates a board with commands on out endpoint 1 and a register-write stream on out
 * endpoint 2, read back through in endpoints 129 and 134. Each command is checked against
 * kCommands and its handler's reply is queued for endpoint 129. Command 20 starts an FPGA load,
 * and further endpoint-1 writes become load pieces until the loader reports completion. Stream
 * bytes are taken only once the FPGA is configured and are parsed into little-endian words. These
 * drive stream registers, port shadows, TMS clocks and scans on the chain on port 1, with scan
 * capture and read-back words queued for endpoint 134.
 */
#include "card.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace jtagsim {

namespace {

constexpr uint8_t kConfigured = 0x02; // command 19 value once the FPGA runs
constexpr uint8_t kClockDevice = 0xB0;
constexpr uint8_t kConverterDevice = 0xCA;
constexpr uint8_t kDacDevice = 24;
constexpr size_t kStreamRegisters = 25;
constexpr size_t kDacHistory = 32; // DAC writes and end-of-vector words kept for the status file

// Stream opcodes (bits 12-15 of a header word).
enum : unsigned { OpRegister = 1, OpPorts12 = 5, OpPorts34 = 6, OpTms = 9, OpScan = 11, OpEndOfVector = 14 };
constexpr uint16_t kBatchEnd = 0xFFFF;
// Both flags are bit 11: it means read-back on register and port words and capture on scan words.
constexpr uint16_t kReadBackFlag = 0x0800;
constexpr uint16_t kCaptureFlag = 0x0800;
// Bit 10 is passed to the chain's scan as its leave argument.
constexpr uint16_t kLeaveFlag = 0x0400;

// Signals of a TAP port: 0 TRST (port 1), 1-4 the TAP lines, 5 the pulse pin (I/O line 0
// on port 1), 7 the end-of-vector pin.
constexpr int kTrstSignal = 0;
constexpr int kPulseSignal = 5;

// The format attribute lets the compiler check each call's arguments against its format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    // Text longer than 255 characters is cut off, because vsnprintf never writes past the buffer.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

} // namespace

// The pipe number becomes a single character, so pipe 3 yields the pipe interface name followed by
// "/PIPE03".
std::string cardPipeName(int pipe) { return std::string(kCardPipeInterface) + "/PIPE0" + char('0' + pipe); }

CardOptions::CardOptions()
{
    // The default pin map is the identity: signal i of every port sits on pin i.
    for (auto &port : pinMap)
        for (int i = 0; i < 8; ++i)
            port[i] = uint8_t(i);
}

// Every command of the card: code and bytes sent (0: checked by the handler).
const Card::CommandSpec Card::kCommands[] = {
    {3, 4, &Card::cmdBoardStatus},   {12, 4, &Card::cmdFirmware}, {19, 4, &Card::cmdConfiguration},
    {20, 4, &Card::cmdFpgaLoad},     {34, 3, &Card::cmdRegWrite}, {35, 2, &Card::cmdRegRead},
    {49, 0, &Card::cmdBusWrite},     {50, 0, &Card::cmdBusWrite}, {51, 0, &Card::cmdBusWrite},
    {52, 0, &Card::cmdBusRead},      {53, 0, &Card::cmdBusRead},  {54, 0, &Card::cmdBusRead},
    {55, 0, &Card::cmdBusRead},
};

Card::Card(const CardOptions &options, Log &log) : m_opt(options), m_log(log), m_ram(unsigned(options.ramReadyAfter))
{
    // The chain gets the RAM so that its waitForMemory, called on a pulse of port 1's pulse pin,
    // can consult it.
    m_chain.setMemory(&m_ram);
    m_fpga = m_opt.running;
    // The clock block starts with its device address, so a bus-1 read of the block echoes that
    // address first.
    m_clockBlock[0] = kClockDevice;
    m_ctrl[0] = uint8_t(m_opt.hardware);
}

std::vector<std::string> Card::interfaces(bool pipes)
{
    // Without pipes the card presents one interface; with pipes it presents the pipe interface
    // plus one name per pipe.
    if (!pipes)
        return {kCardInterface};
    std::vector<std::string> all{kCardPipeInterface};
    for (int p = 0; p < kPipes; ++p)
        all.push_back(cardPipeName(p));
    return all;
}

std::vector<std::string> Card::presentInterfaces(int64_t) const
{
    std::vector<std::string> present;
    // A missingPipe of 2 omits cardPipeName(2), while a negative value, or pipes being off, leaves
    // the list whole.
    for (const std::string &iface : interfaces(m_opt.pipes))
        if (!m_opt.pipes || m_opt.missingPipe < 0 || iface != cardPipeName(m_opt.missingPipe))
            present.push_back(iface);
    return present;
}

bool Card::control(const Link &, uint16_t address, const uint8_t *, size_t n, int64_t)
{
    m_log.problem(format("control write of %zu bytes to 0x%04X: the card takes no firmware download", n, address));
    return false;
}

bool Card::bulkOut(const Link &, uint8_t endpoint, const uint8_t *data, size_t n)
{
    if (endpoint == 1) {
        // While a load is under way, every endpoint-1 write is a load piece rather than a command.
        if (m_load.active()) {
            loadPiece(data, n);
        } else if (n > 0 && data[0] == m_opt.faults.failCommand && !m_commandFaultUsed) {
            m_commandFaultUsed = true;
            m_log.note("fault: the write of card command " + std::to_string(data[0]) + " fails");
            return false;
        } else {
            command(data, n);
        }
        return true;
    }
    if (endpoint == 2) {
        // Stream bytes sent before the FPGA is configured are accepted but dropped, so the write
        // still succeeds.
        if (!m_fpga) {
            m_log.problem(format("%zu stream bytes while the card's FPGA is not configured: ignored", n));
            return true;
        }
        feed(data, n);
        return true;
    }
    m_log.problem(format("bulk write to endpoint %u, which is not an out endpoint of the card", endpoint));
    return false;
}

bool Card::bulkIn(const Link &, uint8_t endpoint, uint8_t *data, size_t n)
{
    // 129 and 134 are in endpoints 1 and 6 (direction bit 0x80 set): command replies and stream
    // output.
    std::deque<uint8_t> *queue = endpoint == 129 ? &m_replies : endpoint == 134 ? &m_tdo : nullptr;
    if (!queue) {
        m_log.problem(format("bulk read from endpoint %u, which is not an in endpoint of the card", endpoint));
        return false;
    }
    // A read succeeds only when all n bytes are pending. A short read fails and leaves the queue
    // untouched.
    if (queue->size() < n) {
        m_log.problem(format("read of %zu bytes from endpoint %u with %zu pending: the read times out", n, endpoint,
                             queue->size()));
        return false;
    }
    std::copy(queue->begin(), queue->begin() + long(n), data);
    queue->erase(queue->begin(), queue->begin() + long(n));
    return true;
}

uint32_t Card::transferSize(const Link &, uint8_t) { return uint32_t(m_opt.transferSize); }

bool Card::exchangeOpen(std::string *what) const
{
    // The checks run in a fixed order, and that order decides which open item is reported when
    // several are.
    if (!m_replies.empty())
        *what = format("reply of card command %u unread", m_lastCommand);
    else if (!m_tdo.empty())
        *what = "card TDO unread";
    else if (m_load.active())
        *what = "card FPGA load under way";
    else if (m_batchOpen || m_phase != Phase::Word || m_haveLow)
        *what = "card stream batch without its end word";
    else
        return false;
    return true;
}

void Card::abandonExchange()
{
    // Everything in flight is discarded, including a stored low byte and read-back words not yet
    // released by an end word, so the next write starts on a word boundary.
    m_replies.clear();
    m_tdo.clear();
    m_load.abandon();
    m_phase = Phase::Word;
    m_haveLow = false;
    m_batchOpen = false;
    m_readBack.clear();
}

void Card::queueReply(uint8_t code, const std::vector<uint8_t> &reply)
{
    m_lastCommand = code;
    m_replies.insert(m_replies.end(), reply.begin(), reply.end());
}

// --- commands on endpoint 1 -----------------------------------------------

void Card::command(const uint8_t *msg, size_t n)
{
    if (n == 0) {
        m_log.problem("empty card command write");
        return;
    }
    const uint8_t code = msg[0];
    // Unread replies are dropped on a new command, so the reply queue only ever holds the latest
    // command's answer.
    if (!m_replies.empty()) {
        m_log.problem(format("card command %u sent while %zu reply bytes of command %u are unread; they are dropped",
                             code, m_replies.size(), m_lastCommand));
        m_replies.clear();
    }
    // Every command is counted, even when it is unknown or the wrong length.
    ++m_counts[code];
    const CommandSpec *entry = nullptr;
    // The codes in kCommands are all distinct, so at most one entry matches.
    for (const CommandSpec &c : kCommands)
        if (c.code == code)
            entry = &c;
    if (!entry) {
        m_log.problem(format("unknown card command %u (%zu bytes): no reply", code, n));
        return;
    }
    // The reply starts as status 0 with a zero data byte; a command of the wrong length gets
    // exactly {0, 0}.
    std::vector<uint8_t> reply(2, 0);
    if (entry->length != 0 && n != entry->length) {
        m_log.problem(format("card command %u is %zu bytes long, not %u: status 0", code, n, entry->length));
        queueReply(code, reply);
        return;
    }
    // Command 20 is left out here because finishFpgaLoad applies this fault once the load ends.
    // One flag covers both places, so the fault fires once unless badStatusAlways is set.
    if (m_opt.faults.badStatus == code && code != 20 && (m_opt.faults.badStatusAlways || !m_statusFaultUsed)) {
        m_statusFaultUsed = true;
        m_log.note(format("fault: card command %u answered with status 0", code));
        if (code >= 52 && code <= 55 && n >= 2)
            reply.resize(2 + msg[1], 0);
        queueReply(code, reply);
        return;
    }
    reply[0] = 1;
    (this->*entry->run)(msg, n, reply);
    if (!reply.empty())
        queueReply(code, reply);
}

void Card::cmdBoardStatus(const uint8_t *, size_t, std::vector<uint8_t> &reply)
{
    reply[1] = uint8_t(m_opt.boardStatus);
    // Bit 0x10 of the status stays set once the RAM has taken at least stopAfterWrites writes;
    // zero or less disables it.
    if (m_opt.stopAfterWrites > 0 && m_ram.writes() >= uint64_t(m_opt.stopAfterWrites))
        reply[1] |= 0x10; // the stop input
}

void Card::cmdFirmware(const uint8_t *, size_t, std::vector<uint8_t> &reply) { reply[1] = uint8_t(m_opt.firmware); }

void Card::cmdConfiguration(const uint8_t *, size_t, std::vector<uint8_t> &reply) { reply[1] = m_fpga ? kConfigured : 0; }

void Card::cmdRegWrite(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    const uint8_t reg = msg[1];
    // Registers 12 to 15 read back the levels of ports 1 to 4, so they, like register 0, refuse
    // writes.
    if (reg == 0 || (reg >= 12 && reg <= 15)) {
        m_log.problem(format("write of %u to card control register %u, which is read-only: status 0", msg[2], reg));
        reply[0] = 0;
        return;
    }
    // A write of 0 to register 1 while it holds 17 counts as one clock reset.
    if (reg == 1 && m_ctrl[1] == 17 && msg[2] == 0)
        ++m_clockResets; // the clock block takes effect
    m_ctrl[reg] = msg[2];
    reply[1] = msg[2];
}

void Card::cmdRegRead(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    const uint8_t reg = msg[1];
    reply[1] = reg >= 12 && reg <= 15 ? portLevel(reg - 11) : m_ctrl[reg];
}

void Card::cmdBusWrite(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply)
{
    // Codes 49, 50 and 51 address buses 1, 2 and 3.
    const int bus = msg[0] - 48;
    // msg[1] counts the bytes after it, device included: {50, 3, 24, hi, lo} is 5 bytes, 3 + 2.
    if (n < 3 || n != size_t(msg[1]) + 2) {
        m_log.problem(format("bus-%d write of %zu bytes announcing %u: status 0", bus, n, n > 1 ? msg[1] : 0));
        reply[0] = 0;
        return;
    }
    const uint8_t device = msg[2];
    if (bus == 1 && device == kClockDevice && msg[1] == m_clockBlock.size()) {
        std::copy(msg + 2, msg + n, m_clockBlock.begin());
    } else if (bus == 1 && device == kConverterDevice && msg[1] == 3 && msg[3] == 0xD0 && (msg[4] & 0xF1) == 0x61) {
        m_converterChannel = (msg[4] >> 1) & 7;
    } else if (bus >= 2 && device == kDacDevice && msg[1] == 3) {
        // The 12-bit DAC code is msg[3] followed by the high nibble of msg[4]: 0xAB, 0xC0 gives
        // 0xABC. Bus 2 sets the target and bus 3 the threshold.
        const int code = (msg[3] << 4) | (msg[4] >> 4);
        (bus == 2 ? m_targetCode : m_thresholdCode) = code;
        m_dacWrites.push_back((bus == 2 ? "target:" : "threshold:") + std::to_string(code));
        // Only the latest 32 DAC writes are kept; the oldest goes first.
        if (m_dacWrites.size() > kDacHistory)
            m_dacWrites.erase(m_dacWrites.begin());
    } else {
        m_log.problem(format("bus-%d write of %u bytes to device 0x%02X: no device answers", bus, msg[1], device));
        reply[0] = 0;
    }
}

void Card::cmdBusRead(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply)
{
    // The same length rule as bus writes applies, and a failed check leaves the two-byte status-0
    // reply.
    if (n < 3 || n != size_t(msg[1]) + 2) {
        m_log.problem(format("card read command %u of %zu bytes announcing %u: status 0", msg[0], n, n > 1 ? msg[1] : 0));
        reply[0] = 0;
        return;
    }
    const size_t count = msg[1];
    const uint8_t device = msg[2];
    // The reply grows to status, a zero byte and count data bytes, which stay zero unless a device
    // below answers.
    reply.assign(2 + count, 0);
    reply[0] = 1;
    uint8_t *data = reply.data() + 2;
    // This packs the code the same way the DAC write unpacks it: 0xABC yields 24, 0xAB, 0xC0.
    auto dac = [&](int code) {
        data[0] = kDacDevice;
        data[1] = uint8_t(code >> 4);
        data[2] = uint8_t(code << 4);
    };
    if (msg[0] == 52 && device == kClockDevice && count == m_clockBlock.size()) {
        std::copy(m_clockBlock.begin(), m_clockBlock.end(), data);
    } else if ((msg[0] == 53 || msg[0] == 54) && device == kDacDevice && count == 3) {
        // A negative stored code reads back as 0.
        dac(std::max(0, msg[0] == 53 ? m_targetCode : m_thresholdCode));
    } else if (msg[0] == 55 && device == kConverterDevice && count == 2 && m_converterChannel >= 0) {
        // Only the second data byte carries the sample for the selected channel, and the read
        // needs a channel chosen by an earlier converter write.
        data[1] = m_opt.adc[size_t(m_converterChannel)];
    } else {
        m_log.problem(format("card read command %u of %zu bytes from device 0x%02X: nothing answers (status 0)",
                             msg[0], count, device));
        reply[0] = 0;
    }
}

// --- FPGA load: command 20, then the pieces on endpoint 1 -------------------

void Card::cmdFpgaLoad(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    reply.clear(); // answered after the last piece
    // If start reports the load already complete, the load is finished and answered at once.
    if (m_load.start(msg, kCardFpgaBytes))
        finishFpgaLoad();
}

void Card::loadPiece(const uint8_t *data, size_t n)
{
    if (m_load.piece(data, n))
        finishFpgaLoad();
}

void Card::finishFpgaLoad()
{
    const bool ok = m_load.finish(m_opt.faults.fpgaLoad, m_log);
    // A failed load leaves the FPGA unconfigured, so stream bytes are then ignored until a later
    // load succeeds.
    m_fpga = ok;
    ++(ok ? m_fpgaLoads : m_fpgaFailures);
    // The load's reply has the same shape as command 19's answer: status 1, then 0x02 only when
    // configured.
    std::vector<uint8_t> reply = {1, ok ? kConfigured : uint8_t(0)};
    if (m_opt.faults.badStatus == 20 && (m_opt.faults.badStatusAlways || !m_statusFaultUsed)) {
        m_statusFaultUsed = true;
        reply = {0, 0};
    }
    queueReply(20, reply);
}

// --- ports and pins ---------------------------------------------------------

uint8_t Card::pinMask(int port, std::initializer_list<int> signals) const
{
    uint8_t mask = 0;
    for (int s : signals)
        mask |= uint8_t(1u << m_opt.pinMap[size_t(port - 1)][size_t(s)]);
    return mask;
}

// What the card reads on a port's pins: its own level where it drives them (output
// enabled: stream register 0 for ports 1-2, 2 for ports 3-4), the outside level elsewhere.
uint8_t Card::portLevel(int port) const
{
    // Ports pair up: ports 1 and 2 use shadow 0 with enables in stream register 0, and ports 3 and
    // 4 use shadow 1 with register 2. Odd ports take the low byte and even ports the high byte, so
    // port 4 reads the high bytes of m_streamRegs[2] and m_shadow[1].
    const size_t pair = size_t(port - 1) / 2;
    const unsigned shift = unsigned(port - 1) % 2 * 8;
    const uint8_t enable = uint8_t(m_streamRegs[pair * 2] >> shift);
    const uint8_t out = uint8_t(m_shadow[pair] >> shift);
    return uint8_t((out & enable) | (m_opt.portInputs[size_t(port - 1)] & ~enable));
}

void Card::writeShadow(int which, uint16_t value)
{
    m_shadow[size_t(which)] = value;
    // A pulse on a port's pulse pin: written low, then high.
    for (int half = 0; half < 2; ++half) {
        const int port = which * 2 + half + 1;
        // A pulse counts only when a high pulse pin follows a write that left it low.
        const bool high = (value >> (half * 8)) & pinMask(port, {kPulseSignal});
        bool &low = m_pulseLow[size_t(port - 1)];
        if (high && low) {
            ++m_pulses[size_t(port - 1)];
            // The pulse pin is the card's wait: on the chain's port it holds TCK until the
            // board's wait input (the serial RAM's busy line) is released.
            if (port == 1 && m_chain.connected() && !m_chain.waitForMemory())
                ++m_waitTimeouts;
        }
        // The level is remembered so that the next write to this shadow can detect the low-to-high
        // step.
        low = !high;
    }
    // Pins are reapplied after every shadow write, so the chain's connection and TRST follow the
    // new outputs.
    applyPins();
}

// The chain hangs on port 1: it sees the TAP lines while the card drives any of them,
// and TRST while the card drives its pin low.
void Card::applyPins()
{
    const uint8_t enable = uint8_t(m_streamRegs[0]);
    const uint8_t out = uint8_t(m_shadow[0]);
    m_chain.setConnected((enable & pinMask(1, {1, 2, 3, 4})) != 0);
    const uint8_t trst = pinMask(1, {kTrstSignal});
    const bool asserted = (enable & trst) && !(out & trst);
    // The chain resets only when TRST becomes asserted; repeated writes holding it low do not
    // reset it again.
    if (asserted && !m_trstAsserted)
        m_chain.trstReset();
    m_trstAsserted = asserted;
}

// --- the register-write stream on endpoint 2 --------------------------------

void Card::feed(const uint8_t *data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Skip discards the rest of this write. The reset to Word after the loop makes the next
        // write start afresh on a word boundary.
        if (m_phase == Phase::Skip)
            break;
        if (m_phase == Phase::Tdi) {
            // TDI bytes of a scan may span several writes, with m_need carrying the remainder. i
            // advances by take - 1 because the loop adds one more.
            const size_t take = std::min(m_need, n - i);
            m_tdi.insert(m_tdi.end(), data + i, data + i + take);
            m_need -= take;
            i += take - 1;
            if (m_need == 0) {
                runScan();
                m_phase = Phase::Word;
            }
            continue;
        }
        // Words are little-endian, and a low byte left at the end of a write waits in m_low for
        // the next write.
        if (!m_haveLow) {
            m_low = data[i];
            m_haveLow = true;
            continue;
        }
        m_haveLow = false;
        const uint16_t w = uint16_t(m_low | data[i] << 8);
        if (m_phase == Phase::Value)
            dataWord(w);
        else
            word(w);
    }
    if (m_phase == Phase::Skip) {
        m_phase = Phase::Word;
        m_haveLow = false;
    }
}

void Card::word(uint16_t w)
{
    // 0xFFFF closes a batch. Read-back values reach the TDO queue, low byte first, only at this
    // point, and a batch counts only if some word opened it.
    if (w == kBatchEnd) {
        if (m_batchOpen)
            ++m_batches;
        m_batchOpen = false;
        for (uint16_t v : m_readBack) {
            m_tdo.push_back(uint8_t(v));
            m_tdo.push_back(uint8_t(v >> 8));
        }
        m_readBack.clear();
        return;
    }
    m_header = w;
    const unsigned op = w >> 12;
    // Bits 0 to 9 hold the number; bits 10 and 11 are the flags.
    const unsigned number = w & 0x3FF;
    switch (op) {
    case OpRegister:
        if (number >= kStreamRegisters) {
            m_log.problem(format("stream word 0x%04X writes register %u (0 to 24 exist): the rest of the write is skipped",
                                 w, number));
            m_phase = Phase::Skip;
            return;
        }
        // After its range check, a register word is handled like a port word and takes a value
        // word next.
        [[fallthrough]];
    case OpPorts12:
    case OpPorts34:
        if (op != OpRegister && number != 0)
            m_log.problem(format("port word 0x%04X with a number field of %u, not 0", w, number));
        if (w & kReadBackFlag)
            m_batchOpen = true;
        m_phase = Phase::Value;
        return;
    case OpTms:
        // The number is the clock count minus one, so at most 16 clocks fit in the 16-bit value
        // word.
        if (number > 15) {
            m_log.problem(format("TMS word 0x%04X asks for %u clocks (at most 16): the rest of the write is skipped", w,
                                 number + 1));
            m_phase = Phase::Skip;
            return;
        }
        m_batchOpen = true;
        m_phase = Phase::Value;
        return;
    case OpScan: {
        m_batchOpen = true;
        m_scanBits = number + 1;
        // Bytes are padded to an even count to keep the stream word-aligned. 13 bits (number 12)
        // need 2 bytes, while 17 bits need 3 bytes, padded to 4.
        const size_t bytes = (m_scanBits + 7) / 8;
        m_need = bytes + (bytes & 1);
        m_tdi.clear();
        m_phase = Phase::Tdi;
        return;
    }
    // An end-of-vector word has no value word; only the latest 32 numbers are kept.
    case OpEndOfVector:
        m_batchOpen = true;
        ++m_endOfVectorWords;
        m_endOfVector.push_back(number);
        if (m_endOfVector.size() > kDacHistory)
            m_endOfVector.erase(m_endOfVector.begin());
        return;
    default:
        m_log.problem(format("stream word 0x%04X has opcode %u, which the card does not know: the rest of the write is "
                             "skipped",
                             w, op));
        m_phase = Phase::Skip;
    }
}

void Card::dataWord(uint16_t v)
{
    // The phase returns to Word first, so each header takes exactly one value word.
    m_phase = Phase::Word;
    const unsigned op = m_header >> 12;
    if (op == OpTms) {
        ++m_tmsWords;
        const unsigned clocks = (m_header & 0x3FF) + 1;
        // TMS bits go out from bit 0 upward: header number 4 with value 0x1F gives 5 clocks with
        // TMS high.
        for (unsigned k = 0; k < clocks; ++k)
            m_chain.clock((v >> k) & 1, false);
        return;
    }
    if (op == OpRegister) {
        ++m_registerWords;
        // word() has already rejected numbers of 25 and above, so the index stays within the 25
        // stream registers.
        m_streamRegs[m_header & 0x3FF] = v;
        applyPins();
    } else {
        ++m_portWords;
        writeShadow(op == OpPorts12 ? 0 : 1, v);
    }
    // Read-back values wait in m_readBack until the batch's end word releases them.
    if (m_header & kReadBackFlag)
        m_readBack.push_back(v);
}

void Card::runScan()
{
    ++m_scanWords;
    m_scanBitsTotal += m_scanBits;
    const bool capture = m_header & kCaptureFlag;
    // Without capture, out stays empty and nothing is queued. With capture, all m_tdi.size() bytes
    // are queued, padding included.
    std::vector<uint8_t> out(capture ? m_tdi.size() : 0, 0);
    m_chain.scan(m_tdi.data(), m_scanBits, (m_header & kLeaveFlag) != 0, capture ? out.data() : nullptr);
    m_tdo.insert(m_tdo.end(), out.begin(), out.end());
}

// --- status -----------------------------------------------------------------

std::string Card::status() const
{
    std::ostringstream s;
    auto list = [&s](const char *key, auto begin, auto end, auto show) {
        s << key << "=";
        for (auto it = begin; it != end; ++it)
            s << (it == begin ? "" : ",") << show(*it);
        s << "\n";
    };
    auto hex4 = [](unsigned v) { return format("0x%04X", v); };
    s << "card_interface=" << (m_opt.pipes ? "pipes" : "ioctl") << "\n";
    s << "card_fpga=" << (m_fpga ? 1 : 0) << "\n";
    s << "card_fpga_loads=" << m_fpgaLoads << "\n";
    s << "card_fpga_load_failures=" << m_fpgaFailures << "\n";
    s << "card_tap_connected=" << (m_chain.connected() ? 1 : 0) << "\n";
    s << "card_tap_state=" << unsigned(m_chain.state()) << "\n";
    s << "card_tap_state_name=" << tapStateName(m_chain.state()) << "\n";
    list("card_instructions", m_chain.devices().begin(), m_chain.devices().end(), [this](const ChainDevice &d) {
        // The index is d's position within devices(), taken from its address.
        return format("0x%02X", m_chain.instruction(size_t(&d - m_chain.devices().data())));
    });
    // card_trst reports the line level: 0 while the card holds TRST asserted.
    s << "card_trst=" << (m_trstAsserted ? 0 : 1) << "\n";
    list("card_stream_registers", m_streamRegs.begin(), m_streamRegs.end(), hex4);
    list("card_port_shadows", m_shadow.begin(), m_shadow.end(), hex4);
    s << "card_port_levels=";
    for (int p = 1; p <= 4; ++p)
        s << (p > 1 ? "," : "") << format("0x%02X", portLevel(p));
    s << "\n";
    s << "card_control_registers=" << format("1:%u,4:%u,6:%u", m_ctrl[1], m_ctrl[4], m_ctrl[6]) << "\n";
    s << "card_clock_block=" << hexBytes(m_clockBlock.data(), m_clockBlock.size()) << "\n";
    s << "card_clock_resets=" << m_clockResets << "\n";
    s << "card_converter_channel=" << m_converterChannel << "\n";
    s << "card_target_code=" << m_targetCode << "\n";
    s << "card_threshold_code=" << m_thresholdCode << "\n";
    list("card_dac_writes", m_dacWrites.begin(), m_dacWrites.end(), [](const std::string &t) { return t; });
    list("card_pulses", m_pulses.begin(), m_pulses.end(), [](unsigned v) { return v; });
    s << "card_ram_writes=" << m_ram.writes() << "\n";
    s << "card_ram_lost_writes=" << m_ram.lostWrites() << "\n";
    list("card_commands", m_counts.begin(), m_counts.end(),
         [](const std::pair<const int, unsigned> &c) { return std::to_string(c.first) + ":" + std::to_string(c.second); });
    return s.str();
}

std::string Card::counters() const
{
    std::ostringstream s;
    s << "card_tck_clocks=" << m_chain.clocks() << "\n";
    s << "card_stream_batches=" << m_batches << "\n";
    s << "card_tms_words=" << m_tmsWords << "\n";
    s << "card_scan_words=" << m_scanWords << "\n";
    s << "card_scan_bits=" << m_scanBitsTotal << "\n";
    s << "card_register_words=" << m_registerWords << "\n";
    s << "card_port_words=" << m_portWords << "\n";
    s << "card_end_of_vector_words=" << m_endOfVectorWords << "\n";
    s << "card_wait_timeouts=" << m_waitTimeouts << "\n";
    s << "card_end_of_vector=";
    for (size_t i = 0; i < m_endOfVector.size(); ++i)
        s << (i ? "," : "") << format("0x%03X", m_endOfVector[i]);
    s << "\n";
    return s.str();
}

} // namespace jtagsim
