#pragma once
// Second-generation card: commands on endpoints 1/129, the register-write and scan stream on
// endpoint 2 (TDO and register values back on 134), and the operations of the back-end table.
#include "gen1/taptables.h"

#include <cstdint>
#include <vector>

namespace kestre::gen2 {

constexpr int kEpCommand = 1;
constexpr int kEpReply = 129;
constexpr int kEpStream = 2;
constexpr int kEpTdo = 134;

// Stream words.
constexpr uint16_t kBatchEnd = 0xFFFF;
constexpr uint16_t kOpRegister = 0x1000;
constexpr uint16_t kOpPorts12 = 0x5000;
constexpr uint16_t kOpPorts34 = 0x6000;
constexpr uint16_t kOpTms = 0x9000;
constexpr uint16_t kOpScan = 0xB000;
constexpr uint16_t kScanCapture = 0x0800;
constexpr uint16_t kScanLeaveShift = 0x0400;

// Command exchange (no lock, no device check): sends n bytes built in the command buffer,
// reads n reply bytes; the last transfer result, status and value are kept.
int sendCommand(uint32_t n);
int readReply(uint32_t n, int endpoint = kEpReply);
// Sends and reads the reply: 0 when both transfers worked and the status byte is 1, else -3.
int exchange(uint32_t n, uint32_t replyLength = 2);
// Stream of n 16-bit words on endpoint 2 (no lock, no device check).
int sendWords(const uint16_t *words, uint32_t n);

bool takeLock();
void releaseLock();
// Closes the device (or the pipes), so that the next operation reopens it; -3.
int failLocked();
// Takes the lock and checks the device; false (the lock released, the device closed) on failure.
bool begin();

// Open sequence (the caller holds the lock).
int deviceCheck(const uint8_t *fpgaImage = nullptr, uint32_t fpgaLength = 0);
int deviceUnCheck();
// Every port back on the identity pin map.
void defaultPinMap();

// Locked building blocks: one control register, one stream register, one port shadow.
int writeControl(uint8_t reg, uint8_t value);
int readControl(uint8_t reg, uint8_t &value);
int writeRegister(int reg, uint16_t value);
int writePorts12(uint16_t value);
int writePorts34(uint16_t value);

// Pin-map helpers for port 1 (0-based port index for pinBit).
uint16_t pinBit(int port, int signal);
uint16_t spread(unsigned x);
uint16_t remap(unsigned x);
uint16_t spreadPairs(unsigned x);

// The TMS run from a state into the Shift state of a scan type.
tap::Tms cardPreamble(int type, int current);
// The words of a pulse on the I/O line 0 pin of every active port (the shadows unchanged).
void pulseWords(std::vector<uint16_t> &out);
// The card's board status (command 3), without lock or device check.
int boardStatus(uint8_t &status);

// Table operations.
int reset(int millivolts);
int setTrst(int level);
int setScanClk(int kHz, int mode);
int scanMultiple(int count, const int *types, const uint16_t *tdi, const int *bits, uint16_t *tdo);
int scan(const uint16_t *tdi, int bits, uint16_t *tdo, int type);
int circulateDr(unsigned bits, uint16_t *buffer);
int moveToState(int target);
int moveToAnyState(int target, int length, const int *path);
int scanNxClk(int count);
int configureIo(int line, int value);
int setIo(int value);
int readIo(uint8_t *out);
int setVoltage(int millivolts);
int disconnect();
int tapConnect(int connect);
// Port configuration of port 1, normal or for measuring the target voltage.
int configurePorts(bool measuring);

// Exports of this generation.
int setPR(int port, int mask, int value);
int readPR(int port, uint8_t *out);
int readADC(unsigned channel, int switchArg);
int setLoopBackTestRouting(unsigned routing);

} // namespace kestre::gen2

namespace kestre::fmode {
class Link;
}
namespace kestre::gen2 {
// Repeated-vector mode on the card's stream.
const fmode::Link &fmodeLink();
} // namespace kestre::gen2
