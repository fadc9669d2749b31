/*
 * Simulates the first-generation controller behind the driver. Control transfers carry a firmware
 * download: the core is held, records are counted, and releasing the core takes the controller off
 * the bus until a time set from the re-enumeration delay. Bulk writes on endpoint 1 are commands,
 * dispatched through kCommands, unless an FPGA load or pump data phase is open; replies queue for
 * endpoint 129. Endpoint 2 feeds the scan stream, whose TDO queues for endpoint 134. m_firmware
 * and m_fpga gate what answers, and configByte reflects both.
 */
#include "gen1controller.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>

namespace jtagsim {

namespace {

// These bits combine in configByte, together with bit 0 for the fast clock.
constexpr uint8_t kConfigured = 0x02; // configuration byte: FPGA configured
constexpr uint8_t kShared = 0x80;     // configuration byte: the loader variant may be shared
constexpr uint8_t kClockDevice = 0xB0;
constexpr uint8_t kDacDevice = 24;
constexpr uint8_t kEepromBus = 80;
// Multi-byte EEPROM writes wrap modulo this size.
constexpr size_t kEepromSize = 65536;

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 255 characters, the size of the local buffer.
std::string format(const char *fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

} // namespace

// Every command of the controller: code, bytes sent (0: checked by the handler), reply bytes.
const Gen1Controller::CommandSpec Gen1Controller::kCommands[] = {
    {1, 4, 2, &Gen1Controller::cmdTrst},
    {2, 4, 2, &Gen1Controller::cmdConfigureIo},
    {3, 4, 2, &Gen1Controller::cmdBoardStatus},
    {4, 4, 2, &Gen1Controller::cmdSetIo},
    {8, 0, 2, &Gen1Controller::cmdBusWrite},
    {10, 0, 2, &Gen1Controller::cmdBusRead},
    {11, 4, 2, &Gen1Controller::cmdHardware},
    {12, 4, 2, &Gen1Controller::cmdClockMode},
    {13, 4, 2, &Gen1Controller::cmdBoard},
    {14, 0, 2, &Gen1Controller::cmdEepromWrite},
    {15, 4, 2, &Gen1Controller::cmdDisconnect},
    {16, 4, 2, &Gen1Controller::cmdClear},
    {17, 4, 0, &Gen1Controller::cmdTapEnable},
    {18, 4, 2, &Gen1Controller::cmdReload},
    {19, 4, 2, &Gen1Controller::cmdConfiguration},
    {20, 4, 0, &Gen1Controller::cmdFpgaLoad},
    {21, 4, 2, &Gen1Controller::cmdTapConnect},
    {22, 1, 0, &Gen1Controller::cmdRelease},
    {23, 3, 3, &Gen1Controller::cmdPumpStart},
    {25, 1, 2, &Gen1Controller::cmdPumpRead},
    {32, 3, 3, &Gen1Controller::cmdPumpStart},
    {33, 5, 2, &Gen1Controller::cmdShortSlot},
    {34, 3, 2, &Gen1Controller::cmdRegWrite},
    {35, 2, 2, &Gen1Controller::cmdRegRead},
    {36, 4, 2, &Gen1Controller::cmdEepromRead},
};

// The in-use fault forces the running state and the old-driver fault forces driver level 29.
// Firmware counts as present for the ready variant or when running. Register 15 starts at the user
// count only when running. Byte 0 of the clock block holds the device address, so a read-back
// returns it.
Gen1Controller::Gen1Controller(const Gen1Options &options, Log &log)
    : m_opt(options), m_log(log), m_ram(unsigned(options.ramReadyAfter)), m_stream(m_chain, m_shortSlots),
      m_eeprom(kEepromSize, 0xFF)
{
    m_chain.setMemory(&m_ram);
    if (m_opt.faults.inUse)
        m_opt.running = true;
    if (m_opt.faults.oldDriver)
        m_opt.driverLevel = 29;
    m_firmware = m_opt.readyVariant || m_opt.running;
    m_fpga = m_opt.running;
    if (m_opt.running)
        m_regs[15] = uint8_t(m_opt.users);
    m_clockBlock[0] = kClockDevice;
}

std::vector<std::string> Gen1Controller::presentInterfaces(int64_t nowMs) const
{
    // Absence ends only by the clock comparison. m_offBus stays set, and a negative m_backAtMs
    // means the controller never returns.
    if (m_offBus && (m_backAtMs < 0 || nowMs < m_backAtMs))
        return {};
    return {m_opt.readyVariant ? kReadyInterface : kLoaderInterface};
}

int64_t Gen1Controller::msUntilBusChange(int64_t nowMs) const
{
    // For example, released at 1000 ms with a 500 ms delay: at 1200 ms this gives 300, and from
    // 1500 ms it gives -1.
    if (!m_offBus || m_backAtMs < 0 || nowMs >= m_backAtMs)
        return -1;
    return m_backAtMs - nowMs;
}

std::vector<std::string> Gen1Controller::takeDropped()
{
    // The swap empties m_dropped, so each dropped interface is reported once.
    std::vector<std::string> d;
    d.swap(m_dropped);
    return d;
}

// For example, a configured loader variant with the fast clock and no in-use fault gives
// 0x02|0x01|0x80 = 0x83.
uint8_t Gen1Controller::configByte() const
{
    if (!m_firmware || !m_fpga)
        return 0;
    uint8_t v = kConfigured;
    if (m_opt.fastClock)
        v |= 0x01;
    if (!m_opt.readyVariant && !m_opt.faults.inUse)
        v |= kShared;
    return v;
}

bool Gen1Controller::control(const Link &link, uint16_t address, const uint8_t *data, size_t n, int64_t nowMs)
{
    // A one-byte write to kCpuControl with bit 0 set holds the core and restarts the record count.
    // With bit 0 clear, it releases the core, but only if it was held.
    if (address == kCpuControl && n == 1) {
        if (data[0] & 1) {
            m_coreHeld = true;
            m_dlRecords = m_dlBytes = 0;
            m_dlFault.clear();
            m_log.note("core held in reset: firmware download begins");
            return true;
        }
        if (!m_coreHeld)
            return true;
        // The core starts the downloaded program, which leaves the bus and comes back.
        m_coreHeld = false;
        ++m_downloads;
        // A download with no bad record still fails unless both the record count and the byte
        // count equal the expected firmware totals.
        if (m_dlFault.empty() && (m_dlRecords != kFirmwareRecords || m_dlBytes != kFirmwareBytes))
            m_dlFault = format("%zu records with %zu bytes, not %zu records with %zu bytes", m_dlRecords, m_dlBytes,
                               kFirmwareRecords, kFirmwareBytes);
        m_firmware = m_dlFault.empty();
        if (!m_firmware)
            m_log.problem("firmware download refused: " + m_dlFault + "; the controller comes back without firmware");
        // Leaving the bus drops the FPGA, the open handle, any exchange under way and the TAP
        // connection. With no-reenumerate, m_backAtMs stays -1 and the controller never returns.
        m_fpga = false;
        m_offBus = true;
        m_backAtMs = m_opt.faults.noReenumerate ? -1 : nowMs + m_opt.reenumerateMs;
        m_dropped.push_back(link.iface);
        abandonExchange();
        m_chain.setConnected(false);
        m_log.note("core released: the controller leaves the bus");
        return true;
    }
    // Writes while the core runs are logged but still succeed.
    if (!m_coreHeld) {
        m_log.problem(format("control write of %zu bytes to 0x%04X while the core runs", n, address));
        return true;
    }
    // Only the first bad record is kept. Every record is counted, whether good or bad.
    if (m_dlFault.empty()) {
        if (n < 1 || n > 16)
            m_dlFault = format("a record of %zu bytes at 0x%04X (1 to 16 expected)", n, address);
        else if (size_t(address) + n - 1 > kFirmwareLast)
            m_dlFault = format("a record at 0x%04X-0x%04zX beyond 0x%04X", address, address + n - 1, kFirmwareLast);
    }
    ++m_dlRecords;
    m_dlBytes += n;
    return true;
}

bool Gen1Controller::bulkOut(const Link &link, uint8_t endpoint, const uint8_t *data, size_t n)
{
    // Endpoint 1 order: an open FPGA load takes the data, then an open pump phase. Only after
    // those is a write checked as a command, so the command fault never hits a data piece.
    if (endpoint == 1) {
        if (m_load.active())
            loadPiece(data, n);
        else if (m_pump.active)
            pumpPiece(data, n);
        else if (n > 0 && data[0] == m_opt.faults.failCommand && !m_commandFaultUsed) {
            m_commandFaultUsed = true;
            m_log.note("fault: the write of command " + std::to_string(data[0]) + " fails");
            return false;
        } else
            command(link, data, n);
        return true;
    }
    if (endpoint == 2) {
        // Stream bytes sent without firmware and FPGA are dropped, but the write still succeeds.
        if (!m_firmware || !m_fpga) {
            m_log.problem(format("%zu stream bytes while the FPGA is not configured: ignored", n));
            return true;
        }
        m_tdoScratch.clear();
        m_stream.feed(data, n, m_tdoScratch, [this](const std::string &t) { m_log.problem(t); });
        m_tdo.insert(m_tdo.end(), m_tdoScratch.begin(), m_tdoScratch.end());
        return true;
    }
    m_log.problem(format("bulk write to endpoint %u, which is not an out endpoint of the controller", endpoint));
    return false;
}

bool Gen1Controller::bulkIn(const Link &, uint8_t endpoint, uint8_t *data, size_t n)
{
    std::deque<uint8_t> *queue = endpoint == 129 ? &m_replies : endpoint == 134 ? &m_tdo : nullptr;
    if (!queue) {
        m_log.problem(format("bulk read from endpoint %u, which is not an in endpoint of the controller", endpoint));
        return false;
    }
    // A read must find all n bytes queued. A short queue fails the read and consumes nothing.
    if (queue->size() < n) {
        m_log.problem(format("read of %zu bytes from endpoint %u with %zu pending: the read times out", n, endpoint,
                             queue->size()));
        return false;
    }
    std::copy(queue->begin(), queue->begin() + long(n), data);
    queue->erase(queue->begin(), queue->begin() + long(n));
    return true;
}

// Every link and endpoint gets the same configured size.
uint32_t Gen1Controller::transferSize(const Link &, uint8_t) { return uint32_t(m_opt.transferSize); }

void Gen1Controller::closed(const Link &) {}

// The checks are in priority order: unread reply, unread TDO, FPGA load, pump phase, then an open
// scan batch.
bool Gen1Controller::exchangeOpen(std::string *what) const
{
    // Texts without running counts, so the status file does not change with every piece.
    if (!m_replies.empty())
        *what = format("reply of command %u unread", m_lastCommand);
    else if (!m_tdo.empty())
        *what = "TDO unread";
    else if (m_load.active())
        *what = "FPGA load under way";
    else if (m_pump.active)
        *what = "pump discretes data phase";
    else if (m_stream.batchOpen())
        *what = "scan batch without its last-word flag";
    else
        return false;
    return true;
}

void Gen1Controller::abandonExchange()
{
    // Resets every pending queue and data phase, but leaves configuration, firmware and FPGA state
    // alone.
    m_replies.clear();
    m_tdo.clear();
    m_load.abandon();
    m_pump = Pump();
    m_stream.abandon();
}

void Gen1Controller::queueReply(uint8_t code, const std::vector<uint8_t> &reply)
{
    // m_lastCommand names the owner of queued reply bytes in later messages.
    m_lastCommand = code;
    m_replies.insert(m_replies.end(), reply.begin(), reply.end());
}

void Gen1Controller::command(const Link &, const uint8_t *msg, size_t n)
{
    if (n == 0) {
        m_log.problem("empty command write");
        return;
    }
    const uint8_t code = msg[0];
    // A new command drops any unread reply of the previous one.
    if (!m_replies.empty()) {
        m_log.problem(format("command %u sent while %zu reply bytes of command %u are unread; they are dropped", code,
                             m_replies.size(), m_lastCommand));
        m_replies.clear();
    }
    // Counting happens before any check, so commands that get no reply are counted too.
    ++m_counts[code];
    if (!m_firmware) {
        // Only the loader answers before the firmware runs: "not configured".
        if (code == 19 && n == 4)
            queueReply(code, {1, 0});
        else
            m_log.note(format("command %u before the firmware runs: no reply", code));
        return;
    }
    // A linear search where the last match would win; the codes in the table are unique.
    const CommandSpec *entry = nullptr;
    for (const CommandSpec &c : kCommands)
        if (c.code == code)
            entry = &c;
    if (!entry) {
        m_log.problem(format("unknown command %u (%zu bytes): no reply", code, n));
        return;
    }
    std::vector<uint8_t> reply(entry->reply, 0);
    // On a length mismatch, the all-zero reply (status 0) is still queued when the command has
    // one.
    if (entry->length != 0 && n != entry->length) {
        m_log.problem(format("command %u is %zu bytes long, not %u: status 0", code, n, entry->length));
        if (!reply.empty())
            queueReply(code, reply);
        return;
    }
    // Command 20 is left out because its reply is built in finishFpgaLoad, which applies this
    // fault itself.
    if (m_opt.faults.badStatus == code && code != 20 && (m_opt.faults.badStatusAlways || !m_statusFaultUsed)) {
        m_statusFaultUsed = true;
        m_log.note(format("fault: command %u answered with status 0", code));
        if (!reply.empty())
            queueReply(code, reply);
        return;
    }
    // Status becomes 1 only after all checks pass. A handler may set it back to 0, or resize or
    // replace the reply.
    if (!reply.empty())
        reply[0] = 1;
    (this->*entry->run)(msg, n, reply);
    if (!reply.empty())
        queueReply(code, reply);
}

// --- commands -------------------------------------------------------------

void Gen1Controller::cmdTrst(const uint8_t *msg, size_t, std::vector<uint8_t> &)
{
    // A TRST value of 0 resets the chain; any other value is only stored.
    m_trst = msg[1];
    if (m_trst == 0)
        m_chain.trstReset();
}

void Gen1Controller::cmdConfigureIo(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    // An index beyond the table gives status 0 and changes nothing.
    if (msg[1] >= m_ioConfig.size()) {
        reply[0] = 0;
        return;
    }
    m_ioConfig[msg[1]] = msg[2];
}

void Gen1Controller::cmdBoardStatus(const uint8_t *, size_t, std::vector<uint8_t> &reply)
{
    uint8_t value = uint8_t(m_opt.boardStatus);
    // For example, with stopAfterWrites 3 and three RAM writes done, board status 0 reads 0x10.
    if (m_opt.stopAfterWrites > 0 && m_ram.writes() >= uint64_t(m_opt.stopAfterWrites))
        value |= 0x10; // the stop input
    reply[1] = value;
}

void Gen1Controller::cmdSetIo(const uint8_t *msg, size_t, std::vector<uint8_t> &) { m_ioOut = msg[1]; }

void Gen1Controller::cmdBusWrite(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply)
{
    // Byte 1 counts the bytes after itself, starting with the device byte, so n must be byte 1
    // plus 2.
    if (n < 3 || n != size_t(msg[1]) + 2) {
        m_log.problem(format("configuration-bus write of %zu bytes announcing %u: status 0", n, n > 1 ? msg[1] : 0));
        reply[0] = 0;
        return;
    }
    const uint8_t device = msg[2];
    if (device == kClockDevice && msg[1] == m_clockBlock.size()) {
        // The copy starts at the device byte, so clock block byte 0 stays the device address.
        std::copy(msg + 2, msg + n, m_clockBlock.begin());
    } else if (device == kDacDevice && msg[1] == 3) {
        // A 12-bit code from byte 3 and the high nibble of byte 4. For example, AB C0 gives 0xABC
        // = 2748.
        m_voltageCode = (msg[3] << 4) | (msg[4] >> 4);
    } else {
        m_log.problem(format("configuration-bus write of %u bytes to device 0x%02X: no device answers", msg[1], device));
        reply[0] = 0;
    }
}

void Gen1Controller::cmdBusRead(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply)
{
    // Only a read-back of the whole clock block is accepted.
    if (n < 3 || n != size_t(msg[1]) + 2 || msg[2] != kClockDevice || msg[1] != m_clockBlock.size()) {
        m_log.problem(format("configuration-bus read-back of %zu bytes: only the 18-byte clock block reads back", n));
        reply[0] = 0;
        return;
    }
    // The reply grows to status, one zero byte, then the 18 clock-block bytes.
    reply.resize(2 + m_clockBlock.size(), 0);
    std::copy(m_clockBlock.begin(), m_clockBlock.end(), reply.begin() + 2);
}

void Gen1Controller::cmdHardware(const uint8_t *, size_t, std::vector<uint8_t> &reply)
{
    // For example, revision 2 gives 8.
    reply[1] = uint8_t(m_opt.hardwareRev << 2);
}

void Gen1Controller::cmdClockMode(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    m_clockMode = msg[1];
    // Reports the driver level, which is 29 under the old-driver fault.
    reply[1] = uint8_t(m_opt.driverLevel);
}

void Gen1Controller::cmdBoard(const uint8_t *msg, size_t, std::vector<uint8_t> &)
{
    // A later write to the same key overwrites the earlier value.
    m_boardCmds[msg[1]] = msg[2];
}

void Gen1Controller::cmdEepromWrite(const uint8_t *msg, size_t n, std::vector<uint8_t> &reply)
{
    // Three bytes write one boot-record byte at addresses 0-255 only.
    if (n == 3) { // one byte of the boot record
        m_eeprom[msg[1]] = msg[2];
    } else if (n >= 4 && n <= 35) { // firmware image: address high, low, up to 32 bytes
        // The address is big-endian. For example, 35 bytes at 0x1234 fill 0x1234-0x1253, and
        // writes past 0xFFFF wrap to 0.
        const size_t address = size_t(msg[1]) << 8 | msg[2];
        for (size_t i = 3; i < n; ++i)
            m_eeprom[(address + i - 3) % kEepromSize] = msg[i];
    } else {
        m_log.problem(format("EEPROM write of %zu bytes (3 to 35 expected): status 0", n));
        reply[0] = 0;
        return;
    }
    reply[1] = 1;
}

void Gen1Controller::cmdDisconnect(const uint8_t *, size_t, std::vector<uint8_t> &)
{
    // A program leaves; the pins stay with the chain while other users are counted.
    if (m_regs[15] < 2)
        m_chain.setConnected(false);
}

void Gen1Controller::cmdClear(const uint8_t *, size_t, std::vector<uint8_t> &) { ++m_clears; }

void Gen1Controller::cmdTapEnable(const uint8_t *msg, size_t, std::vector<uint8_t> &) { m_tapEnable = msg[1]; }

void Gen1Controller::cmdReload(const uint8_t *, size_t, std::vector<uint8_t> &) { ++m_reloads; }

void Gen1Controller::cmdConfiguration(const uint8_t *, size_t, std::vector<uint8_t> &reply)
{
    // Zero unless both the firmware and the FPGA are present.
    reply[1] = configByte();
}

void Gen1Controller::cmdTapConnect(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    // 0 connects, 1 disconnects, and any other value gives status 0.
    if (msg[1] > 1) {
        reply[0] = 0;
        return;
    }
    m_chain.setConnected(msg[1] == 0);
}

void Gen1Controller::cmdRelease(const uint8_t *, size_t, std::vector<uint8_t> &)
{
    // The last user has gone: the count starts again and the pins are released.
    ++m_releases;
    m_regs[15] = 0;
    m_chain.setConnected(false);
}

void Gen1Controller::cmdShortSlot(const uint8_t *msg, size_t, std::vector<uint8_t> &)
{
    // A 24-bit little-endian value keyed by byte 4. For example, 10 27 00 05 stores 0x2710 = 10000
    // at key 5.
    m_shortSlots[msg[4]] = uint32_t(msg[1]) | uint32_t(msg[2]) << 8 | uint32_t(msg[3]) << 16;
}

void Gen1Controller::cmdRegWrite(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    m_regs[msg[1]] = msg[2];
    // Echoes the stored value back as confirmation.
    reply[1] = m_regs[msg[1]];
}

void Gen1Controller::cmdRegRead(const uint8_t *msg, size_t, std::vector<uint8_t> &reply) { reply[1] = m_regs[msg[1]]; }

void Gen1Controller::cmdEepromRead(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    // Only byte 2 gives the address, so reads start in the first 256 bytes.
    const size_t count = msg[3];
    if (msg[1] != kEepromBus || count == 0 || count > 64) {
        m_log.problem(format("EEPROM read at bus address %u of %zu bytes: status 0", msg[1], count));
        reply[0] = 0;
        return;
    }
    // The reply is replaced by status plus count data bytes, not the table's two bytes.
    reply.assign(1 + count, 0);
    reply[0] = 1;
    for (size_t i = 0; i < count; ++i)
        reply[1 + i] = m_eeprom[msg[2] + i];
}

// --- FPGA load and pump discretes: data phases on endpoint 1 ---------------

void Gen1Controller::cmdFpgaLoad(const uint8_t *msg, size_t, std::vector<uint8_t> &)
{
    // The expected size depends on the variant. A 0-block load finishes at once and fails on
    // length.
    if (m_load.start(msg, m_opt.readyVariant ? kReadyFpgaBytes : kLoaderFpgaBytes))
        finishFpgaLoad();
}

void Gen1Controller::loadPiece(const uint8_t *data, size_t n)
{
    if (m_load.piece(data, n))
        finishFpgaLoad();
}

void Gen1Controller::finishFpgaLoad()
{
    // A refused or bad image leaves the FPGA unconfigured, even if it was configured before.
    const bool ok = m_load.finish(m_opt.faults.fpgaLoad, m_log);
    m_fpga = ok;
    ++(ok ? m_fpgaLoads : m_fpgaFailures);
    // The second byte is the configuration byte, which is nonzero only with firmware present.
    std::vector<uint8_t> reply = {1, ok ? configByte() : uint8_t(0)};
    if (m_opt.faults.badStatus == 20 && (m_opt.faults.badStatusAlways || !m_statusFaultUsed)) {
        m_statusFaultUsed = true;
        reply = {0, 0};
    }
    queueReply(20, reply);
}

void Gen1Controller::cmdPumpStart(const uint8_t *msg, size_t, std::vector<uint8_t> &reply)
{
    m_pump = Pump();
    m_pump.active = true;
    m_pump.code = msg[0];
    // The packet count is little-endian in bytes 1-2 and is echoed back in reply bytes 1-2.
    m_pump.packets = long(msg[1]) | long(msg[2]) << 8;
    reply[1] = msg[1];
    reply[2] = msg[2];
}

void Gen1Controller::pumpPiece(const uint8_t *data, size_t n)
{
    // The first byte of the data phase is what command 25 returns afterwards.
    if (m_pump.received == 0 && n > 0)
        m_pumpValue = data[0];
    if (n > 1024)
        m_log.problem(format("pump discretes piece of %zu bytes (at most 1024)", n));
    m_pump.received += n;
    for (size_t i = 0; i < n; ++i)
        m_pump.sum = uint8_t(m_pump.sum + data[i]);
    // The phase ends once more than (packets - 1) * 64 bytes arrive. For example, with 17 packets
    // a first piece of 1024 bytes keeps it open, and the next piece of up to 64 bytes ends it.
    // With 0 packets the first piece ends it.
    if (long(m_pump.received) > (m_pump.packets - 1) * 64) {
        if (long(m_pump.received) > m_pump.packets * 64)
            m_log.problem(format("command %u announced %ld packets (up to %ld bytes) but %zu bytes came", m_pump.code,
                                 m_pump.packets, m_pump.packets * 64, m_pump.received));
        const uint8_t code = m_pump.code;
        ++(code == 23 ? m_pumpLoads : m_pumpShifts);
        m_pumpLast = format("%u:%zu:%02X", code, m_pump.received, m_pump.sum);
        m_pump = Pump();
        queueReply(code, {1, 0});
    } else if (n != 1024) {
        m_log.problem(format("pump discretes piece of %zu bytes before the last (1024 expected)", n));
    }
}

// Still returns the last pump's first byte after that phase has ended.
void Gen1Controller::cmdPumpRead(const uint8_t *, size_t, std::vector<uint8_t> &reply) { reply[1] = m_pumpValue; }

// --- status ---------------------------------------------------------------

std::string Gen1Controller::status() const
{
    // State lines only; the fast-changing scan counts are in counters(). ram_last_write prints "-"
    // until the RAM has been written.
    std::ostringstream s;
    s << "generation=1\n";
    s << "interface=" << (m_opt.readyVariant ? "ready" : "loader") << "\n";
    s << "firmware=" << (m_firmware ? 1 : 0) << "\n";
    s << "firmware_downloads=" << m_downloads << "\n";
    s << "fpga=" << (m_fpga ? 1 : 0) << "\n";
    s << "fpga_loads=" << m_fpgaLoads << "\n";
    s << "fpga_load_failures=" << m_fpgaFailures << "\n";
    s << "config_byte=" << format("0x%02X", configByte()) << "\n";
    s << "register15=" << unsigned(m_regs[15]) << "\n";
    s << "tap_connected=" << (m_chain.connected() ? 1 : 0) << "\n";
    s << "tap_state=" << unsigned(m_chain.state()) << "\n";
    s << "tap_state_name=" << tapStateName(m_chain.state()) << "\n";
    s << "instructions=";
    for (size_t i = 0; i < m_chain.devices().size(); ++i)
        s << (i ? "," : "") << format("0x%02X", m_chain.instruction(i));
    s << "\n";
    s << "trst=" << m_trst << "\n";
    s << "voltage_code=" << m_voltageCode << "\n";
    s << "clock_block=" << hexBytes(m_clockBlock.data(), m_clockBlock.size()) << "\n";
    s << "clock_mode=" << m_clockMode << "\n";
    s << "io_config=";
    for (size_t i = 0; i < m_ioConfig.size(); ++i)
        s << (i ? "," : "") << unsigned(m_ioConfig[i]);
    s << "\n";
    s << "io_out=" << unsigned(m_ioOut) << "\n";
    s << "board_cmds=";
    bool first = true;
    for (const auto &b : m_boardCmds) {
        s << (first ? "" : ",") << b.first << ":" << b.second;
        first = false;
    }
    s << "\n";
    s << "tap_enable=" << m_tapEnable << "\n";
    s << "clears=" << m_clears << "\n";
    s << "releases=" << m_releases << "\n";
    s << "reloads=" << m_reloads << "\n";
    s << "pump_loads=" << m_pumpLoads << "\n";
    s << "pump_shifts=" << m_pumpShifts << "\n";
    s << "pump_last=" << m_pumpLast << "\n";
    s << "short_slots=" << m_shortSlots.size() << "\n";
    s << "ram_writes=" << m_ram.writes() << "\n";
    s << "ram_lost_writes=" << m_ram.lostWrites() << "\n";
    s << "ram_ready=" << (m_ram.ready() ? 1 : 0) << "\n";
    s << "ram_sum=" << format("0x%08X", m_ram.sum()) << "\n";
    s << "ram_last_write=";
    if (m_ram.lastAddress() < 0)
        s << "-\n";
    else
        s << format("%04lX:%04X", m_ram.lastAddress(), m_ram.word(size_t(m_ram.lastAddress()))) << "\n";
    s << "eeprom_boot=" << hexBytes(m_eeprom.data(), 8) << "\n";
    s << "commands=";
    first = true;
    for (const auto &c : m_counts) {
        s << (first ? "" : ",") << c.first << ":" << c.second;
        first = false;
    }
    s << "\n";
    return s.str();
}

std::string Gen1Controller::counters() const
{
    // These values change with every scan batch, so they are kept apart from the state in
    // status().
    std::ostringstream s;
    s << "tck_clocks=" << m_chain.clocks() << "\n";
    s << "stream_batches=" << m_stream.batches() << "\n";
    s << "tms_words=" << m_stream.tmsWords() << "\n";
    s << "scan_words=" << m_stream.scanWords() << "\n";
    s << "scan_bits=" << m_stream.scanBits() << "\n";
    s << "short_scans=" << m_stream.shortScans() << "\n";
    s << "wait_flags=" << m_stream.waitFlags() << "\n";
    s << "wait_timeouts=" << m_stream.waitTimeouts() << "\n";
    s << "ram_captures=" << m_ram.captures() << "\n";
    return s.str();
}

} // namespace jtagsim
