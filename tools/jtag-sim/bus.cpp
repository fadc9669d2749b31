/*
 * Bus routes each link-specific request (control and bulk transfers, transfer size, close) to the
 * member controller that listed the link's interface when it was added. Bus-wide queries (present
 * and dropped interfaces, status, counters) ask every member and join the answers in the order the
 * members were added.
 */
#include "bus.h"

#include <algorithm>

namespace jtagsim {

void Bus::add(Controller &controller, std::vector<std::string> interfaces)
{
    m_members.emplace_back(&controller, std::move(interfaces));
}

Controller &Bus::owner(const Link &link) const
{
    for (const auto &m : m_members)
        if (std::find(m.second.begin(), m.second.end(), link.iface) != m.second.end())
            return *m.first;
    // When no member lists the link's interface, the first member added handles the request.
    return *m_members.front().first;
}

std::vector<std::string> Bus::presentInterfaces(int64_t nowMs) const
{
    std::vector<std::string> all;
    for (const auto &m : m_members) {
        const std::vector<std::string> p = m.first->presentInterfaces(nowMs);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

int64_t Bus::msUntilBusChange(int64_t nowMs) const
{
    int64_t soonest = -1;
    for (const auto &m : m_members) {
        const int64_t t = m.first->msUntilBusChange(nowMs);
        // A negative wait means that member expects no change. The smallest non-negative wait
        // wins, so members answering -1, 40 and 15 give 15, and -1 from every member gives -1.
        if (t >= 0 && (soonest < 0 || t < soonest))
            soonest = t;
    }
    return soonest;
}

std::vector<std::string> Bus::takeDropped()
{
    std::vector<std::string> all;
    for (const auto &m : m_members) {
        const std::vector<std::string> d = m.first->takeDropped();
        all.insert(all.end(), d.begin(), d.end());
    }
    return all;
}

bool Bus::control(const Link &link, uint16_t address, const uint8_t *data, size_t n, int64_t nowMs)
{
    return owner(link).control(link, address, data, n, nowMs);
}

bool Bus::bulkOut(const Link &link, uint8_t endpoint, const uint8_t *data, size_t n)
{
    return owner(link).bulkOut(link, endpoint, data, n);
}

bool Bus::bulkIn(const Link &link, uint8_t endpoint, uint8_t *data, size_t n)
{
    return owner(link).bulkIn(link, endpoint, data, n);
}

uint32_t Bus::transferSize(const Link &link, uint8_t endpoint) { return owner(link).transferSize(link, endpoint); }

void Bus::closed(const Link &link) { owner(link).closed(link); }

bool Bus::exchangeOpen(std::string *what) const
{
    // The scan stops at the first member with an open exchange, so the text written to what
    // describes that member.
    for (const auto &m : m_members)
        if (m.first->exchangeOpen(what))
            return true;
    return false;
}

void Bus::abandonExchange()
{
    // Only one exchange is open at a time (the server's interleave check), so the one
    // with something owed is the one abandoned.
    std::string what;
    // what is scratch space here; exchangeOpen writes through the pointer, so it must point at a
    // real string.
    for (const auto &m : m_members)
        if (m.first->exchangeOpen(&what))
            m.first->abandonExchange();
}

std::string Bus::status() const
{
    std::string all;
    for (const auto &m : m_members)
        all += m.first->status();
    return all;
}

std::string Bus::counters() const
{
    std::string all;
    for (const auto &m : m_members)
        all += m.first->counters();
    return all;
}

} // namespace jtagsim
