/*
 * Models a RAM behind a 34-bit register. capture() reports the latched address, the word stored
 * there and the ready bit. update() latches the address and, when the write bit is set and the RAM
 * is ready, stores the data and updates the running sum. After a write, the RAM stays busy until
 * enough captures have passed; settle() skips that wait.
 */
#include "serialram.h"

namespace jtagsim {

SerialRam::SerialRam(unsigned readyAfter) : m_mem(kWords), m_readyAfter(readyAfter)
{
    // Each word holds the complement of its address at power-up, so a read that gets the
    // address or the bit order wrong shows.
    for (size_t a = 0; a < kWords; ++a) {
        m_mem[a] = uint16_t(~a);
        m_sum += m_mem[a];
    }
}

bool SerialRam::ready() const
{
    // With readyAfter 1, capture() counts the capture before calling ready(), so the first capture
    // after a write already reports 1.
    return !m_written || (m_readyAfter != 0 && m_capturesSinceWrite >= m_readyAfter);
}

bool SerialRam::settle()
{
    if (ready())
        return true;
    if (m_readyAfter == 0)
        return false;
    m_capturesSinceWrite = m_readyAfter;
    return true;
}

void SerialRam::capture(uint8_t *bits)
{
    ++m_captures;
    ++m_capturesSinceWrite;
    const uint16_t data = m_mem[m_address];
    for (unsigned b = 0; b < 16; ++b) {
        bits[b] = (m_address >> b) & 1;
        bits[16 + b] = (data >> b) & 1;
    }
    bits[32] = 0;
    bits[33] = ready() ? 1 : 0;
}

void SerialRam::update(const uint8_t *bits)
{
    uint16_t address = 0, data = 0;
    for (unsigned b = 0; b < 16; ++b) {
        address = uint16_t(address | (bits[b] & 1) << b);
        data = uint16_t(data | (bits[16 + b] & 1) << b);
    }
    m_address = address;
    if (!(bits[32] & 1))
        return;
    if (!ready()) {
        ++m_lost;
        return;
    }
    m_sum = m_sum - m_mem[address] + data;
    m_mem[address] = data;
    m_lastAddress = address;
    ++m_writes;
    m_written = true;
    m_capturesSinceWrite = 0;
}

} // namespace jtagsim
