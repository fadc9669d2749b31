/*
 * Builds the Tcl scripts the golden tests expect for a Job, line by line. script() writes a
 * busy-wait loop first, then the part for the memory kind, then a closing IR and a save of the
 * console log to logPath. The OTP and flash parts gate programming, verifying, checksumming and
 * upload on op. The SRAM part always programs and verifies, and the TINY OTP part only programs
 * and verifies. Each part defines check_location and check_memory procs, followed by the lines
 * that call them. Image bytes past the end read as 0xFF, so a partial last word, group or block is
 * padded.
 */
#include "expectedscripts.h"

namespace expected {
namespace {

// printf-style formatting for the argument counts used below; every argument is an int.
QString f(const char *format, int a) { return QString::asprintf(format, a); }
QString f(const char *format, int a, int b) { return QString::asprintf(format, a, b); }
QString f(const char *format, int a, int b, int c) { return QString::asprintf(format, a, b, c); }
QString f(const char *format, int a, int b, int c, int d, int e)
{
    return QString::asprintf(format, a, b, c, d, e);
}

// Returns the byte as 0..255, or 0xFF past the end; for example, reading address 1000 of a
// 1000-byte image gives 0xFF.
int byteAt(const QByteArray &img, int a) { return a < img.size() ? quint8(img[a]) : 0xFF; }

// op codes: 0 and 2 program; 1, 2 and 5 verify; 3 and every verifying op checksum; 4 uploads.
// Because checksum() is true for verify ops, callers test verify() before checksum().
bool program(int op) { return op == 0 || op == 2; }
bool verify(int op) { return op == 1 || op == 2 || op == 5; }
bool checksum(int op) { return verify(op) || op == 3; }
bool upload(int op) { return op == 4; }

void tckSet(QStringList &l, const Job &j)
{
    // A tck of zero keeps the console's rate; otherwise the value is multiplied by 1000, so tck
    // 500 writes "sysnav tck $probe 500000".
    if (j.tck)
        l << f("sysnav tck $probe %d", int(j.tck * 1000));
}
void tckRestore(QStringList &l, const Job &j)
{
    // Written under the same condition as tckSet, so a rate is only restored where one was set.
    if (j.tck)
        l << "sysnav tck $probe $tck";
}

// Appends the lines that call check_memory and report the result. Verify ops print pass or fail
// and then the checksum, checksum-only ops print just the checksum, and upload prints a completion
// line with no checksum. The sum is masked to 16 bits and printed as four hex digits after mem.
void results(QStringList &l, const Job &j, const QString &mem)
{
    const QStringList sum = {R"(set hexsum [format %04X [expr {$checksum & 0xFFFF}]])",
                             "puts \"" + mem + R"( Checksum: 0x$hexsum\n")"};
    if (verify(j.op))
        l << "set checksum 0" << "if {[check_memory]} {" << R"(  puts "Verification Failed.\n")"
          << "} else {" << R"(  puts "Verification Passed successfully.\n")" << "}" << sum;
    else if (checksum(j.op))
        l << "set checksum 0" << "check_memory" << sum;
    else if (upload(j.op))
        l << "check_memory" << R"(puts "Upload Complete\n")";
}

// Width 8 selects the 8-bit text; any other width selects the 16-bit text.
QString calcLine(int width)
{
    return width == 8 ? R"(puts "Calculating checksum (sum of 8-bit values)...\n")"
                      : R"(puts "Calculating checksum (sum of 16-bit values)...\n")";
}

// OTP part: a device ID check that exits on mismatch, then the last address in one DR, low byte
// first. For example, a 1000-byte image has last = 999 = 0x3e7 and writes "DR 0xe7 0x03".
QStringList otp(const Job &j)
{
    const int last = j.image.size() - 1;
    QStringList l;
    l << R"(puts "\nInitializing OTP Jtag parameters...\n")" << "IR 0xf5" << "IR 0x70" << "DR 0x02 0x00"
      << "IR 0x00" << "set read_value [DR 0x0] "
      << R"(if {$read_value != 0x58} {puts "ERROR in device ID\nExpected value: 0x58, Read value: $read_value\n" ; exit silent})"
      << "IR 0x54" << "DR 0x01" << R"(puts "Unlocking OTP scramble protection...\n")" << "IR 0x51"
      << f("DR 0x%02x 0x%02x", last & 0xFF, (last >> 8) & 0xFF) << "IR 0x72" << "DR 0x00" << "DR 0x00";
    if (program(j.op)) {
        tckSet(l, j);
        l << R"(puts "Programming OTP...\n")" << "IR 0x50" << "DR 0x0a" << "IR 0x51" << "DR 0x00 0x00"
          << "IR 0x71";
        // Bytes of 0xFF are not written. After a run of them, the next written byte is preceded by
        // lines that set the address to it. For example, the image 12 FF FF 34 writes 0x12, then
        // "DR 0x03 0x00", then 0x34.
        bool gap = false;
        for (int a = 0; a <= last; ++a) {
            const int b = byteAt(j.image, a);
            if (b == 0xFF) {
                gap = true;
                continue;
            }
            if (gap)
                l << "IR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x51"
                  << f("DR 0x%02x 0x%02x", a & 0xFF, a >> 8) << "IR 0x71";
            gap = false;
            l << f("# write 0x%02x at addr 0x%04x", b, a)
              << f("DR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x%02x", b);
        }
        l << "IR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00"
          << R"(puts "Programming Complete.\n")";
        tckRestore(l, j);
    }
    // Program-only jobs (op 0) end here, with no read-back part.
    if (!verify(j.op) && !checksum(j.op) && !upload(j.op))
        return l;
    l << "IR 0x50" << "DR 0x00" << "IR 0x51" << "DR 0x00 0x00" << "IR 0x72" << "DR 0x00";
    // Summing lines shared by both check_location forms. Width 16 adds one word, using the second
    // read as the high byte; width 8 adds the two bytes separately.
    const QStringList sums = j.width == 16
        ? QStringList{R"(  set val16 [expr {(($rdval2 & 0xFF) << 8) | ($rdval1 & 0xFF)}])",
                      R"(  set runsum [expr {$runsum + $val16}])"}
        : QStringList{R"(  set runsum [expr {$runsum + ($rdval1 & 0xFF)}])",
                      R"(  set runsum [expr {$runsum + ($rdval2 & 0xFF)}])"};
    // The verifying check_location compares both bytes, but only while the caller's verferr is
    // still 0. After the first failing word it stops reporting but keeps summing. upvar 2 reaches
    // the checksum that results sets before it calls check_memory.
    if (verify(j.op))
        l << R"(puts "Verifying OTP data...\n")" << "proc check_location {value1 value2 addr} {"
          << "  upvar 2 checksum runsum" << "  upvar 1 verferr locerr" << "  set result 0"
          << "  set rdval1 [DR 0x00]" << "  set rdval2 [DR 0x00]" << "  if {$locerr == 0} {"
          << "    if {$rdval1 != $value1} {"
          << R"(      puts "Verification Failed, ERROR at address: $addr\nExpected value: $value1, Read value: $rdval1")"
          << "        set result 1" << "    }" << "    set addr [format %04x [expr {$addr+1}]]"
          << "    if {$rdval2 != $value2} {"
          << R"(      puts "Verification Failed, ERROR at address: 0x$addr\nExpected value: $value2, Read value: $rdval2")"
          << "        set result 1" << "    }" << "  }" << sums << "  return $result" << "}";
    else if (checksum(j.op))
        l << calcLine(j.width) << "proc check_location {addr} {" << "  upvar 2 checksum runsum"
          << "  set rdval1 [DR 0x00]" << "  set rdval2 [DR 0x00]" << sums << "  return 0" << "}";
    l << "proc check_memory {} {" << "  set verferr 0";
    // One call per two bytes, only for ops that checksum. An odd-sized image pairs its last byte
    // with 0xFF, and an upload-only job gets an empty check_memory body.
    for (int a = 0; a <= last && checksum(j.op); a += 2) {
        const int b0 = byteAt(j.image, a), b1 = byteAt(j.image, a + 1);
        if (verify(j.op))
            l << f("  # check 0x%02x 0x%02x at addr 0x%04x", b0, b1, a)
              << f("  if {[check_location 0x%02x 0x%02x 0x%04x]} {set verferr 1}", b0, b1, a);
        else
            l << f("  check_location 0x%04x", a);
    }
    // Upload reads words into VaroData.bin under workDir. The loop bound is last formatted with
    // %4x, so 999 gives " 3e7" after the 0x.
    if (upload(j.op))
        l << R"(  puts "Reading data from OTP...\n")"
          << "  set binfile \"" + j.workDir + "/VaroData.bin\"" << "  set fp [open $binfile w]"
          << "  fconfigure $fp -translation binary"
          << f("  for {set x 0} {$x < 0x%4x} {incr x 2} {", last) << "    set rdval1 [DR 0x00]"
          << "    set rdval2 [DR 0x00]"
          << R"(    set val16 [expr {(($rdval2 & 0xFF) << 8) | ($rdval1 & 0xFF)}])"
          << "    set outdata [ binary format s $val16 ]" << "    puts -nonewline $fp $outdata" << "  }"
          << "  close $fp";
    l << "  return $verferr" << "}";
    results(l, j, "OTP");
    return l;
}

// Flash part: fixed byte writes and a JTAG setup, an erase only when programming, an unlock, then
// programming in 2048-byte blocks. poll repeats IR 0x66 reads until the low four bits of the read
// value are zero; it follows the erase and each block write.
QStringList flash(const Job &j)
{
    const int last = j.image.size() - 1;
    const QStringList poll = {"IR 0x66", "set read_value [DR 0x00]",
                              "while {[expr $read_value&0xf] != 0} {", "   IR 0x66",
                              "   set read_value [DR 0x00]", "}"};
    QStringList l;
    l << "byte 0xd5s 0x40" << "byte 0xd6s 0x06" << "byte 0xd7s 0x32" << "byte 0xdbs 0x02"
      << "byte 0xdds 0x0b" << R"(puts "\nInitializing Jtag parameters for Flash access...\n")" << "IR 0xf5"
      << "IR 0x55" << "DR 0x40 0x06 0x32 0x02 0x0b" << "IR 0x70" << "DR 0x42 0x00"
      << "for {set x 0} {$x < 500} {incr x} {" << "  IR 0x0" << "}" << "IR 0x70" << "DR 0x10 0x04";
    if (program(j.op))
        l << R"(puts "\nErasing Flash...\n")" << "IR 0x53" << "DR 0x9c 0x4a 0x29 0x4a 0x61" << "IR 0x51"
          << "DR 0x16" << R"(puts "\nWaiting for erase to complete...\n")" << poll
          << R"(puts "\nErase complete.\n")";
    l << R"(puts "\nUnlocking Flash scramble protection...\n")" << "IR 0x52" << "DR 0xff 0xff" << "IR 0x51"
      << "DR 0x11" << "IR 0x61" << "DR 0x00 0x00";
    if (program(j.op)) {
        tckSet(l, j);
        l << "IR 0x53" << "DR 0x2b 0x2f 0x7d 0xb0 0x48" << R"(puts "\nProgramming...\n")";
        for (int s = 0; s <= last; s += 2048) {
            // A block whose 2048 bytes are all 0xFF, counting padding past the image, gets only a
            // skip comment and no writes.
            bool empty = true;
            for (int a = s; a < s + 2048; ++a)
                empty = empty && byteAt(j.image, a) == 0xFF;
            if (empty) {
                l << f("# Skip programming on empty block at 0x%04X", s);
                continue;
            }
            // The block address is written low byte first; for example, block 0x0800 gives "DR
            // 0x00 0x08".
            l << f("# Program block at 0x%04X", s) << "IR 0x52" << f("DR 0x%02x 0x%02x", s & 0xFF, s >> 8)
              << "IR 0x54" << "DR 0x00 0x34" << "IR 0x50";
            // Each word is written high byte first: bytes 0x12 at a and 0x34 at a+1 give "DR 0x34
            // 0x12".
            for (int a = s; a < s + 2048; a += 2)
                l << f("DR 0x%02x 0x%02x", byteAt(j.image, a + 1), byteAt(j.image, a));
            l << "IR 0x51" << "DR 0x12" << poll;
        }
        l << R"(puts "\nProgramming Complete.\n")";
        tckRestore(l, j);
    }
    if (!verify(j.op) && !checksum(j.op) && !upload(j.op))
        return l;
    // scan puts the first read value in valh and the second in vall. Width 16 treats vall as the
    // low byte.
    const QStringList sums = j.width == 16
        ? QStringList{R"(  set val16 [expr {(($valh & 0xFF) << 8) | ($vall & 0xFF)}])",
                      R"(  set runsum [expr {$runsum + $val16}])"}
        : QStringList{R"(  set runsum [expr {$runsum + ($valh & 0xFF)}])",
                      R"(  set runsum [expr {$runsum + ($vall & 0xFF)}])"};
    // The verifying form compares the read pair as one string against "value1 value2".
    // check_memory passes the byte at a+1 first and the byte at a second, the same order that was
    // programmed.
    if (verify(j.op))
        l << R"(puts "\nVerifying Flash data...\n")" << "proc check_location {value1 value2 addr} {"
          << "  upvar 2 checksum runsum" << "  upvar 1 verferr locerr" << "  set result 0" << "  IR 0x61"
          << "  set read_value [DR 0x00 0x00]" << "  if {$locerr == 0} {"
          << R"(    if {$read_value != "$value1 $value2"} {)"
          << R"(      puts "Verification Failed, ERROR at address: $addr\nExpected values: $value1 $value2, Read values: $read_value")"
          << "        set result 1" << "    }" << "  }" << R"(  scan $read_value "%x %x" valh vall)" << sums
          << "  return $result" << "}";
    else if (checksum(j.op))
        l << calcLine(j.width) << "proc check_location {addr} {" << "  upvar 2 checksum runsum"
          << "  IR 0x61" << "  set read_value [DR 0x00 0x00]" << R"(  scan $read_value "%x %x" valh vall)"
          << sums << "  return 0" << "}";
    l << "proc check_memory {} {" << "  upvar 1 checksum runsum" << "  set verferr 0";
    // Sets the block address once per 2048-byte block and then checks every word of the block,
    // padding included, so a 1000-byte image still gets 1024 calls.
    for (int s = 0; s <= last && checksum(j.op); s += 2048) {
        l << f("# Verify block at 0x%04X", s) << "  IR 0x52" << f("  DR 0x%02x 0x%02x", s & 0xFF, s >> 8)
          << "  IR 0x51" << "  DR 0x11";
        for (int a = s; a < s + 2048; a += 2) {
            if (verify(j.op))
                l << f("  if {[check_location 0x%02X 0x%02X 0x%04X]} {set verferr 1}",
                       byteAt(j.image, a + 1), byteAt(j.image, a), a);
            else
                l << f("  check_location 0x%04x", a);
        }
    }
    // Upload resets the address to 0 and then reads words up to last.
    if (upload(j.op))
        l << R"(  puts "Reading data from flash...\n")"
          << "  set binfile \"" + j.workDir + "/VaroData.bin\"" << "  set fp [open $binfile w]"
          << "  fconfigure $fp -translation binary" << "  IR 0x52" << "  DR 0x00 0x00" << "  IR 0x51"
          << "  DR 0x11" << f("  for {set x 0} {$x < 0x%4x} {incr x 2} {", last) << "    IR 0x61"
          << "    set read_value [DR 0x00 0x00]" << R"(    scan $read_value "%x %x" valh vall)"
          << R"(    set val16 [expr {(($valh & 0xFF) << 8) | ($vall & 0xFF)}])"
          << "    set outdata [ binary format s $val16 ]" << "    puts -nonewline $fp $outdata" << "  }"
          << "  close $fp";
    l << "   return $verferr" << "}";
    results(l, j, "Flash");
    return l;
}

// Shared opening for the SRAM and TINY OTP parts: a device ID check that exits on mismatch,
// followed by a fixed setup sequence.
QStringList tinyInit()
{
    return {R"(puts "\nInitializing TINY JTAG parameters...\n")", "IR 0xf5", "IR 0x20",
            "set read_value [DR 0x0] ",
            R"(if {$read_value != 0x6A} {puts "ERROR in device ID\nExpected value: 0x6A, Read value: $read_value\n" ; exit silent})",
            "IR 0x78", "DR 0x7a 0x32", "IR 0x84", "DR 0x04 0x0", "IR 0x78", "DR 0x18 0x30", "IR 0x84",
            "DR 0x0 0x0", "IR 0x78", "DR 0xba 0x4e", "IR 0x84", "DR 0xff 0x3f", "IR 0x78", "DR 0xbe 0x4e",
            "IR 0x84", "DR 0x01 0x00", "IR 0x78", "DR 0xbc 0x4e", "IR 0x84", "DR 0x00 0x00", "IR 0x76",
            "set rdval [DR 0 0 0 0]",
            R"(scan $rdval "%x %x %x %x" rdata_out(0) rdata_out(1) rdata_out(2) rdata_out(3))", "IR 0x78",
            "DR 0xac 0x4e", "IR 0x84", "DR 0x76 0x0"};
}

// Four Tcl lines that report a mismatch at $temadd and set result. var and value are Tcl variable
// names, not values.
QStringList compare(const QString &var, const QString &value)
{
    return {"    if {$" + var + " != $" + value + "} {",
            R"(      puts "Verification Failed, ERROR at address: $temadd\nExpected value: $)" + value +
                ", Read value: $" + var + "\"",
            "        set result 1", "    }"};
}

// Result lines for the SRAM and TINY OTP parts; the checksum is labelled OTP for both.
const QStringList verifyResults = {"set checksum 0", "if {[check_memory]} {",
                                   R"(  puts "Verification Failed.\n")", "} else {",
                                   R"(  puts "Verification Passed successfully.\n")", "}",
                                   R"(set hexsum [format %04X [expr {$checksum & 0xFFFF}]])",
                                   R"(puts "OTP Checksum: 0x$hexsum\n")"};

// SRAM part, independent of op: it writes every byte, 0xFF included, verifies four bytes per
// check_location call, and finally reads and prints a 16-bit PC value.
QStringList sram(const Job &j)
{
    const int last = j.image.size() - 1;
    QStringList l = tinyInit();
    l << "IR 0x78" << "DR 0xc4 0x4e" << "IR 0x85" << "DR 0x3a 0x9e 0x61 0xb7";
    tckSet(l, j);
    l << R"(puts "Programming SRAM...\n")" << "IR 0x78" << "DR 0x00 0x00" << "IR 0x73";
    for (int a = 0; a <= last; ++a)
        l << f("DR 0x%02x", byteAt(j.image, a));
    l << R"(puts "Programming Complete.\n")";
    tckRestore(l, j);
    l << "IR 0x78" << "DR 0x00 0x00";
    l << R"(puts "Verifying SRAM data...\n")" << "proc check_location {value1 value2 value3 value4  addr} {"
      << "  upvar 2 checksum runsum" << "  upvar 1 verferr locerr" << "  set result 0"
      << "  set temadd [expr {$addr}]" << "\tIR 0x77" << "  set rdval [DR 0x00 0x00 0x00 0x00]"
      << R"(  scan $rdval "%x %x %x %x" temp1_h temp1_l temp2_h temp2_l)" << "  if {$locerr == 0} {"
      << compare("temp1_h", "value1") << "  set temadd [expr {$temadd + 1}]" << compare("temp1_l", "value2")
      << "  set temadd [expr {$temadd + 1}]" << compare("temp2_h", "value3")
      << "  set temadd [expr {$temadd + 1}]" << compare("temp2_l", "value4") << "  }";
    // The byte at the even address (temp1_h, temp2_h) is the low byte of each word.
    if (j.width == 16)
        l << R"(  set val16 [expr {(($temp1_l & 0xFF) << 8) | ($temp1_h & 0xFF)}])"
          << R"(  set runsum [expr {$runsum + $val16}])"
          << R"(  set val16 [expr {(($temp2_l & 0xFF) << 8) | ($temp2_h & 0xFF)}])"
          << R"(  set runsum [expr {$runsum + $val16}])";
    else
        l << R"(  set runsum [expr {$runsum + $temp1_l}])" << R"(  set runsum [expr {$runsum + $temp1_h}])"
          << R"(  set runsum [expr {$runsum + $temp2_l}])" << R"(  set runsum [expr {$runsum + $temp2_h}])";
    l << "  return $result" << "}" << "proc check_memory {} {" << "  set verferr 0";
    // Four bytes per call. A size that is not a multiple of four is padded with 0xFF; for example,
    // a 6-byte image checks addresses 0 and 4, and the second call gets two 0xFF bytes.
    for (int a = 0; a <= last; a += 4) {
        const int b[4] = {byteAt(j.image, a), byteAt(j.image, a + 1), byteAt(j.image, a + 2),
                          byteAt(j.image, a + 3)};
        l << f("  # check 0x%02x 0x%02x 0x%02x 0x%02x at addr 0x%04x", b[0], b[1], b[2], b[3], a)
          << f("  if {[check_location 0x%02x 0x%02x 0x%02x 0x%02x 0x%04x]} {set verferr 1}", b[0], b[1],
               b[2], b[3], a);
    }
    l << "  return $verferr" << "}" << verifyResults;
    l << "IR 0x78" << "DR 0x02 0x30" << "IR 0x84" << "DR 0x0 0x0" << "IR 0x78" << "DR 0x08 0x00" << "IR 0x79"
      << "set rdval [DR 0x0 0x0]" << R"(scan $rdval "%x %x" val_l val_h)"
      << R"(set prgc [expr {(($val_h & 0xFF) << 8) | ($val_l & 0xFF)}])" << R"(puts [format "PC = 0x%x" $prgc])"
      << "IR 0x78" << "DR 0x18 0x30" << "IR 0x84" << "DR 0x01 0x0";
    return l;
}

// TINY OTP part: every byte is written, but only writes of a byte other than 0xFF are followed by
// "after 1". Verifying reads two bytes per check_location call, each through its own IR 0x83/IR
// 0x76 exchange.
QStringList topt(const Job &j)
{
    const int last = j.image.size() - 1;
    QStringList l = tinyInit();
    if (program(j.op)) {
        tckSet(l, j);
        l << "IR 0x70" << "DR 0x4 0x0" << "IR 0x78" << "DR 0x12 0x0" << "IR 0x7a" << "DR 0x9d 0x0 0x0 0x0"
          << "IR 0x78" << "DR 0x11 0x0" << "IR 0x7a" << "DR 0xa8 0x0 0x0 0x0" << "IR 0x78" << "DR 0x11 0x0"
          << "IR 0x7a" << "DR 0xaa 0x0 0x0 0x0" << R"(puts "Programming OTP...\n")" << "IR 0x78"
          << "DR 0xba 0x4e" << "IR 0x84" << "DR 0x00 0x00" << "IR 0x78" << "DR 0xbc 0x4e";
        for (int a = 0; a <= last; ++a) {
            const int b = byteAt(j.image, a);
            l << "IR 0x83" << f("DR 0x%02x", b);
            if (b != 0xFF)
                l << "after 1";
        }
        l << R"(puts "Programming Complete.\n")" << "IR 0x78" << "DR 0x11 0x0" << "IR 0x7a"
          << "DR 0xba 0x0 0x0 0x0" << "IR 0x78" << "DR 0x11 0x0" << "IR 0x7a" << "DR 0xb8 0x0 0x0 0x0"
          << "IR 0x78" << "DR 0x11 0x0" << "IR 0x7a" << "DR 0x0 0x0 0x0 0x0" << "IR 0x70" << "DR 0x0 0x0"
          << "IR 0x78" << "DR 0x12 0x0" << "IR 0x7a" << "DR 0x0 0x0 0x0 0x0";
        tckRestore(l, j);
    }
    if (verify(j.op)) {
        l << "IR 0x78" << "DR 0xba 0x4e" << "IR 0x84" << "DR 0x00 0x00" << "IR 0x78" << "DR 0xbe 0x4e"
          << "IR 0x84" << "DR 0x01 0x0" << "IR 0x78" << "DR 0xbc 0x4e" << R"(puts "Verifying TINY OTP data...\n")"
          << "proc check_location {value1 value2 addr} {" << "  upvar 2 checksum runsum"
          << "  upvar 1 verferr locerr" << "  set result 0" << "  set temadd [expr {$addr}]";
        // The first read fills temp1_h (the even address) and the second fills temp1_l.
        for (const char *var : {"temp1_h", "temp1_l"})
            l << "\tIR 0x83" << "  DR 0x0" << "  IR 0x76" << "  set rdval [DR 0x00]"
              << QString(R"(  scan $rdval "%x" )") + var;
        l << "  if {$locerr == 0} {" << compare("temp1_h", "value1") << "  set temadd [expr {$temadd + 1}]"
          << compare("temp1_l", "value2") << "  }";
        if (j.width == 16)
            l << R"(  set val16 [expr {(($temp1_l & 0xFF) << 8) | ($temp1_h & 0xFF)}])"
              << R"(  set runsum [expr {$runsum + $val16}])";
        else
            l << R"(  set runsum [expr {$runsum + $temp1_l}])" << R"(  set runsum [expr {$runsum + $temp1_h}])";
        l << "  return $result" << "}" << "proc check_memory {} {" << "  set verferr 0";
        for (int a = 0; a <= last; a += 2) {
            const int b0 = byteAt(j.image, a), b1 = byteAt(j.image, a + 1);
            l << f("  # check 0x%02x 0x%02x at addr 0x%04x", b0, b1, a)
              << f("  if {[check_location 0x%02x 0x%02x 0x%04x]} {set verferr 1}", b0, b1, a);
        }
        l << "  return $verferr" << "}" << verifyResults;
    }
    // This closing sequence runs whatever op is. Unlike the SRAM part, it computes prgc without
    // printing it.
    l << "IR 0x78" << "DR 0x02 0x30" << "IR 0x84" << "DR 0x0 0x0" << "IR 0x78" << "DR 0x08 0x00" << "IR 0x79"
      << "DR 0x0 0x0" << "IR 0x78" << "DR 0x08 0x00" << "IR 0x79" << "set rdval [DR 0x0 0x0]"
      << R"(scan $rdval "%x %x" val_l val_h)" << R"(set prgc [expr {(($val_h & 0xFF) << 8) | ($val_l & 0xFF)}])"
      << "IR 0x78" << "DR 0x18 0x30" << "IR 0x84" << "DR 0x01 0x0";
    return l;
}

} // namespace

// Sets argv0 to the navigator script in consoleDir and sources it, then sources VaroPgm.fs2 from
// workDir; every path is wrapped in double quotes.
QStringList startupScript(const QString &consoleDir, const QString &workDir)
{
    const QString nav = "\"" + consoleDir + "/system-navigator.tcl\"";
    return {"set argv0 " + nav, "source " + nav, "source \"" + workDir + "/VaroPgm.fs2\""};
}

QStringList script(const Job &j)
{
    // A loop that only increments a variable 200000 times.
    QStringList l = {"set delay 0", "for {set i 0} {$i < 200000} {incr i} {", "  incr delay 20", "}"};
    switch (j.kind) {
    case FS2MEM_OTP:
        l << otp(j);
        break;
    case FS2MEM_FLASH:
        l << flash(j);
        break;
    case FS2MEM_SRAM:
        l << sram(j);
        break;
    case FS2MEM_TOPT:
        l << topt(j);
        break;
    }
    // A kind outside the four cases gets only the delay loop and these closing lines.
    l << "IR 0xf6" << "save \"" + j.logPath + "\" stdout";
    return l;
}

} // namespace expected
