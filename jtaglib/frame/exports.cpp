// The exported functions: thin wrappers over the bound back end and the device layer.
#define KESTRE_JTAG_BUILD
#include "kestre_jtag.h"

#include "backend.h"
#include "device/libstate.h"
#include "device/transfers.h"
#include "frame.h"
#include "gen1/gen1.h"
#include "gen2/gen2.h"
#include "loaders/loaders.h"

using namespace kestre;

namespace {

// Returned by every back-end wrapper while lib().backend is null.
constexpr int kUnbound = -5;

Backend *bound()
{
    return lib().backend;
}

// Shared by the scan exports, which differ only in the type code they pass.
int scanAs(unsigned short *tdi, int bits, unsigned short *tdo, int type)
{
    Backend *b = bound();
    return b ? b->scan(tdi, bits, tdo, type) : kUnbound;
}

} // namespace

extern "C" {

int hard_reset(int millivolts) { return hardReset(millivolts); }
// With no back end bound, this returns the first-generation info buffer, which holds the
// hard_reset message until something rewrites it.
char *get_driver_info(void) { return bound() ? const_cast<char *>(bound()->driverInfo()) : lib().tavrinInfo; }
int tms_reset(void) { return bound() ? bound()->tmsReset() : kUnbound; }
int set_trst(int level) { return bound() ? bound()->setTrst(level) : kUnbound; }
int set_scan_clk(int kHz, int mode) { return bound() ? bound()->setScanClk(kHz, mode) : kUnbound; }

// The codes come from the export names: scan_ir 1, scan_dr 2, to pause 3 and 4, arm scans 9-12,
// arm halt 13.
int scan_ir(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 1); }
int scan_dr(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 2); }
int scan_to_pause_ir(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 3); }
int scan_to_pause_dr(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 4); }
int arm_scan_ir(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 9); }
int arm_scan_dr(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 10); }
int arm_scan_to_update_ir(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 11); }
int arm_scan_to_update_dr(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 12); }
int arm_scan_halt_dr(unsigned short *tdi, int bits, unsigned short *tdo) { return scanAs(tdi, bits, tdo, 13); }
// The caller's type reaches the back end unchecked.
int EnhancedScanEngine(unsigned short *tdi, int bits, unsigned short *tdo, int type)
{
    return scanAs(tdi, bits, tdo, type);
}

int scan_Multiple(int count, int *types, unsigned short *tdi, int *bits, unsigned short *tdo)
{
    return bound() ? bound()->scanMultiple(count, types, tdi, bits, tdo) : kUnbound;
}
int circulate_dr(unsigned bits, unsigned short *buffer)
{
    return bound() ? bound()->circulateDr(bits, buffer) : kUnbound;
}
int move_to_state(int target) { return bound() ? bound()->moveToState(target) : kUnbound; }
int move_to_any_state(int target, int length, int *path)
{
    return bound() ? bound()->moveToAnyState(target, length, path) : kUnbound;
}
int scan_NxCLK(int count) { return bound() ? bound()->scanNxClk(count) : kUnbound; }
int configure_io(int line, int value) { return bound() ? bound()->configureIo(line, value) : kUnbound; }
// Only the low 8 bits reach the back end; for example 0x1A5 becomes 0xA5.
int set_io(int value) { return bound() ? bound()->setIo(value & 0xFF) : kUnbound; }
int read_io(unsigned char *inputs) { return bound() ? bound()->readIo(inputs) : kUnbound; }
int set_voltage(int millivolts) { return bound() ? bound()->setVoltage(millivolts) : kUnbound; }
int disconnect(void) { return bound() ? bound()->disconnect() : kUnbound; }
int tap_connect(int connect) { return bound() ? bound()->tapConnect(connect) : kUnbound; }

int fmode_start(int width, int flags) { return bound() ? bound()->fmodeStart(width, flags) : kUnbound; }
int fmode_base_vector(int bits, unsigned short *tdi, int *fieldMap, int type)
{
    return bound() ? bound()->fmodeBaseVector(bits, tdi, fieldMap, type) : kUnbound;
}
int fmode_load_data(int count, void *data) { return bound() ? bound()->fmodeLoadData(count, data) : kUnbound; }
int fmode_scan(int count, int startAddress) { return bound() ? bound()->fmodeScan(count, startAddress) : kUnbound; }
int fmode_status(int *failIndex, int *failFlag)
{
    return bound() ? bound()->fmodeStatus(failIndex, failFlag) : kUnbound;
}
int fmode_end(void) { return bound() ? bound()->fmodeEnd() : kUnbound; }
int fmode_read_buffer(int count, void *out) { return bound() ? bound()->fmodeReadBuffer(count, out) : kUnbound; }

// Device layer.
int DeviceCheck(void) { return gen1::deviceCheck(); }
void DeviceUnCheck(void) { gen1::deviceUnCheck(); }
// Stays 0 until openInterface has queried a ready or card interface; after that it is 1 or 2.
int GetUSBVersion(void) { return lib().usbVersion; }
int bulk_out(unsigned count, unsigned char *bytes, int endpoint)
{
    // These use the current device handle; without one, bulk_out returns -1 and bulk_in returns
    // -2.
    return bulkOut(lib().device.get(), count, bytes, endpoint);
}
int bulk_in(unsigned count, unsigned char *buffer, int endpoint)
{
    return bulkIn(lib().device.get(), count, buffer, endpoint);
}
// The card transfers choose between the device handle and the pipes on every call.
int KESTRE_bulk_out(unsigned count, unsigned char *bytes, int endpoint) { return cardOut(count, bytes, endpoint); }
int KESTRE_bulk_in(unsigned count, unsigned char *buffer, int endpoint) { return cardIn(count, buffer, endpoint); }
// Blocks with no time-out until no other thread or process holds the card lock; returns 1 when
// taken and 0 when the lock file cannot be had.
int KESTRE_CardCheck(void) { return lib().kestreLock.take() ? 1 : 0; }
int KESTRE_CardUnCheck(void)
{
    // release does nothing when the lock is not held, and the call reports 1 either way.
    lib().kestreLock.release();
    return 1;
}
// These go straight to the second-generation functions rather than through the bound back end, so
// they behave the same whichever back end is bound.
int KESTRE_DeviceCheck(void) { return gen2::deviceCheck(); }
int KESTRE_DeviceUnCheck(void) { return gen2::deviceUnCheck(); }
int KESTRE_ReadADC(unsigned channel, int switchArg) { return gen2::readADC(channel, switchArg); }
int KESTRE_ReadPR(int port, unsigned char *out) { return gen2::readPR(port, out); }
int KESTRE_SetPR(int port, int mask, int value) { return gen2::setPR(port, mask, value); }
int KESTRE_SetLoopBackTestRouting(unsigned routing) { return gen2::setLoopBackTestRouting(routing); }

// First generation only.
int GetBoardStatus(unsigned char *status) { return gen1::getBoardStatus(status); }
// The first-generation functions are likewise called directly, not through lib().backend.
int SetBoardCmd(int selector, int value) { return gen1::setBoardCmd(selector, value); }
int ChooseTAP(int tap) { return gen1::chooseTap(tap); }
int testRRegister(int reg, unsigned char *value) { return gen1::testRRegister(reg, value); }
int testWRRegister(int reg, unsigned char *value) { return gen1::testWRRegister(reg, value); }
int ssWriteCtrl(int slot, int value) { return gen1::ssWriteCtrl(slot, value); }
int scan_MultipleShortSetup(int count, int *types, unsigned *bits)
{
    return gen1::scanMultipleShortSetup(count, types, bits);
}
int scan_MultipleShortScan(int repetitions, unsigned short *tdi, unsigned short *tdo)
{
    return gen1::scanMultipleShortScan(repetitions, tdi, tdo);
}
int set_pump_discretes(unsigned count, unsigned char *bytes) { return gen1::setPumpDiscretes(count, bytes); }
int shift_pump_discretes(unsigned count, unsigned char *bytes) { return gen1::shiftPumpDiscretes(count, bytes); }
int read_pump_discretes(unsigned char *value) { return gen1::readPumpDiscretes(value); }

// Firmware, EEPROM and FPGA.
void EnableSkipLoadingFPGA(void) { lib().skipFpgaOnce = true; }
// Programs the built-in boot record, or returns -3 when the build holds no such record (its data
// is null).
int ProgramEEPROM(void)
{
    const loaders::Blob boot = loaders::builtin(loaders::Item::BootRecord);
    return boot.data ? loaders::programEepromEx(boot.data) : -3;
}
int ProgramEEPROMEx(unsigned char *record) { return loaders::programEepromEx(record); }
int ProgramEEPROMFw(int count, unsigned char *bytes) { return loaders::programEepromFw(count, bytes); }
int ReadSmallEEPROM(unsigned char *record) { return loaders::readSmallEeprom(record); }
int VerifyEEPROM(void) { return loaders::verifyEeprom(); }
int ReloadXilinx(void) { return loaders::reloadXilinx(); }

} // extern "C"
