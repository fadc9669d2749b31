/*
 * Implements the named lock as a file in the names folder locked with flock, guarded inside the
 * process by a mutex, a held flag and a condition variable. take waits until no thread of this
 * process holds the lock, then openLocked takes the exclusive file lock, retrying when the file
 * was replaced. release unlocks the file but keeps it open for the next take; forget closes it
 * when it is not held.
 */
#include "device/namedlock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestre {

std::string namesFolder()
{
    // KESTRE_JTAG_SIM wins over TMPDIR, and an empty value counts as unset.
    if (const char *sim = std::getenv("KESTRE_JTAG_SIM"); sim && *sim)
        return sim;
    if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp)
        return tmp;
    return "/tmp";
}

int openLocked(const std::string &path, int fd)
{
    // At most 100 tries; a try fails when the path names another file by the time the lock is
    // granted, and then the path is opened afresh.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (fd < 0)
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return -1;
        int rc;
        // flock blocks until the lock is granted and is retried only when a signal interrupted it.
        do
            rc = ::flock(fd, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {}, named {};
        // The inode and device of the locked descriptor must match what the path names now; a
        // mismatch, or a stat that fails because the file was unlinked, means another try.
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino
            && held.st_dev == named.st_dev)
            return fd;
        // Removed by the last process to detach: lock the file that stands there now.
        ::close(fd);
        fd = -1;
    }
    return -1;
}

NamedLock::~NamedLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string NamedLock::path() const
{
    return namesFolder() + "/" + name_;
}

bool NamedLock::openFile()
{
    if (fd_ >= 0)
        return true;
    fd_ = ::open(path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

bool NamedLock::create()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return openFile();
}

bool NamedLock::take()
{
    std::unique_lock<std::mutex> guard(mutex_);
    // Every thread shares fd_, and a second flock on the same descriptor would succeed at once, so
    // threads of this process queue on held_ instead.
    freed_.wait(guard, [this] { return !held_; });
    if (!openFile())
        return false;
    const int fd = openLocked(path(), fd_);
    // Each failing path of openLocked has already closed the descriptor, so fd_ is only cleared
    // here.
    if (fd < 0) {
        fd_ = -1;
        return false;
    }
    fd_ = fd;
    held_ = true;
    return true;
}

void NamedLock::release()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (!held_)
        return;
    ::flock(fd_, LOCK_UN);
    held_ = false;
    freed_.notify_one();
}

void NamedLock::forget()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ >= 0 && !held_) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace kestre
