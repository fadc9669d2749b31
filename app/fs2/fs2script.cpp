/*
 * Generates the Tcl text the FS2 console runs for one operation on an image. CreateStartupScript
 * writes a small script that loads the navigator and then the operation script. createScript picks
 * a generator by memory kind; each generator opens through begin, emits JTAG IR/DR lines and the
 * Tcl procs check_location and check_memory, and closes through finish, which saves the console
 * output to the log. Out buffers all text and writes it in 64 KB chunks, and step reports progress
 * every 1024 addresses to an optional hook that can stop generation. Paths reach the scripts only
 * through tclQuoted.
 */
#include "fs2script.h"

#include <QDir>
#include <QFile>

namespace {

#ifdef Q_OS_WIN
constexpr char kEol[] = "\r\n";
#else
constexpr char kEol[] = "\n";
#endif

// Flash is programmed and verified in blocks of this size, 2048 bytes, so block starts run 0x0000,
// 0x0800, 0x1000 and so on.
constexpr qint64 kFlashBlock = 0x800;

} // namespace

// The button code is matched exactly and case-sensitively against the table; any other code,
// including an empty one, gives -1.
int fs2OperationKind(const QString &button)
{
    static const struct {
        const char *code;
        int kind;
    } table[] = {
        {"p", FS2OP_PROGRAM},       {"x", FS2OP_VERIFY}, {"pv", FS2OP_PROGRAM_VERIFY},
        {"ck", FS2OP_CHECKSUM},     {"u", FS2OP_UPLOAD}, {"c", FS2OP_COMPARE},
    };
    for (const auto &e : table) {
        if (button == QLatin1String(e.code))
            return e.kind;
    }
    return -1;
}

// Works on the local 8-bit bytes of the path and puts one backslash before each of the five
// special characters, so C:\a[1] becomes C:\\a\[1\] and Tcl reads back the original text.
QByteArray tclQuoted(const QString &path)
{
    // Inside a double-quoted Tcl word these would end the word or substitute a command
    // or a variable: a folder named [exec ...] must stay a name.
    QByteArray quoted;
    for (char c : path.toLocal8Bit()) {
        if (c == '\\' || c == '"' || c == '[' || c == ']' || c == '$')
            quoted += '\\';
        quoted += c;
    }
    return quoted;
}

QString fs2WorkDirTemplate()
{
    // The trailing XXXXXX is the part QTemporaryDir replaces with unique characters, giving each
    // run a new folder under the system temporary path.
    return QDir::tempPath() + QStringLiteral("/Pemtrox-XXXXXX");
}

QString fs2StartupScriptPath(const QString &workDir)
{
    // The startup script, operation script, log and upload file all have fixed names inside the
    // working folder, so only the folder tells one run's files from another's.
    return workDir + QStringLiteral("/sysnav-start-ZEL.tcl");
}

QString fs2ScriptPath(const QString &workDir)
{
    return workDir + QStringLiteral("/VaroPgm.fs2");
}

QString fs2LogPath(const QString &workDir)
{
    return workDir + QStringLiteral("/VaroPgm.log");
}

QString fs2UploadPath(const QString &workDir)
{
    return workDir + QStringLiteral("/VaroData.bin");
}

// One buffered stream for the whole script: a 64 KB flash script is several MB, so
// lines are put together by hand and written in large chunks.
class Fs2ScriptWriter::Out
{
public:
    bool open(const QString &path, QIODevice::OpenMode mode)
    {
        m_file.setFileName(path);
        // Reserving one chunk plus 512 bytes lets the buffer pass the flush threshold by a short
        // line without growing.
        m_buf.reserve(kChunk + 512);
        return m_file.open(mode);
    }

    Out &operator<<(const char *s)
    {
        // Appending never flushes; only nl() does. A flush therefore always falls at a line end,
        // and the buffer can exceed kChunk only by the text written since the last line end.
        m_buf.append(s);
        return *this;
    }
    Out &operator<<(const QByteArray &s)
    {
        m_buf.append(s);
        return *this;
    }
    // A whole line.
    void line(const char *s)
    {
        m_buf.append(s);
        nl();
    }
    void nl()
    {
        m_buf.append(kEol);
        if (m_buf.size() >= kChunk)
            flush();
    }
    // printf-style hexadecimal: at least `width` digits, padded with `pad`.
    Out &hex(quint32 v, int width, bool upper = false, char pad = '0')
    {
        static const char lower[] = "0123456789abcdef";
        static const char upperDigits[] = "0123456789ABCDEF";
        const char *digits = upper ? upperDigits : lower;
        char tmp[12];
        int n = 0;
        do {
            tmp[n++] = digits[v & 0xF];
            v >>= 4;
        } while (v);
        for (int i = n; i < width; ++i)
            m_buf.append(pad);
        while (n)
            m_buf.append(tmp[--n]);
        return *this;
    }
    Out &x2(quint32 v) { return hex(v, 2); }           // %02x
    Out &X2(quint32 v) { return hex(v, 2, true); }     // %02X
    Out &x4(quint32 v) { return hex(v, 4); }           // %04x
    Out &X4(quint32 v) { return hex(v, 4, true); }     // %04X
    Out &dec(qint64 v)
    {
        m_buf.append(QByteArray::number(v));
        return *this;
    }

    bool close()
    {
        // Returns false if any chunk was written short or the file reports an error, so a failed
        // write shows up here even though flush itself returns nothing.
        flush();
        m_file.close();
        return !m_failed && m_file.error() == QFileDevice::NoError;
    }

private:
    static constexpr int kChunk = 1 << 16;

    void flush()
    {
        // A short write only records the failure. The buffer is cleared anyway, so generation
        // continues and the failure is reported once, by close().
        if (!m_buf.isEmpty() && m_file.write(m_buf) != m_buf.size())
            m_failed = true;
        m_buf.clear();
    }

    QFile m_file;
    QByteArray m_buf;
    bool m_failed = false;
};

// m_last is the last address as a signed 64-bit value, so an empty image gives -1 and every loop
// of the form a <= m_last emits no data lines.
Fs2ScriptWriter::Fs2ScriptWriter(const QByteArray &image, int operationKind, quint32 tckRateKHz,
                                 int sumWidth)
    : m_image(image),
      m_last(qint64(image.size()) - 1),
      m_op(operationKind),
      m_tck(tckRateKHz),
      m_sumWidth(sumWidth)
{
}

// Cancelled: the partial script stays on disk, closed where it stands.
bool Fs2ScriptWriter::abandon(Out &out)
{
    out.close();
    // The result is always false, whatever close reports.
    return false;
}

bool Fs2ScriptWriter::step(qint64 addr)
{
    // Only addresses on a 1024-byte boundary count, so m_progress rises by one per KB whatever the
    // loop stride (1, 2 or 4). A flash block at 0x0800 ticks at 0x0800 and 0x0C00. When the hook
    // returns false, m_aborted is set and the caller stops through abandon.
    if (addr % 1024 != 0)
        return true;
    ++m_progress;
    if (m_hook && !m_hook(m_progress)) {
        m_aborted = true;
        return false;
    }
    return true;
}

bool Fs2ScriptWriter::CreateStartupScript(const QString &fs2Path, const QString &imoTempPath)
{
    QDir().mkpath(imoTempPath);
    const QString path = fs2StartupScriptPath(imoTempPath);
    // Removing the old file first makes the Append-mode open below start from an empty file.
    QFile::remove(path);
    Out out;
    if (!out.open(path, QIODevice::Append | QIODevice::Text))
        return false;
    // fs2Path is a folder. The script sets argv0 and loads system-navigator.tcl from that folder
    // before loading the operation script, so the operation script runs with the navigator already
    // loaded.
    const QByteArray nav = tclQuoted(fs2Path + QStringLiteral("/system-navigator.tcl"));
    out << "set argv0 \"" << nav << "\"";
    out.nl();
    out << "source \"" << nav << "\"";
    out.nl();
    out << "source \"" << tclQuoted(fs2ScriptPath(imoTempPath)) << "\"";
    out.nl();
    return out.close();
}

bool Fs2ScriptWriter::begin(Out &out, const QString &imoTempPath, const QString &)
{
    const QString script = fs2ScriptPath(imoTempPath);
    // The previous operation script and log are removed before writing, so no earlier run's files
    // remain in the folder. The log path argument is not used here.
    QFile::remove(script);
    QFile::remove(fs2LogPath(imoTempPath));
    if (!out.open(script, QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // This opening Tcl loop only counts to 200000, which busy-waits before the first JTAG command.
    out.line("set delay 0");
    out.line("for {set i 0} {$i < 200000} {incr i} {");
    out.line("  incr delay 20");
    out.line("}");
    return true;
}

bool Fs2ScriptWriter::finish(Out &out, const QString &logPath)
{
    // Every script ends by sending IR 0xf6 and saving the console's stdout to the log path. The
    // close result becomes the generator's result, so a failed chunk write fails the whole script.
    out.line("IR 0xf6");
    out << "save \"" << tclQuoted(logPath) << "\" stdout";
    out.nl();
    return out.close();
}

void Fs2ScriptWriter::setTck(Out &out) const
{
    // m_tck is in kHz and the console takes Hz, so 400 becomes "sysnav tck $probe 400000". Zero
    // writes nothing, and restoreTck then also writes nothing. The generators use this pair only
    // around programming.
    if (m_tck == 0)
        return;
    out << "sysnav tck $probe ";
    out.dec(qint64(m_tck) * 1000);
    out.nl();
}

void Fs2ScriptWriter::restoreTck(Out &out) const
{
    // Sets the rate back to the console's $tck variable, and only when setTck changed it.
    if (m_tck != 0)
        out.line("sysnav tck $probe $tck");
}

void Fs2ScriptWriter::checksumAnnounce(Out &out) const
{
    // Any width other than 8 is announced as a 16-bit sum, matching the 16-bit branch of the
    // summing lines.
    out.line(m_sumWidth == 8 ? "puts \"Calculating checksum (sum of 8-bit values)...\\n\""
                             : "puts \"Calculating checksum (sum of 16-bit values)...\\n\"");
}

// The verify lines for the byte pair at an even address of the OTP kinds.
void Fs2ScriptWriter::checkPairLines(Out &out, qint64 a) const
{
    // For example, bytes 0x12 and 0x34 at 0x0010 give "# check 0x12 0x34 at addr 0x0010" and "if
    // {[check_location 0x12 0x34 0x0010]} {set verferr 1}", both inside check_memory's body.
    out << "  # check 0x";
    out.x2(at(a)) << " 0x";
    out.x2(at(a + 1)) << " at addr 0x";
    out.x4(quint32(a)).nl();
    out << "  if {[check_location 0x";
    out.x2(at(a)) << " 0x";
    out.x2(at(a + 1)) << " 0x";
    out.x4(quint32(a)) << "]} {set verferr 1}";
    out.nl();
}

void Fs2ScriptWriter::sumLines(Out &out, const char *memName) const
{
    // Reports the low 16 bits as four uppercase hex digits, so a running sum of 0x12345 prints
    // 2345.
    out.line("set hexsum [format %04X [expr {$checksum & 0xFFFF}]]");
    out << "puts \"" << memName << " Checksum: 0x$hexsum\\n\"";
    out.nl();
}

void Fs2ScriptWriter::verifyResultLines(Out &out, const char *memName) const
{
    // checksum is reset before check_memory runs because each check_location adds to it through
    // upvar 2, which reaches the level that calls check_memory.
    out.line("set checksum 0");
    out.line("if {[check_memory]} {");
    out.line("  puts \"Verification Failed.\\n\"");
    out.line("} else {");
    out.line("  puts \"Verification Passed successfully.\\n\"");
    out.line("}");
    sumLines(out, memName);
}

void Fs2ScriptWriter::resultLines(Out &out, const char *memName) const
{
    // Only one branch runs, checked in the order verify, checksum, upload, so a verify operation
    // never prints the Upload Complete line.
    if (doVerify()) {
        verifyResultLines(out, memName);
    } else if (doChecksum()) {
        out.line("set checksum 0");
        out.line("check_memory");
        sumLines(out, memName);
    } else if (doUpload()) {
        // For an upload, check_memory does the reading and writes the file; its return value is
        // not printed.
        out.line("check_memory");
        out.line("puts \"Upload Complete\\n\"");
    }
}

bool Fs2ScriptWriter::createScript(FS2MEM kind, const QString &fs2Path, const QString &imoTempPath,
                                   const QString &logPath)
{
    // SRAM gets its own script only for program-and-verify. Any other SRAM operation, like every
    // kind not named here, gets the flash script.
    if (kind == FS2MEM_SRAM && m_op == FS2OP_PROGRAM_VERIFY)
        return CreateSramTclScript(fs2Path, imoTempPath, logPath);
    if (kind == FS2MEM_TOPT)
        return CreateToptTclScript(fs2Path, imoTempPath, logPath);
    if (kind == FS2MEM_OTP)
        return CreateOtpTclScript(fs2Path, imoTempPath, logPath);
    return CreateFlashTclScript(fs2Path, imoTempPath, logPath);
}

// ---------------------------------------------------------------------------------------
// OTP of the large families

bool Fs2ScriptWriter::CreateOtpTclScript(const QString &, const QString &imoTempPath,
                                         const QString &logPath)
{
    Out out;
    if (!begin(out, imoTempPath, logPath))
        return false;
    const quint32 last = quint32(m_last);

    out.line("puts \"\\nInitializing OTP Jtag parameters...\\n\"");
    out.line("IR 0xf5");
    out.line("IR 0x70");
    out.line("DR 0x02 0x00");
    out.line("IR 0x00");
    out.line("set read_value [DR 0x0] ");
    // On a device ID other than 0x58 the console prints both values and exits, so no later line
    // runs.
    out.line("if {$read_value != 0x58} {puts \"ERROR in device ID\\nExpected value: 0x58, Read value: "
             "$read_value\\n\" ; exit silent}");
    out.line("IR 0x54");
    out.line("DR 0x01");
    out.line("puts \"Unlocking OTP scramble protection...\\n\"");
    out.line("IR 0x51");
    // The last address is sent low byte first, so a last address of 0x3FFF goes out as "DR 0xff
    // 0x3f".
    out << "DR 0x";
    out.x2(last & 0xFF) << " 0x";
    out.x2((last >> 8) & 0xFF).nl();
    out.line("IR 0x72");
    out.line("DR 0x00");
    out.line("DR 0x00");

    if (doProgram()) {
        setTck(out);
        out.line("puts \"Programming OTP...\\n\"");
        out.line("IR 0x50");
        out.line("DR 0x0a");
        out.line("IR 0x51");
        out.line("DR 0x00 0x00");
        out.line("IR 0x71");
        // Bytes equal to 0xFF are not written, and after a run of them the address is sent again
        // before writing resumes. For example, 0x12 0xFF 0x34 at addresses 0 to 2 writes 0x12,
        // skips address 1, then at address 2 sends "DR 0x02 0x00" and IR 0x71 before writing 0x34.
        bool gap = false;
        for (qint64 a = 0; a <= m_last; ++a) {
            if (!step(a))
                return abandon(out);
            const quint8 b = at(a);
            if (b == 0xFF) {
                gap = true;
                continue;
            }
            if (gap) {
                out.line("IR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x51");
                out << "DR 0x";
                out.x2(quint32(a) & 0xFF) << " 0x";
                out.x2((quint32(a) >> 8) & 0xFF).nl();
                out.line("IR 0x71");
                gap = false;
            }
            out << "# write 0x";
            out.x2(b) << " at addr 0x";
            out.x4(quint32(a)).nl();
            out << "DR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x";
            out.x2(b).nl();
        }
        out.line("IR 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00");
        out.line("puts \"Programming Complete.\\n\"");
        restoreTck(out);
    }

    if (doVerify() || doChecksum() || doUpload()) {
        out.line("IR 0x50");
        out.line("DR 0x00");
        out.line("IR 0x51");
        out.line("DR 0x00 0x00");
        out.line("IR 0x72");
        out.line("DR 0x00");

        // For an 8-bit sum each byte is added. For a 16-bit sum the second byte read is the high
        // byte, so reading 0x34 and then 0x12 adds 0x1234. Inside this function the lambda hides
        // the member sumLines.
        const auto sumLines = [&] {
            if (m_sumWidth == 8) {
                out.line("  set runsum [expr {$runsum + ($rdval1 & 0xFF)}]");
                out.line("  set runsum [expr {$runsum + ($rdval2 & 0xFF)}]");
            } else {
                out.line("  set val16 [expr {(($rdval2 & 0xFF) << 8) | ($rdval1 & 0xFF)}]");
                out.line("  set runsum [expr {$runsum + $val16}]");
            }
        };
        if (doVerify()) {
            out.line("puts \"Verifying OTP data...\\n\"");
            out.line("proc check_location {value1 value2 addr} {");
            // upvar 2 ties runsum to checksum in the caller of check_memory, while verferr is
            // check_memory's own flag. After a pair has failed, later pairs are still read and
            // summed but no longer compared, so only the first failing pair is reported.
            out.line("  upvar 2 checksum runsum");
            out.line("  upvar 1 verferr locerr");
            out.line("  set result 0");
            out.line("  set rdval1 [DR 0x00]");
            out.line("  set rdval2 [DR 0x00]");
            out.line("  if {$locerr == 0} {");
            out.line("    if {$rdval1 != $value1} {");
            out.line("      puts \"Verification Failed, ERROR at address: $addr\\nExpected value: $value1, "
                     "Read value: $rdval1\"");
            out.line("        set result 1");
            out.line("    }");
            // The second message formats addr+1 as four hex digits, so for the pair at 0x0010 the
            // odd byte is reported at 0x0011.
            out.line("    set addr [format %04x [expr {$addr+1}]]");
            out.line("    if {$rdval2 != $value2} {");
            out.line("      puts \"Verification Failed, ERROR at address: 0x$addr\\nExpected value: $value2, "
                     "Read value: $rdval2\"");
            out.line("        set result 1");
            out.line("    }");
            out.line("  }");
            sumLines();
            out.line("  return $result");
            out.line("}");
        } else if (doChecksum()) {
            checksumAnnounce(out);
            // The checksum variant takes an address only to keep the call's form; it ignores it
            // and just reads and sums each pair.
            out.line("proc check_location {addr} {");
            out.line("  upvar 2 checksum runsum");
            out.line("  set rdval1 [DR 0x00]");
            out.line("  set rdval2 [DR 0x00]");
            sumLines();
            out.line("  return 0");
            out.line("}");
        }

        out.line("proc check_memory {} {");
        out.line("  set verferr 0");
        if (doVerify() || doChecksum()) {
            // One call is written per pair. The calls read the device in sequence without setting
            // an address, so their order must stay the order of the addresses.
            for (qint64 a = 0; a <= m_last; a += 2) {
                if (!step(a))
                    return abandon(out);
                if (doVerify()) {
                    checkPairLines(out, a);
                } else {
                    out << "  check_location 0x";
                    out.x4(quint32(a)).nl();
                }
            }
        }
        if (doUpload()) {
            out.line("  puts \"Reading data from OTP...\\n\"");
            out << "  set binfile \"" << tclQuoted(fs2UploadPath(imoTempPath)) << "\"";
            out.nl();
            out.line("  set fp [open $binfile w]");
            out.line("  fconfigure $fp -translation binary");
            // The loop runs x from 0 while it is below last, in steps of 2. Each pass reads two
            // bytes and writes them as one little-endian 16-bit value, so for last 0x3FFF that is
            // 0x2000 passes and 16384 bytes.
            out << "  for {set x 0} {$x < 0x";
            out.hex(last, 4, false, ' ') << "} {incr x 2} {";
            out.nl();
            out.line("    set rdval1 [DR 0x00]");
            out.line("    set rdval2 [DR 0x00]");
            out.line("    set val16 [expr {(($rdval2 & 0xFF) << 8) | ($rdval1 & 0xFF)}]");
            out.line("    set outdata [ binary format s $val16 ]");
            out.line("    puts -nonewline $fp $outdata");
            out.line("  }");
            out.line("  close $fp");
        }
        out.line("  return $verferr");
        out.line("}");
        resultLines(out, "OTP");
    }
    return finish(out, logPath);
}

// ---------------------------------------------------------------------------------------
// Flash, in blocks of 2048 bytes

bool Fs2ScriptWriter::CreateFlashTclScript(const QString &, const QString &imoTempPath,
                                           const QString &logPath)
{
    Out out;
    if (!begin(out, imoTempPath, logPath))
        return false;
    const quint32 last = quint32(m_last);

    out.line("byte 0xd5s 0x40");
    out.line("byte 0xd6s 0x06");
    out.line("byte 0xd7s 0x32");
    out.line("byte 0xdbs 0x02");
    out.line("byte 0xdds 0x0b");
    out.line("puts \"\\nInitializing Jtag parameters for Flash access...\\n\"");
    out.line("IR 0xf5");
    out.line("IR 0x55");
    out.line("DR 0x40 0x06 0x32 0x02 0x0b");
    out.line("IR 0x70");
    out.line("DR 0x42 0x00");
    out.line("for {set x 0} {$x < 500} {incr x} {");
    out.line("  IR 0x0");
    out.line("}");
    out.line("IR 0x70");
    out.line("DR 0x10 0x04");

    // Repeats the IR 0x66 read until the low four bits of the value are zero. It follows the erase
    // and each programmed block, so the script does not go on until that condition holds.
    const auto statusWait = [&] {
        out.line("IR 0x66");
        out.line("set read_value [DR 0x00]");
        out.line("while {[expr $read_value&0xf] != 0} {");
        out.line("   IR 0x66");
        out.line("   set read_value [DR 0x00]");
        out.line("}");
    };

    if (doProgram()) {
        out.line("puts \"\\nErasing Flash...\\n\"");
        out.line("IR 0x53");
        out.line("DR 0x9c 0x4a 0x29 0x4a 0x61");
        out.line("IR 0x51");
        out.line("DR 0x16");
        out.line("puts \"\\nWaiting for erase to complete...\\n\"");
        statusWait();
        out.line("puts \"\\nErase complete.\\n\"");
    }

    out.line("puts \"\\nUnlocking Flash scramble protection...\\n\"");
    out.line("IR 0x52");
    out.line("DR 0xff 0xff");
    out.line("IR 0x51");
    out.line("DR 0x11");
    out.line("IR 0x61");
    out.line("DR 0x00 0x00");

    // Writes a block's start address low byte first, so s = 0x1800 gives "DR 0x00 0x18".
    const auto blockAddr = [&](const char *prefix, qint64 s) {
        out << prefix << "DR 0x";
        out.x2(quint32(s) & 0xFF) << " 0x";
        out.x2((quint32(s) >> 8) & 0xFF).nl();
    };

    if (doProgram()) {
        setTck(out);
        out.line("IR 0x53");
        out.line("DR 0x2b 0x2f 0x7d 0xb0 0x48");
        out.line("puts \"\\nProgramming...\\n\"");
        // A block whose 2048 bytes are all 0xFF is not written, only marked with a Tcl comment. It
        // still steps at its 1024-byte boundaries, so progress advances by two exactly as for a
        // written block.
        for (qint64 s = 0; s <= m_last; s += kFlashBlock) {
            bool empty = true;
            for (qint64 a = s; a < s + kFlashBlock && empty; ++a)
                empty = at(a) == 0xFF;
            if (empty) {
                for (qint64 a = s; a < s + kFlashBlock; a += 1024) {
                    if (!step(a))
                        return abandon(out);
                }
                out << "# Skip programming on empty block at 0x";
                out.X4(quint32(s)).nl();
                continue;
            }
            out << "# Program block at 0x";
            out.X4(quint32(s)).nl();
            out.line("IR 0x52");
            blockAddr("", s);
            out.line("IR 0x54");
            out.line("DR 0x00 0x34");
            out.line("IR 0x50");
            // Each DR carries one pair with the odd-address byte first, so 0x12 at 0x100 and 0x34
            // at 0x101 give "DR 0x34 0x12".
            for (qint64 a = s; a < s + kFlashBlock; a += 2) {
                if (!step(a))
                    return abandon(out);
                out << "DR 0x";
                out.x2(at(a + 1)) << " 0x";
                out.x2(at(a)).nl();
            }
            out.line("IR 0x51");
            out.line("DR 0x12");
            statusWait();
        }
        out.line("puts \"\\nProgramming Complete.\\n\"");
        restoreTck(out);
    }

    // A program-only flash operation ends here, with no check procs.
    if (!(doVerify() || doChecksum() || doUpload()))
        return finish(out, logPath);

    // valh is the first byte read, which verify compares against the odd-address byte. The 16-bit
    // sum therefore adds (odd << 8) | even, the same word order as the OTP sum.
    const auto sumLines = [&] {
        if (m_sumWidth == 8) {
            out.line("  set runsum [expr {$runsum + ($valh & 0xFF)}]");
            out.line("  set runsum [expr {$runsum + ($vall & 0xFF)}]");
        } else {
            out.line("  set val16 [expr {(($valh & 0xFF) << 8) | ($vall & 0xFF)}]");
            out.line("  set runsum [expr {$runsum + $val16}]");
        }
    };
    if (doVerify()) {
        out.line("puts \"\\nVerifying Flash data...\\n\"");
        out.line("proc check_location {value1 value2 addr} {");
        out.line("  upvar 2 checksum runsum");
        out.line("  upvar 1 verferr locerr");
        out.line("  set result 0");
        out.line("  IR 0x61");
        out.line("  set read_value [DR 0x00 0x00]");
        out.line("  if {$locerr == 0} {");
        // The read value is compared as text against the two expected values joined by one space,
        // so their written form must match what DR returns.
        out.line("    if {$read_value != \"$value1 $value2\"} {");
        out.line("      puts \"Verification Failed, ERROR at address: $addr\\nExpected values: $value1 "
                 "$value2, Read values: $read_value\"");
        out.line("        set result 1");
        out.line("    }");
        out.line("  }");
        out.line("  scan $read_value \"%x %x\" valh vall");
        sumLines();
        out.line("  return $result");
        out.line("}");
    } else if (doChecksum()) {
        checksumAnnounce(out);
        out.line("proc check_location {addr} {");
        out.line("  upvar 2 checksum runsum");
        out.line("  IR 0x61");
        out.line("  set read_value [DR 0x00 0x00]");
        out.line("  scan $read_value \"%x %x\" valh vall");
        sumLines();
        out.line("  return 0");
        out.line("}");
    }

    out.line("proc check_memory {} {");
    out.line("  upvar 1 checksum runsum");
    out.line("  set verferr 0");
    if (doVerify() || doChecksum()) {
        // Each block sends its start address again before its pairs are checked, and within a
        // block the calls must stay in address order. Verify passes the odd byte, the even byte
        // and the address in uppercase hex.
        for (qint64 s = 0; s <= m_last; s += kFlashBlock) {
            out << "# Verify block at 0x";
            out.X4(quint32(s)).nl();
            out.line("  IR 0x52");
            blockAddr("  ", s);
            out.line("  IR 0x51");
            out.line("  DR 0x11");
            for (qint64 a = s; a < s + kFlashBlock; a += 2) {
                if (!step(a))
                    return abandon(out);
                if (doVerify()) {
                    out << "  if {[check_location 0x";
                    out.X2(at(a + 1)) << " 0x";
                    out.X2(at(a)) << " 0x";
                    out.X4(quint32(a)) << "]} {set verferr 1}";
                    out.nl();
                } else {
                    out << "  check_location 0x";
                    out.x4(quint32(a)).nl();
                }
            }
        }
    }
    if (doUpload()) {
        out.line("  puts \"Reading data from flash...\\n\"");
        out << "  set binfile \"" << tclQuoted(fs2UploadPath(imoTempPath)) << "\"";
        out.nl();
        out.line("  set fp [open $binfile w]");
        out.line("  fconfigure $fp -translation binary");
        // The upload sends the same address bytes as block 0, then reads the whole image in one
        // loop. Each pair is written with valh, the odd byte, as the high half of a little-endian
        // value, so the file holds the bytes in address order.
        out.line("  IR 0x52");
        out.line("  DR 0x00 0x00");
        out.line("  IR 0x51");
        out.line("  DR 0x11");
        out << "  for {set x 0} {$x < 0x";
        out.hex(last, 4, false, ' ') << "} {incr x 2} {";
        out.nl();
        out.line("    IR 0x61");
        out.line("    set read_value [DR 0x00 0x00]");
        out.line("    scan $read_value \"%x %x\" valh vall");
        out.line("    set val16 [expr {(($valh & 0xFF) << 8) | ($vall & 0xFF)}]");
        out.line("    set outdata [ binary format s $val16 ]");
        out.line("    puts -nonewline $fp $outdata");
        out.line("  }");
        out.line("  close $fp");
    }
    out.line("   return $verferr");
    out.line("}");
    resultLines(out, "Flash");
    return finish(out, logPath);
}

// ---------------------------------------------------------------------------------------
// The small ZUNMH477 part: SRAM and TINY OTP

void Fs2ScriptWriter::tinyInit(Out &out) const
{
    // Shared by the SRAM and TINY OTP scripts. On a device ID other than 0x6A the console prints
    // both values and exits before any later line. The four bytes read after IR 0x76 are only
    // stored in rdata_out.
    static const char *const lines[] = {
        "puts \"\\nInitializing TINY JTAG parameters...\\n\"",
        "IR 0xf5",
        "IR 0x20",
        "set read_value [DR 0x0] ",
        "if {$read_value != 0x6A} {puts \"ERROR in device ID\\nExpected value: 0x6A, Read value: $read_value\\n\" ; exit silent}",
        "IR 0x78", "DR 0x7a 0x32", "IR 0x84", "DR 0x04 0x0",
        "IR 0x78", "DR 0x18 0x30", "IR 0x84", "DR 0x0 0x0",
        "IR 0x78", "DR 0xba 0x4e", "IR 0x84", "DR 0xff 0x3f",
        "IR 0x78", "DR 0xbe 0x4e", "IR 0x84", "DR 0x01 0x00",
        "IR 0x78", "DR 0xbc 0x4e", "IR 0x84", "DR 0x00 0x00",
        "IR 0x76",
        "set rdval [DR 0 0 0 0]",
        "scan $rdval \"%x %x %x %x\" rdata_out(0) rdata_out(1) rdata_out(2) rdata_out(3)",
        "IR 0x78", "DR 0xac 0x4e", "IR 0x84", "DR 0x76 0x0",
    };
    for (const char *l : lines)
        out.line(l);
}

bool Fs2ScriptWriter::CreateSramTclScript(const QString &, const QString &imoTempPath,
                                          const QString &logPath)
{
    Out out;
    if (!begin(out, imoTempPath, logPath))
        return false;

    // This script always programs and then verifies, because createScript sends only
    // program-and-verify SRAM operations here.
    tinyInit(out);
    out.line("IR 0x78");
    out.line("DR 0xc4 0x4e");
    out.line("IR 0x85");
    out.line("DR 0x3a 0x9e 0x61 0xb7");

    setTck(out);
    out.line("puts \"Programming SRAM...\\n\"");
    out.line("IR 0x78");
    out.line("DR 0x00 0x00");
    out.line("IR 0x73");
    // Every byte is written, 0xFF included, each as its own DR after IR 0x73.
    for (qint64 a = 0; a <= m_last; ++a) {
        if (!step(a))
            return abandon(out);
        out << "DR 0x";
        out.x2(at(a)).nl();
    }
    out.line("puts \"Programming Complete.\\n\"");
    restoreTck(out);

    out.line("IR 0x78");
    out.line("DR 0x00 0x00");

    const auto compare = [&](const char *var, const char *value) {
        out << "    if {$" << var << " != $" << value << "} {";
        out.nl();
        out << "      puts \"Verification Failed, ERROR at address: $temadd\\nExpected value: $" << value
            << ", Read value: $" << var << "\"";
        out.nl();
        out.line("        set result 1");
        out.line("    }");
    };
    out.line("puts \"Verifying SRAM data...\\n\"");
    out.line("proc check_location {value1 value2 value3 value4  addr} {");
    out.line("  upvar 2 checksum runsum");
    out.line("  upvar 1 verferr locerr");
    out.line("  set result 0");
    // expr turns the hex address into a decimal number, so failure messages give decimal
    // addresses: a group at 0x0010 reports 16, 17, 18 or 19.
    out.line("  set temadd [expr {$addr}]");
    out.line("\tIR 0x77");
    out.line("  set rdval [DR 0x00 0x00 0x00 0x00]");
    // One DR reads all four bytes of a group; temp1_h is the even-address byte and is compared
    // with value1, taken from at(a).
    out.line("  scan $rdval \"%x %x %x %x\" temp1_h temp1_l temp2_h temp2_l");
    out.line("  if {$locerr == 0} {");
    compare("temp1_h", "value1");
    out.line("  set temadd [expr {$temadd + 1}]");
    compare("temp1_l", "value2");
    out.line("  set temadd [expr {$temadd + 1}]");
    compare("temp2_h", "value3");
    out.line("  set temadd [expr {$temadd + 1}]");
    compare("temp2_l", "value4");
    out.line("  }");
    if (m_sumWidth == 8) {
        out.line("  set runsum [expr {$runsum + $temp1_l}]");
        out.line("  set runsum [expr {$runsum + $temp1_h}]");
        out.line("  set runsum [expr {$runsum + $temp2_l}]");
        out.line("  set runsum [expr {$runsum + $temp2_h}]");
    } else {
        // temp1_h holds the byte at the even address: it is the low byte of the word.
        out.line("  set val16 [expr {(($temp1_l & 0xFF) << 8) | ($temp1_h & 0xFF)}]");
        out.line("  set runsum [expr {$runsum + $val16}]");
        out.line("  set val16 [expr {(($temp2_l & 0xFF) << 8) | ($temp2_h & 0xFF)}]");
        out.line("  set runsum [expr {$runsum + $val16}]");
    }
    out.line("  return $result");
    out.line("}");

    out.line("proc check_memory {} {");
    out.line("  set verferr 0");
    // One check_location call covers each group of four bytes, and with this stride step still
    // lands on every 1024-byte boundary.
    for (qint64 a = 0; a <= m_last; a += 4) {
        if (!step(a))
            return abandon(out);
        out << "  # check 0x";
        out.x2(at(a)) << " 0x";
        out.x2(at(a + 1)) << " 0x";
        out.x2(at(a + 2)) << " 0x";
        out.x2(at(a + 3)) << " at addr 0x";
        out.x4(quint32(a)).nl();
        out << "  if {[check_location 0x";
        out.x2(at(a)) << " 0x";
        out.x2(at(a + 1)) << " 0x";
        out.x2(at(a + 2)) << " 0x";
        out.x2(at(a + 3)) << " 0x";
        out.x4(quint32(a)) << "]} {set verferr 1}";
        out.nl();
    }
    out.line("  return $verferr");
    out.line("}");

    verifyResultLines(out, "OTP");

    // Reads two bytes, the first as the low byte, and prints them as PC: reading 0x34 and then
    // 0x12 prints "PC = 0x1234".
    static const char *const pcRead[] = {
        "IR 0x78", "DR 0x02 0x30", "IR 0x84", "DR 0x0 0x0", "IR 0x78", "DR 0x08 0x00", "IR 0x79",
        "set rdval [DR 0x0 0x0]",
        "scan $rdval \"%x %x\" val_l val_h",
        "set prgc [expr {(($val_h & 0xFF) << 8) | ($val_l & 0xFF)}]",
        "puts [format \"PC = 0x%x\" $prgc]",
        "IR 0x78", "DR 0x18 0x30", "IR 0x84", "DR 0x01 0x0",
    };
    for (const char *l : pcRead)
        out.line(l);
    return finish(out, logPath);
}

bool Fs2ScriptWriter::CreateToptTclScript(const QString &, const QString &imoTempPath,
                                          const QString &logPath)
{
    Out out;
    if (!begin(out, imoTempPath, logPath))
        return false;

    // Only programming, verifying and the closing read are generated for this kind, so checksum
    // and upload operations get just the device set-up and that closing read.
    tinyInit(out);

    if (doProgram()) {
        setTck(out);
        static const char *const powerUp[] = {
            "IR 0x70", "DR 0x4 0x0",
            "IR 0x78", "DR 0x12 0x0", "IR 0x7a", "DR 0x9d 0x0 0x0 0x0",
            "IR 0x78", "DR 0x11 0x0", "IR 0x7a", "DR 0xa8 0x0 0x0 0x0",
            "IR 0x78", "DR 0x11 0x0", "IR 0x7a", "DR 0xaa 0x0 0x0 0x0",
            "puts \"Programming OTP...\\n\"",
            "IR 0x78", "DR 0xba 0x4e", "IR 0x84", "DR 0x00 0x00",
            "IR 0x78", "DR 0xbc 0x4e",
        };
        for (const char *l : powerUp)
            out.line(l);
        // Unlike the large OTP, every byte is sent, 0xFF included, but only bytes other than 0xFF
        // are followed by Tcl's "after 1", a 1 ms wait.
        for (qint64 a = 0; a <= m_last; ++a) {
            if (!step(a))
                return abandon(out);
            const quint8 b = at(a);
            out.line("IR 0x83");
            out << "DR 0x";
            out.x2(b).nl();
            if (b != 0xFF)
                out.line("after 1");
        }
        static const char *const powerDown[] = {
            "puts \"Programming Complete.\\n\"",
            "IR 0x78", "DR 0x11 0x0", "IR 0x7a", "DR 0xba 0x0 0x0 0x0",
            "IR 0x78", "DR 0x11 0x0", "IR 0x7a", "DR 0xb8 0x0 0x0 0x0",
            "IR 0x78", "DR 0x11 0x0", "IR 0x7a", "DR 0x0 0x0 0x0 0x0",
            "IR 0x70", "DR 0x0 0x0",
            "IR 0x78", "DR 0x12 0x0", "IR 0x7a", "DR 0x0 0x0 0x0 0x0",
        };
        for (const char *l : powerDown)
            out.line(l);
        restoreTck(out);
    }

    if (doVerify()) {
        static const char *const setup[] = {
            "IR 0x78", "DR 0xba 0x4e", "IR 0x84", "DR 0x00 0x00",
            "IR 0x78", "DR 0xbe 0x4e", "IR 0x84", "DR 0x01 0x0",
            "IR 0x78", "DR 0xbc 0x4e",
            "puts \"Verifying TINY OTP data...\\n\"",
            "proc check_location {value1 value2 addr} {",
            "  upvar 2 checksum runsum",
            "  upvar 1 verferr locerr",
            "  set result 0",
            "  set temadd [expr {$addr}]",
        };
        for (const char *l : setup)
            out.line(l);
        // Each of the two bytes is fetched with its own IR 0x83 and IR 0x76 exchange and scanned
        // first into temp1_h, then into temp1_l, so temp1_h is the even-address byte.
        for (const char *var : {"temp1_h", "temp1_l"}) {
            out.line("\tIR 0x83");
            out.line("  DR 0x0");
            out.line("  IR 0x76");
            out.line("  set rdval [DR 0x00]");
            out << "  scan $rdval \"%x\" " << var;
            out.nl();
        }
        const auto compare = [&](const char *var, const char *value) {
            out << "    if {$" << var << " != $" << value << "} {";
            out.nl();
            out << "      puts \"Verification Failed, ERROR at address: $temadd\\nExpected value: $"
                << value << ", Read value: $" << var << "\"";
            out.nl();
            out.line("        set result 1");
            out.line("    }");
        };
        out.line("  if {$locerr == 0} {");
        compare("temp1_h", "value1");
        // temadd holds the address as a decimal number, so a failure at the odd byte of the pair
        // at 0x0010 reports 17.
        out.line("  set temadd [expr {$temadd + 1}]");
        compare("temp1_l", "value2");
        out.line("  }");
        if (m_sumWidth == 8) {
            out.line("  set runsum [expr {$runsum + $temp1_l}]");
            out.line("  set runsum [expr {$runsum + $temp1_h}]");
        } else {
            // temp1_h holds the byte at the even address: it is the low byte of the word.
            out.line("  set val16 [expr {(($temp1_l & 0xFF) << 8) | ($temp1_h & 0xFF)}]");
            out.line("  set runsum [expr {$runsum + $val16}]");
        }
        out.line("  return $result");
        out.line("}");
        out.line("proc check_memory {} {");
        out.line("  set verferr 0");
        for (qint64 a = 0; a <= m_last; a += 2) {
            if (!step(a))
                return abandon(out);
            checkPairLines(out, a);
        }
        out.line("  return $verferr");
        out.line("}");
        verifyResultLines(out, "OTP");
    }

    // This read runs for every TINY OTP operation, after any programming and verifying.
    static const char *const pcRead[] = {
        "IR 0x78", "DR 0x02 0x30", "IR 0x84", "DR 0x0 0x0",
        "IR 0x78", "DR 0x08 0x00", "IR 0x79", "DR 0x0 0x0",
        "IR 0x78", "DR 0x08 0x00", "IR 0x79",
        "set rdval [DR 0x0 0x0]",
        "scan $rdval \"%x %x\" val_l val_h",
        "set prgc [expr {(($val_h & 0xFF) << 8) | ($val_l & 0xFF)}]",
        "IR 0x78", "DR 0x18 0x30", "IR 0x84", "DR 0x01 0x0",
    };
    for (const char *l : pcRead)
        out.line(l);
    return finish(out, logPath);
}
