#pragma once
// An in-process stand-in for the controller's driver that records every request. It answers
// what the library needs to carry on: status 1 to every command (values set per test), the
// clock block echoed back, TDO bytes counting up; every present interface opens at once
// (a loader interface is back as soon as it is asked for after a firmware download). As the
// second-generation card it also keeps its control registers, echoes configuration bus 1 and
// answers the converter; through pipe mode (pipesPresent) it sees the same traffic.
#include "device/libstate.h"
#include "device/transport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace jtagtest {

struct Request
{
    uint32_t code;
    std::vector<uint8_t> in; // the whole input buffer, header included
    int endpoint() const { return in.size() > 13 ? in[13] : -1; }
    std::vector<uint8_t> data() const { return std::vector<uint8_t>(in.begin() + 38, in.end()); }
};

struct Recorder
{
    std::vector<Request> log;
    std::set<std::string> present{kestre::kTavrinReady};
    std::vector<std::string> opened;
    uint32_t transferSize = 4096;
    std::map<uint8_t, std::vector<uint8_t>> replies{{19, {1, 2}}, {12, {1, 30}}, {20, {1, 1}}, {11, {1, 8}}};
    bool failRequests = false;
    bool pipesPresent = false;
    std::map<uint8_t, uint8_t> controlRegs; // control registers set here answer command 35
    uint8_t converter = 0;                  // the card's converter reading (command 55)
    uint8_t tdoCounter = 0;

    // Commands (endpoint 1 writes), the scan stream (endpoint 2 writes, joined) and the byte
    // counts of the bulk requests of an endpoint.
    std::vector<std::vector<uint8_t>> commands() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const Request &r : log)
            if (r.code == kestre::kBulkTransfer && r.endpoint() == 1)
                out.push_back(r.data());
        return out;
    }
    std::vector<uint8_t> stream() const
    {
        std::vector<uint8_t> out;
        for (const Request &r : log)
            if (r.code == kestre::kBulkTransfer && r.endpoint() == 2) {
                const auto d = r.data();
                out.insert(out.end(), d.begin(), d.end());
            }
        return out;
    }
    std::vector<size_t> requestSizes(int endpoint) const
    {
        std::vector<size_t> out;
        for (const Request &r : log)
            if (r.code == kestre::kBulkTransfer && r.endpoint() == endpoint)
                out.push_back(r.in.size());
        return out;
    }
    std::vector<Request> controls() const
    {
        std::vector<Request> out;
        for (const Request &r : log)
            if (r.code == kestre::kControlTransfer)
                out.push_back(r);
        return out;
    }

    // Controller side.
    std::vector<uint8_t> pendingReply{1, 0};
    std::vector<uint8_t> clockBlock = std::vector<uint8_t>(18, 0);
    uint32_t fpgaPiecesLeft = 0;

    bool handle(uint32_t code, uint8_t *buf, uint32_t inLength, uint32_t outCapacity, uint32_t &returned)
    {
        log.push_back({code, std::vector<uint8_t>(buf, buf + inLength)});
        returned = 0;
        if (failRequests)
            return false;
        if (code == kestre::kTransferSizeQuery) {
            std::memcpy(buf + 1, &transferSize, 4);
            returned = 5;
            return true;
        }
        if (code == kestre::kControlTransfer) {
            returned = inLength;
            return true;
        }
        const int ep = buf[13];
        uint32_t n;
        std::memcpy(&n, buf + 34, 4);
        uint8_t *data = buf + 38;
        if (ep == 1 && n > 0) {
            if (fpgaPiecesLeft > 0) {
                --fpgaPiecesLeft;
            } else {
                const uint8_t cmd = data[0];
                if (cmd == 8 && n == 20)
                    clockBlock.assign(data + 2, data + 20);
                if (cmd == 20)
                    fpgaPiecesLeft = uint32_t(data[1] | data[2] << 8);
                auto it = replies.find(cmd);
                pendingReply = it != replies.end() ? it->second : std::vector<uint8_t>{1, 0};
                if (cmd == 49 && n == 20)
                    clockBlock.assign(data + 2, data + 20);
                if (cmd == 10 || cmd == 52) {
                    pendingReply = {1, 0};
                    pendingReply.insert(pendingReply.end(), clockBlock.begin(), clockBlock.end());
                }
                if (cmd == 35 && n >= 2 && controlRegs.count(data[1]))
                    pendingReply = {1, controlRegs[data[1]]};
                if (cmd == 55)
                    pendingReply = {1, 0, 0xCA, converter};
            }
        } else if (ep == 129) {
            for (uint32_t i = 0; i < n; ++i)
                data[i] = i < pendingReply.size() ? pendingReply[i] : 0;
        } else if (ep == 134) {
            for (uint32_t i = 0; i < n; ++i)
                data[i] = tdoCounter++;
        }
        returned = inLength <= outCapacity ? inLength : 0;
        return true;
    }
};

class RecordingHandle : public kestre::DeviceHandle
{
public:
    explicit RecordingHandle(Recorder &r) : r_(r) {}
    bool request(uint32_t code, uint8_t *buf, uint32_t inLength, uint32_t outCapacity, uint32_t &returned) override
    {
        return r_.handle(code, buf, inLength, outCapacity, returned);
    }

private:
    Recorder &r_;
};

// Pipe mode: each pipe transfer goes through the recorder as a bulk request on its endpoint.
class RecordingPipes : public kestre::PipeSet
{
public:
    explicit RecordingPipes(Recorder &r) : r_(r) {}
    long write(int pipe, const uint8_t *data, uint32_t n) override { return move(pipe, const_cast<uint8_t *>(data), n, false); }
    long read(int pipe, uint8_t *buffer, uint32_t n) override { return move(pipe, buffer, n, true); }

private:
    long move(int pipe, uint8_t *bytes, uint32_t n, bool in)
    {
        static const int endpoints[4] = {1, 129, 2, 134};
        std::vector<uint8_t> buf(38 + n, 0);
        buf[13] = uint8_t(endpoints[pipe]);
        std::memcpy(&buf[34], &n, 4);
        if (!in && n > 0)
            std::memcpy(&buf[38], bytes, n);
        uint32_t returned = 0;
        if (!r_.handle(kestre::kBulkTransfer, buf.data(), uint32_t(buf.size()), uint32_t(buf.size()), returned))
            return -1;
        if (in && n > 0)
            std::memcpy(bytes, &buf[38], n);
        return long(n);
    }
    Recorder &r_;
};

class RecordingTransport : public kestre::Transport
{
public:
    explicit RecordingTransport(Recorder &r) : r_(r) {}
    std::unique_ptr<kestre::PipeSet> openPipes(const char *cls) override
    {
        r_.opened.push_back(cls);
        return r_.pipesPresent ? std::make_unique<RecordingPipes>(r_) : nullptr;
    }
    std::unique_ptr<kestre::DeviceHandle> open(const char *cls) override
    {
        r_.opened.push_back(cls);
        if (!r_.present.count(cls))
            return nullptr;
        return std::make_unique<RecordingHandle>(r_);
    }

private:
    Recorder &r_;
};

// Library state back at load, talking to a fresh recorder, with the named objects in a
// temporary folder of the test's own.
class LibFixture
{
public:
    LibFixture()
    {
        char tmpl[] = "/tmp/kestre-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("KESTRE_JTAG_SIM", dir_.c_str(), 1);
        kestre::resetLibState(std::make_unique<RecordingTransport>(rec));
    }
    ~LibFixture()
    {
        kestre::resetLibState(nullptr);
        const int rc = std::system(("rm -rf '" + dir_ + "'").c_str());
        (void)rc;
    }
    Recorder rec;

private:
    std::string dir_;
};

inline std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int v : list)
        out.push_back(uint8_t(v));
    return out;
}

} // namespace jtagtest
