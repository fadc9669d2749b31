#pragma once

// The socket folder: one listening Unix-domain socket `<folder>/<class>.sock` per
// interface class the controller presents, one connection per open handle, and on each
// connection driver requests as messages
//   u32 code, u32 length, length bytes   ->   u32 ok, u32 returned, returned bytes
// (little-endian). The server checks the 38-byte transfer header, plays the
// request faults, records every request, watches for interleaved exchanges and keeps
// the status file.
//
// Pipe mode: an interface named "<class>/PIPE0n" is a pipe at `<folder>/<class>/PIPE0n.sock`
// carrying one endpoint, with messages
//   u8 'W', u32 n, n bytes  ->  u32 written        u8 'R', u32 n  ->  u32 got, got bytes.
// The pipes one process opens count as one party in the interleave check.

#include "controller.h"
#include "log.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace jtagsim {

constexpr uint32_t kControlTransfer = 0x220020;
constexpr uint32_t kBulkTransfer = 0x220024;
constexpr uint32_t kSizeQuery = 0x220034;
constexpr size_t kHeaderBytes = 38;

struct ServerOptions
{
    std::string folder;
    std::string recordFile; // empty: no record
    std::string statusFile;
    uint64_t failRequest = 0; // fault: the N-th request fails
};

class Server
{
public:
    Server(const ServerOptions &options, Controller &controller, Log &log);
    ~Server();

    // Creates the folder if needed and opens the record; false with a message on failure.
    bool start(std::string *error);
    // Serves until `stop` becomes non-zero.
    void run(volatile std::sig_atomic_t &stop);

private:
    struct Listener
    {
        std::string iface;
        std::string path;
        int fd;
    };
    struct Conn
    {
        int fd;
        Link link;
        bool dead;
        unsigned group; // the party in the interleave check: the connection, or a process's pipes
        int pipe;       // pipe number, or -1 for a driver connection
    };

    void syncListeners();
    void accept(Listener &l);
    bool serve(Conn &c); // one request; false when the connection ended
    bool servePipe(Conn &c);
    void checkInterleave(const Conn &c);
    void noteExchange(const Conn &c);
    void closeConn(size_t index);
    void dropInterface(const std::string &iface);
    bool ownerGone();
    void recordLine(const std::string &line);
    // Writes the status file when the state changed, or (`idle`) when only counters did.
    void writeStatus(bool idle);

    ServerOptions m_opt;
    Controller &m_ctl;
    Log &m_log;
    std::vector<Listener> m_listeners;
    std::vector<Conn> m_conns;
    unsigned m_nextId = 1;
    uint64_t m_requests = 0;
    unsigned m_owner = 0; // connection whose exchange is open (0: none)
    bool m_intruded = false; // that exchange has been reported
    std::string m_lastState, m_lastCounters;
    bool m_statusDirty = false;
    std::FILE *m_record = nullptr;
    std::vector<uint8_t> m_buf;
};

int64_t monotonicMs();

} // namespace jtagsim
