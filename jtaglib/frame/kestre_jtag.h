/* kestre_jtag: boundary-scan interface to the Tavrin USB JTAG controller and the Kestre card.
 * Call hard_reset first, then tms_reset, then scans and moves; disconnect when done.
 * Results: 0 success, -3 device or transfer failure or bad argument, -5 nothing bound yet
 * (or an impossible state path, or a verify mismatch), -1/-2 raw transfer failures.
 * Repeated-vector mode (fmode_*): 4 mode off (on, for fmode_start), 7 missing mode flags or a
 * request too large for the controller's buffers, 2 a poll that never passed, a stop by board
 * status input 4, or a failed start; fmode_status then gives the failing index.
 * fmode_base_vector field map, one entry per bit: bits 8-12 an address bit 0-29, 30 a data bit
 * (number in bits 0-6), 31 neither; bit 7 a poll bit (bit 17 set: passes on 1, else on 0). */
#ifndef KESTRE_JTAG_H
#define KESTRE_JTAG_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KESTRE_JTAG_BUILD)
#define KESTRE_API __attribute__((visibility("default")))
#else
#define KESTRE_API
#endif

/* TAP states */
enum {
    KESTRE_TEST_LOGIC_RESET = 0, KESTRE_RUN_TEST_IDLE = 1, KESTRE_PAUSE_DR = 2, KESTRE_PAUSE_IR = 3,
    KESTRE_SHIFT_DR = 4, KESTRE_SHIFT_IR = 5, KESTRE_EXIT1_DR = 6, KESTRE_EXIT1_IR = 7,
    KESTRE_SELECT_DR = 8, KESTRE_SELECT_IR = 9, KESTRE_CAPTURE_DR = 10, KESTRE_CAPTURE_IR = 11,
    KESTRE_EXIT2_DR = 12, KESTRE_EXIT2_IR = 13, KESTRE_UPDATE_DR = 14, KESTRE_UPDATE_IR = 15
};

KESTRE_API int ChooseTAP(int tap);
KESTRE_API int DeviceCheck(void);
KESTRE_API void DeviceUnCheck(void);
KESTRE_API void EnableSkipLoadingFPGA(void);
KESTRE_API int EnhancedScanEngine(unsigned short *tdi, int bits, unsigned short *tdo, int type);
KESTRE_API int GetBoardStatus(unsigned char *status);
KESTRE_API int GetUSBVersion(void);
KESTRE_API int ProgramEEPROM(void);
KESTRE_API int ProgramEEPROMEx(unsigned char *record);
KESTRE_API int ProgramEEPROMFw(int count, unsigned char *bytes);
KESTRE_API int ReadSmallEEPROM(unsigned char *record);
KESTRE_API int ReloadXilinx(void);
KESTRE_API int SetBoardCmd(int selector, int value);
KESTRE_API int KESTRE_CardCheck(void);
KESTRE_API int KESTRE_CardUnCheck(void);
KESTRE_API int KESTRE_DeviceCheck(void);
KESTRE_API int KESTRE_DeviceUnCheck(void);
KESTRE_API int KESTRE_ReadADC(unsigned channel, int switchArg);
KESTRE_API int KESTRE_ReadPR(int port, unsigned char *out);
KESTRE_API int KESTRE_SetLoopBackTestRouting(unsigned routing);
KESTRE_API int KESTRE_SetPR(int port, int mask, int value);
KESTRE_API int KESTRE_bulk_in(unsigned count, unsigned char *buffer, int endpoint);
KESTRE_API int KESTRE_bulk_out(unsigned count, unsigned char *bytes, int endpoint);
KESTRE_API int VerifyEEPROM(void);
KESTRE_API int arm_scan_dr(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int arm_scan_halt_dr(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int arm_scan_ir(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int arm_scan_to_update_dr(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int arm_scan_to_update_ir(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int bulk_in(unsigned count, unsigned char *buffer, int endpoint);
KESTRE_API int bulk_out(unsigned count, unsigned char *bytes, int endpoint);
KESTRE_API int circulate_dr(unsigned bits, unsigned short *buffer);
KESTRE_API int configure_io(int line, int value);
KESTRE_API int disconnect(void);
KESTRE_API int fmode_base_vector(int bits, unsigned short *tdi, int *fieldMap, int type);
KESTRE_API int fmode_end(void);
KESTRE_API int fmode_load_data(int count, void *data);
KESTRE_API int fmode_read_buffer(int count, void *out);
KESTRE_API int fmode_scan(int count, int startAddress);
KESTRE_API int fmode_start(int width, int flags);
KESTRE_API int fmode_status(int *failIndex, int *failFlag);
KESTRE_API char *get_driver_info(void);
KESTRE_API int hard_reset(int millivolts);
KESTRE_API int move_to_any_state(int target, int length, int *path);
KESTRE_API int move_to_state(int target);
KESTRE_API int read_io(unsigned char *inputs);
KESTRE_API int read_pump_discretes(unsigned char *value);
KESTRE_API int scan_Multiple(int count, int *types, unsigned short *tdi, int *bits, unsigned short *tdo);
KESTRE_API int scan_MultipleShortScan(int repetitions, unsigned short *tdi, unsigned short *tdo);
KESTRE_API int scan_MultipleShortSetup(int count, int *types, unsigned *bits);
KESTRE_API int scan_NxCLK(int count);
KESTRE_API int scan_dr(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int scan_ir(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int scan_to_pause_dr(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int scan_to_pause_ir(unsigned short *tdi, int bits, unsigned short *tdo);
KESTRE_API int set_io(int value);
KESTRE_API int set_pump_discretes(unsigned count, unsigned char *bytes);
KESTRE_API int set_scan_clk(int kHz, int mode);
KESTRE_API int shift_pump_discretes(unsigned count, unsigned char *bytes);
KESTRE_API int ssWriteCtrl(int slot, int value);
KESTRE_API int set_trst(int level);
KESTRE_API int set_voltage(int millivolts);
KESTRE_API int tap_connect(int connect);
KESTRE_API int testRRegister(int reg, unsigned char *value);
KESTRE_API int testWRRegister(int reg, unsigned char *value);
KESTRE_API int tms_reset(void);

#ifdef __cplusplus
}
#endif

#endif
