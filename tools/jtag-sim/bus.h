#pragma once

// Several controllers on one bus (the first-generation controller and the card): each
// request goes to the controller whose interface the connection opened.

#include "controller.h"

#include <utility>
#include <vector>

namespace jtagsim {

class Bus : public Controller
{
public:
    // A controller and every interface class it can ever present.
    void add(Controller &controller, std::vector<std::string> interfaces);

    std::vector<std::string> presentInterfaces(int64_t nowMs) const override;
    int64_t msUntilBusChange(int64_t nowMs) const override;
    std::vector<std::string> takeDropped() override;
    bool control(const Link &link, uint16_t address, const uint8_t *data, size_t n, int64_t nowMs) override;
    bool bulkOut(const Link &link, uint8_t endpoint, const uint8_t *data, size_t n) override;
    bool bulkIn(const Link &link, uint8_t endpoint, uint8_t *data, size_t n) override;
    uint32_t transferSize(const Link &link, uint8_t endpoint) override;
    void closed(const Link &link) override;
    bool exchangeOpen(std::string *what) const override;
    void abandonExchange() override;
    std::string status() const override;
    std::string counters() const override;

private:
    Controller &owner(const Link &link) const;

    std::vector<std::pair<Controller *, std::vector<std::string>>> m_members;
};

} // namespace jtagsim
