// A UART of the board wired to a line in the outside world (io::Endpoint: pty, TCP, serial).
//
// Out: each byte the firmware sends is queued on the endpoint when its stop bit ends (so it leaves
// no sooner than it would on the board); the endpoint writes it at the next poll().
// In: bytes read at poll() are stamped with the emulated time of that poll and reach the UART's
// receiver one frame apart at the UART's programmed rate, in order: the first one frame time
// after it was read (or after the previous byte ended). A firmware that does not drain its FIFO
// in time overruns as it would on a board; bytes arriving before the receiver is on are lost (the
// UART model counts both). At most kInBound bytes wait; more are dropped and counted.
// A serial endpoint is set to the rate the firmware programs each time it changes.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "board.h"
#include "chip.h"
#include "endpoint.h"

namespace app {

class UartLink : public chip::Device, public chip::SerialPeer {
public:
    static constexpr size_t kInBound = 1u << 20;

    UartLink(chip::Chip &chip, int uart, std::unique_ptr<io::Endpoint> endpoint);
    ~UartLink() override;

    void lineByte(uint8_t byte, double baud, uint64_t endPs) override;
    uint64_t nextEventPs() const override { return in_.empty() ? chip::kNever : nextPs_; }
    void advanceTo(uint64_t nowPs) override;
    // Read what has arrived, write what is queued, follow the programmed rate.
    void poll();
    // Sees every byte handed to the UART's receiver.
    void tapRx(LineTap t) { rxTap_ = std::move(t); }

    io::Endpoint &endpoint() { return *ep_; }
    uint64_t delivered() const { return delivered_; }
    uint64_t inDropped() const { return inDropped_; }
    size_t waiting() const { return in_.size(); }

private:
    uint64_t framePs() const;
    chip::Chip &chip_;
    chip::Uart &uart_;
    std::unique_ptr<io::Endpoint> ep_;
    std::deque<uint8_t> in_;
    std::vector<uint8_t> scratch_;
    uint64_t nextPs_ = chip::kNever, lastEndPs_ = 0;
    uint64_t delivered_ = 0, inDropped_ = 0;
    double baudSet_ = 0;
    LineTap rxTap_;
};

} // namespace app
