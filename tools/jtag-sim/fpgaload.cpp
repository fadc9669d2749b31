/*
 * Collects an FPGA load in three calls: start reads the block count from command 20, piece appends
 * each data write and counts it, and finish checks length and header and resets everything. Only
 * the first problem seen is kept in m_fault and reported at finish. Bytes are still appended after
 * a fault, so the length check sees every byte.
 */
#include "fpgaload.h"

#include <algorithm>

namespace jtagsim {

namespace {
constexpr uint8_t kFpgaHeader[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x99, 0xAA, 0x66};
}

bool FpgaLoad::start(const uint8_t *command, size_t expected)
{
    // A new command 20 discards any load under way.
    abandon();
    m_active = true;
    // The block count is little-endian in bytes 1-2. For a 212392-byte image that is 3318 full
    // pieces plus one of 40 bytes, so 3319 blocks, sent as F7 0C.
    m_blocks = size_t(command[1]) | size_t(command[2]) << 8;
    m_expected = expected;
    if (command[3] != 0)
        m_fault = "byte 3 of the command is not 0";
    if (m_blocks == 0)
        m_fault = "a load of 0 blocks";
    // A 0-block load is over at once. Its empty image later fails the length check.
    return m_blocks == 0;
}

bool FpgaLoad::piece(const uint8_t *data, size_t n)
{
    ++m_pieces;
    if (m_fault.empty()) {
        // A piece shorter than 64 bytes is only allowed as the last one.
        if (n > 64 || n == 0)
            m_fault = "piece " + std::to_string(m_pieces) + " has " + std::to_string(n) + " bytes (1 to 64 expected)";
        else if (n < 64 && m_pieces < m_blocks)
            m_fault = "piece " + std::to_string(m_pieces) + " of " + std::to_string(m_blocks) + " has only " +
                      std::to_string(n) + " bytes";
    }
    m_image.insert(m_image.end(), data, data + n);
    // This is true only on the piece that reaches the announced count.
    return m_pieces == m_blocks;
}

bool FpgaLoad::finish(bool refuse, Log &log)
{
    // The fault is copied before abandon() clears m_fault. The length check comes before the
    // header check.
    std::string fault = m_fault;
    if (fault.empty() && m_image.size() != m_expected)
        fault = "an image of " + std::to_string(m_image.size()) + " bytes where this FPGA takes " +
                std::to_string(m_expected);
    if (fault.empty() && (m_image.size() < 8 || !std::equal(kFpgaHeader, kFpgaHeader + 8, m_image.begin())))
        fault = "the image does not begin FF FF FF FF 55 99 AA 66";
    abandon();
    // The refuse fault applies only to an image that would otherwise be good, and it is logged as
    // a note. A bad image is always a problem, whether or not refuse is set.
    if (fault.empty() && refuse) {
        log.note("FPGA load failed: fault: the FPGA does not configure");
        return false;
    }
    if (!fault.empty())
        log.problem("FPGA load failed: " + fault);
    return fault.empty();
}

} // namespace jtagsim
