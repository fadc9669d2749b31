#pragma once
// A device lock shared by the threads of this process and by other processes: an in-process
// binary semaphore plus an exclusive file lock, which the kernel drops when a holder dies.
#include <condition_variable>
#include <mutex>
#include <string>

namespace kestre {

// Folder of the named objects: the simulator folder when KESTRE_JTAG_SIM is set, else the
// temporary folder.
std::string namesFolder();

class NamedLock
{
public:
    explicit NamedLock(const char *name) : name_(name) {}
    ~NamedLock();
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;

    // Creates the lock's file if needed; false when it cannot be created.
    bool create();
    // Waits without time-out; false when the lock cannot be had at all.
    bool take();
    void release();
    // Lets go of the lock's file (when not held), so the next use opens it anew (tests).
    void forget();
    const std::string &name() const { return name_; }

private:
    bool openFile();
    std::string path() const;

    std::string name_;
    std::mutex mutex_;
    std::condition_variable freed_;
    bool held_ = false;
    int fd_ = -1;
};

// Opens path (creating it), takes an exclusive file lock on it and makes sure the path still
// names the locked file (another process may have removed it meanwhile). -1 on failure.
int openLocked(const std::string &path, int fd = -1);

} // namespace kestre
