#pragma once
// The shared attach block KESTRE_SHAREDMEM: a 543-byte file mapped by every attached process,
// counting them. Its reserved area records the attached process ids, so that a count left by
// a process that died without detaching is dropped by the next one to look.
#include <cstdint>
#include <string>

namespace kestre {

constexpr uint32_t kBlockSize = 543;
constexpr uint32_t kBlockCountOffset = 24;
constexpr uint32_t kBlockPidsOffset = 32;
constexpr uint32_t kBlockPidSlots = (kBlockSize - kBlockPidsOffset) / 4;

class AttachBlock
{
public:
    ~AttachBlock();
    // Opens or creates the block and counts this process. False without a block (it could not
    // be created or mapped, or holds a foreign header): this process then counts as alone.
    bool attach();
    // When other live processes are still attached (dead ones are dropped from the count
    // first), uncounts this process and returns true; the last one stays counted and gets false.
    bool leaveIfOthers();
    // Attached processes counted now (0 without a block).
    uint32_t count();
    // Uncounts this process. When it was the last, the block and the locks named in
    // removeAlso are removed (the caller parks the controller first).
    void detach(const std::string *removeAlso, int removeCount);
    static std::string path();

private:
    int lockBlock();
    void unlockBlock(int fd);
    uint32_t pruneLocked(uint8_t *mem);
    void uncountSelf(uint32_t count);

    uint8_t *mem_ = nullptr;
};

} // namespace kestre
