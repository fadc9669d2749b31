/*
 * Test helpers that run one cable operation through the first- or second-generation comm class
 * with short timings. They keep its result, its data number and every message its prompter
 * recorded. Each run reads getResult and getDataNumber straight after constructing the comm
 * object, with no other call between.
 */
#pragma once

// Runs one cable operation the way the main window does and keeps what it said.

#include "cablesim.h"
#include "recordingprompter.h"
#include "newzelcablecomm.h"
#include "zelcablecomm.h"


struct CommRun
{
    bool result = false;
    quint32 dataNumber = 0;
    RecordingPrompter prompter;

    // Both give empty strings when nothing was recorded.
    QString lastText() const { return prompter.messages.isEmpty() ? QString() : prompter.messages.last().text; }
    QString lastKind() const { return prompter.messages.isEmpty() ? QString() : prompter.messages.last().kind; }
    // Looks at every message, not only the last, for a success wording.
    bool saidSuccess() const
    {
        for (const RecordingPrompter::Message &m : prompter.messages) {
            if (m.text.contains(QLatin1String("successfully")) || m.text.startsWith(QLatin1String("Device Checksum")))
                return true;
        }
        return false;
    }
};

inline void runComm(CommRun &run, const QString &port, QByteArray &mem, const QString &button,
                    const QString &product, const QString &operation,
                    const ZelCableTiming &timing = fastTiming())
{
    zelcableComm comm(mem, 256000, port, button, product, operation, 0, run.prompter, nullptr, timing);
    run.result = comm.getResult();
    run.dataNumber = comm.getDataNumber();
}

inline QString hex4(quint32 v)
{
    // Low 16 bits as zero-padded upper-case hex: 0x1A2B3 gives A2B3.
    return QStringLiteral("%1").arg(v & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// The same for the second-generation cable.
inline NewZelCableTiming fastTimingV2()
{
    // pausePercent 0 drops the pause; the other fields keep NewZelCableTiming's defaults.
    NewZelCableTiming t;
    t.pausePercent = 0;
    t.byteWaitMs = 150;
    return t;
}

inline void runNewComm(CommRun &run, const QString &port, QByteArray &mem, const QString &button,
                       const QString &product, const QString &operation,
                       const NewZelCableTiming &timing = fastTimingV2())
{
    NewZelcableComm comm(mem, 57600, port, button, product, operation, 0, run.prompter, nullptr, timing);
    run.result = comm.getResult();
    run.dataNumber = comm.getDataNumber();
}
