/*
 * Keeps a file-backed block, mapped into every process that attaches, which counts the attached
 * processes and records their pids, so that the last one to leave can remove the named files. Each
 * read-modify-write of the block happens between lockBlock and unlockBlock. attach maps the block
 * and keeps the mapping in mem_, initialising the file when it is still empty. count,
 * leaveIfOthers and detach first prune the pids of dead processes and then use the pruned count,
 * and the last two unmap the block when they leave.
 */
#include "device/attachblock.h"

#include "device/namedlock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestre {

namespace {

uint32_t get(const uint8_t *mem, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, mem + offset, 4);
    return v;
}

void put(uint8_t *mem, uint32_t offset, uint32_t v)
{
    std::memcpy(mem + offset, &v, 4);
}

bool alive(uint32_t pid)
{
    // Signal 0 only tests whether the process exists. EPERM means it exists but cannot be
    // signalled, so it still counts as alive.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

std::string AttachBlock::path()
{
    return namesFolder() + "/KESTRE_SHAREDMEM";
}

AttachBlock::~AttachBlock()
{
    if (mem_)
        ::munmap(mem_, kBlockSize);
}

int AttachBlock::lockBlock()
{
    return openLocked(path());
}

void AttachBlock::unlockBlock(int fd)
{
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

bool AttachBlock::attach()
{
    const int fd = lockBlock();
    if (fd < 0)
        return false;
    struct stat st {};
    // A zero-length file is treated as new: it is grown to kBlockSize, zeroed and given its header
    // words. An existing block whose first two words are not 32 and 1 is refused.
    const bool created = ::fstat(fd, &st) == 0 && st.st_size == 0;
    if (created && ::ftruncate(fd, kBlockSize) != 0) {
        unlockBlock(fd);
        return false;
    }
    void *mem = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
        unlockBlock(fd);
        return false;
    }
    auto *m = static_cast<uint8_t *>(mem);
    if (created) {
        std::memset(m, 0, kBlockSize);
        put(m, 0, 32);
        put(m, 4, 1);
        put(m, 8, uint32_t(::syscall(SYS_gettid)));
        put(m, 16, 512);
    } else if (get(m, 0) != 32 || get(m, 4) != 1) {
        ::munmap(mem, kBlockSize);
        unlockBlock(fd);
        return false;
    }
    // Dead pids are pruned before this process is counted, so stale entries do not inflate the
    // count.
    pruneLocked(m);
    put(m, kBlockCountOffset, get(m, kBlockCountOffset) + 1);
    // The pid goes into the first free slot. If every slot is taken, the count still rises but no
    // slot records this process.
    for (uint32_t i = 0; i < kBlockPidSlots; ++i) {
        if (get(m, kBlockPidsOffset + 4 * i) == 0) {
            put(m, kBlockPidsOffset + 4 * i, uint32_t(::getpid()));
            break;
        }
    }
    mem_ = m;
    unlockBlock(fd);
    return true;
}

uint32_t AttachBlock::pruneLocked(uint8_t *m)
{
    uint32_t count = get(m, kBlockCountOffset);
    for (uint32_t i = 0; i < kBlockPidSlots; ++i) {
        const uint32_t pid = get(m, kBlockPidsOffset + 4 * i);
        if (pid != 0 && !alive(pid)) {
            put(m, kBlockPidsOffset + 4 * i, 0);
            // Each dead pid lowers the count by one, and the count never drops below 0.
            if (count > 0)
                --count;
        }
    }
    put(m, kBlockCountOffset, count);
    return count;
}

uint32_t AttachBlock::count()
{
    if (!mem_)
        return 0;
    const int fd = lockBlock();
    if (fd < 0)
        return 0;
    const uint32_t n = pruneLocked(mem_);
    unlockBlock(fd);
    return n;
}

void AttachBlock::uncountSelf(uint32_t count)
{
    const uint32_t self = uint32_t(::getpid());
    for (uint32_t i = 0; i < kBlockPidSlots; ++i)
        if (get(mem_, kBlockPidsOffset + 4 * i) == self)
            put(mem_, kBlockPidsOffset + 4 * i, 0);
    // Every slot holding this pid is cleared. The count becomes the freshly pruned count the
    // caller passes minus one, with a floor of 0.
    put(mem_, kBlockCountOffset, count > 0 ? count - 1 : 0);
}

bool AttachBlock::leaveIfOthers()
{
    if (!mem_)
        return false;
    const int fd = lockBlock();
    if (fd < 0)
        return false;
    const uint32_t n = pruneLocked(mem_);
    // The count includes this process, so a value above 1 means others remain. In that case this
    // process leaves without removing anything; otherwise it stays attached and the call returns
    // false.
    const bool others = n > 1;
    if (others) {
        uncountSelf(n);
        ::munmap(mem_, kBlockSize);
        mem_ = nullptr;
    }
    unlockBlock(fd);
    return others;
}

void AttachBlock::detach(const std::string *removeAlso, int removeCount)
{
    if (!mem_)
        return;
    const int fd = lockBlock();
    if (fd < 0)
        return;
    const uint32_t n = pruneLocked(mem_);
    uncountSelf(n);
    // A pruned count of 1 or less means no other live process is attached.
    if (n <= 1) {
        // Named objects outlive their processes on POSIX: the last one out removes them.
        for (int i = 0; i < removeCount; ++i)
            ::unlink((namesFolder() + "/" + removeAlso[i]).c_str());
        ::unlink(path().c_str());
    }
    ::munmap(mem_, kBlockSize);
    mem_ = nullptr;
    unlockBlock(fd);
}

} // namespace kestre
