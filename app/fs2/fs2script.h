#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Memory kinds of the FS2 road. TOPT is the OTP of the small ZUNMH477 part ("TINY").
enum FS2MEM {
    FS2MEM_OTP = 0,
    FS2MEM_FLASH = 1,
    FS2MEM_SRAM = 2,
    FS2MEM_TOPT = 3,
};

// Operation kinds, as selected by the action codes "p", "x", "pv", "ck", "u", "c".
enum Fs2Operation {
    FS2OP_PROGRAM = 0,
    FS2OP_VERIFY = 1,
    FS2OP_PROGRAM_VERIFY = 2,
    FS2OP_CHECKSUM = 3,
    FS2OP_UPLOAD = 4,
    FS2OP_COMPARE = 5,
};

// Action code -> operation kind; -1 for a code the FS2 road does not know.
int fs2OperationKind(const QString &button);

// File names inside the working directory.
// A path as it goes between double quotes in a script line: \ " [ ] and $ get a
// backslash before them, everything else stays.
QByteArray tclQuoted(const QString &path);

// Template of a run's private working folder: system temporary folder + "/Pemtrox-XXXXXX".
QString fs2WorkDirTemplate();
QString fs2StartupScriptPath(const QString &workDir);
QString fs2ScriptPath(const QString &workDir);
QString fs2LogPath(const QString &workDir);
QString fs2UploadPath(const QString &workDir);

// Writes the console's start-up script and the operation script VaroPgm.fs2 for one
// image and one operation. GUI-free: the dialog hooks itself in through the step hook,
// which runs every 1024 addresses and returns false to abort the script.
class Fs2ScriptWriter
{
public:
    using StepHook = std::function<bool(int progress)>;

    Fs2ScriptWriter(const QByteArray &image, int operationKind, quint32 tckRateKHz, int sumWidth);
    // The writer keeps a reference to the image: a temporary would be gone before the script is written.
    Fs2ScriptWriter(QByteArray &&, int, quint32, int) = delete;

    void setStepHook(StepHook hook) { m_hook = std::move(hook); }
    int progress() const { return m_progress; }
    bool aborted() const { return m_aborted; }

    // fs2Path is the console's folder, imoTempPath the working directory.
    static bool CreateStartupScript(const QString &fs2Path, const QString &imoTempPath);

    bool CreateOtpTclScript(const QString &fs2Path, const QString &imoTempPath, const QString &logPath);
    bool CreateFlashTclScript(const QString &fs2Path, const QString &imoTempPath, const QString &logPath);
    bool CreateSramTclScript(const QString &fs2Path, const QString &imoTempPath, const QString &logPath);
    bool CreateToptTclScript(const QString &fs2Path, const QString &imoTempPath, const QString &logPath);

    // The generator the dialog uses for a memory kind: SRAM only with program and
    // verify, otherwise the OTP, TINY OTP or flash generator.
    bool createScript(FS2MEM kind, const QString &fs2Path, const QString &imoTempPath,
                      const QString &logPath);

private:
    class Out;

    bool doProgram() const { return m_op == FS2OP_PROGRAM || m_op == FS2OP_PROGRAM_VERIFY; }
    bool doVerify() const
    {
        return m_op == FS2OP_VERIFY || m_op == FS2OP_PROGRAM_VERIFY || m_op == FS2OP_COMPARE;
    }
    bool doChecksum() const { return doVerify() || m_op == FS2OP_CHECKSUM; }
    bool doUpload() const { return m_op == FS2OP_UPLOAD; }

    // Bytes past the end of the image read as erased memory.
    quint8 at(qint64 addr) const
    {
        return addr < m_image.size() ? quint8(m_image.at(addr)) : quint8(0xFF);
    }
    bool step(qint64 addr);
    static bool abandon(Out &out);

    bool begin(Out &out, const QString &imoTempPath, const QString &logPath);
    bool finish(Out &out, const QString &logPath);
    void setTck(Out &out) const;
    void restoreTck(Out &out) const;
    void checksumAnnounce(Out &out) const;
    void resultLines(Out &out, const char *memName) const;
    void verifyResultLines(Out &out, const char *memName) const;
    void sumLines(Out &out, const char *memName) const;
    void checkPairLines(Out &out, qint64 a) const;
    void tinyInit(Out &out) const;

    const QByteArray &m_image;
    qint64 m_last;
    int m_op;
    quint32 m_tck;
    int m_sumWidth;
    int m_progress = 0;
    bool m_aborted = false;
    StepHook m_hook;
};
