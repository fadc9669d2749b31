#pragma once
// First-generation controller: command exchanges on endpoints 1/129, the scan stream on
// endpoints 2/134, and the operations of the back-end table built on them.
#include <cstdint>

namespace kestre::gen1 {

constexpr int kEpCommand = 1;
constexpr int kEpReply = 129;
constexpr int kEpStream = 2;
constexpr int kEpTdo = 134;

// Sends n bytes already built at the start of the command buffer on endpoint 1; sets the last
// transfer result. -3 when n exceeds the command buffer.
int sendCommand(uint32_t n);
// Reads n reply bytes from an endpoint into the reply buffer; sets the last transfer result and,
// for command replies, the last status/value. -3 when n exceeds the reply buffer.
int readReply(uint32_t n, int endpoint = kEpReply);
// Builds a command of up to 4 bytes (the rest zero) in the command buffer.
void buildCommand(uint8_t code, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0);
// Sends the built command and reads its reply, without lock or device check: 0 when both
// transfers worked and the status byte is 1, else -3 (the device is not closed).
int exchange(uint32_t n, uint32_t replyLength = 2);
// The locked pattern: lock, device check, exchange, release; a failure closes the device.
int lockedExchange(uint32_t n, uint32_t replyLength = 2);
// Closes the device so that the next operation reopens it.
void closeDevice();
// A failure under the lock: closes the device, releases the lock, -3.
int failLocked();
// Writes a stream of n bytes from the command buffer on endpoint 2.
int sendStream(uint32_t n);

// Writes the clock block through the configuration bus with one command code and reads it back
// with another; false on any difference or failed transfer.
bool writeClockBlock(uint8_t writeCode, uint8_t readCode, int (*exchangeWith)(uint32_t n, uint32_t replyLength));
// Sets the divider fields of the clock block for a clamped frequency from the two clock tables.
bool fillClockBlock(int kHz, bool fastClock);

bool takeLock();
void releaseLock();

// Device layer entry points (open sequence).
int deviceCheck(const uint8_t *fpgaImage = nullptr, uint32_t fpgaLength = 0);
void deviceUnCheck();

// Table operations.
int reset(int millivolts);
int tmsReset();
int setTrst(int level);
int setScanClk(int kHz, int mode);
int scan(const uint16_t *tdi, int bits, uint16_t *tdo, int type);
int scanMultiple(int count, const int *types, const uint16_t *tdi, const int *bits, uint16_t *tdo);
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

// Exports of this generation only (no lock, no device check), ssWriteCtrl among them.
int getBoardStatus(uint8_t *out);
int setBoardCmd(int selector, int value);
int chooseTap(int tap);
int testRRegister(int reg, uint8_t *out);
int testWRRegister(int reg, uint8_t *value);

// Short-scan lists and pump discretes (these take the lock and check the device).
int ssWriteCtrl(int slot, int value);
int scanMultipleShortSetup(int count, const int *types, const unsigned *bits);
int scanMultipleShortScan(int repetitions, const uint16_t *tdi, uint16_t *tdo);
int setPumpDiscretes(unsigned bytes, const uint8_t *data);
int shiftPumpDiscretes(unsigned bytes, const uint8_t *data);
int readPumpDiscretes(uint8_t *out);

} // namespace kestre::gen1
