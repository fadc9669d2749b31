#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

struct CableState;

// Faults a simulated cable plays on request. Commands are named by their two
// letters ("sd"); an empty set means none.
struct Faults
{
    bool silent = false;              // never answer anything
    QSet<QString> silentOn;           // say nothing to these commands
    QSet<QString> badEcho;            // acknowledge these with the wrong letters
    QSet<QString> badSum;             // report a sum one off ("su", "vr")
    QHash<QString, int> ackCode;      // result code of the command acknowledgement
    QHash<QString, int> trailerCode;  // result code after the data phase
    QHash<QString, int> delayMs;      // hold the data-phase reply this long
    bool noVersion = false;           // a cable that does not know "vs"
    int splitGapMs = 0;               // send replies in pieces with these gaps
    int chipId = -1;                  // report this chip ID instead of the target's
    QString storedType;               // report this stored product type
    // Second generation
    int silentVs = 0;                 // say nothing to the first N "vs" of a session
    QHash<QString, int> badChecksum;  // spoil the reply checksum: command -> n-th (0 = every)
    QHash<QString, int> refuse;       // answer with result 1: command -> n-th (0 = every)
    bool flashBusy = false;           // the flash never reports ready after an erase or write
    int verifyFailBlock = -1;         // the compare of this block reports a mismatch ...
    int verifyFailWord = 0;           // ... at this word index
};

// One cable generation's wire protocol: bytes in, replies out. The transport feeds
// whatever arrives; the protocol calls `send` with each reply unit and the delay
// before it goes out.
class CableProtocol
{
public:
    using Send = std::function<void(const QByteArray &bytes, int delayMs)>;
    using Note = std::function<void(const QString &line)>;

    virtual ~CableProtocol() = default;
    virtual void feed(const QByteArray &bytes) = 0;
    // The PC closed the port: forget any half-received exchange.
    virtual void reset() = 0;
    // The PC stopped in the middle of an exchange: forget that exchange only.
    virtual void abandon() { reset(); }
    // True while the protocol waits for the rest of a started exchange.
    virtual bool midExchange() const = 0;
};

struct ProtocolContext
{
    CableState *state;
    Faults faults;
    QString version;
    CableProtocol::Send send;
    CableProtocol::Note log;        // one line per command received
    CableProtocol::Note trace;      // "> hex" received unit, "< hex" reply unit
    std::function<void()> stateChanged;
    // Second generation: the chip in the socket (a product name or its type code;
    // the first generation learns it from the PC) and the pause check.
    QString chip;
    bool enforcePauses = false;
};

// The generations the simulator can play, by the name given to --generation.
struct Generation
{
    const char *name;
    const char *description;
    const char *defaultVersion;
    unsigned defaultBaud;
    std::unique_ptr<CableProtocol> (*make)(const ProtocolContext &context);
};
std::unique_ptr<CableProtocol> makeProtocolV1(const ProtocolContext &context);
std::unique_ptr<CableProtocol> makeProtocolV2(const ProtocolContext &context);
// Whether the second generation knows a chip of this name or type code.
bool isSecondGenerationChip(const QString &chip);
extern const Generation kGenerations[];
extern const int kGenerationCount;
