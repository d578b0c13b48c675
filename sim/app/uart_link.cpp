/*
 * Carries bytes between one chip UART and an outside endpoint. Bytes from the firmware go to the
 * endpoint's send queue at once; incoming ones are read by poll(), wait in in_, and reach the
 * receiver through advanceTo() as nextPs_ falls due. nextPs_ is the end time of the front byte, so
 * it must be set whenever in_ holds anything.
 */
#include "uart_link.h"

#include <algorithm>
#include <cmath>

namespace app {

UartLink::UartLink(chip::Chip &chip, int uart, std::unique_ptr<io::Endpoint> endpoint)
    : chip_(chip), uart_(chip.uart(uart)), ep_(std::move(endpoint)) {
    chip_.attach(this);
}

UartLink::~UartLink() { chip_.detach(this); }

void UartLink::lineByte(uint8_t byte, double, uint64_t) { ep_->send(&byte, 1); }

// One frame at the programmed rate; before the firmware programs one, a frame at 115200 baud (the
// byte is lost at a receiver that is not on, whatever its length).
uint64_t UartLink::framePs() const {
    double s = uart_.byteTimeSeconds();
    if (s <= 0) s = 10.0 / 115200.0;
    return uint64_t(std::llround(s * double(chip::kPsPerSecond)));
}

void UartLink::poll() {
    double b = uart_.baud();
    if (b > 0 && b != baudSet_) {
        baudSet_ = b;
        ep_->setBaud(b);
    }
    scratch_.clear();
    ep_->service(scratch_);
    if (scratch_.empty()) return;
    size_t room = kInBound - std::min(kInBound, in_.size());
    size_t take = std::min(room, scratch_.size());
    inDropped_ += scratch_.size() - take;
    // Only a byte joining an empty queue needs a time; otherwise nextPs_ already belongs to the
    // front byte. The wake request matters because this device reported no event while the queue
    // was empty.
    if (in_.empty() && take) {
        nextPs_ = std::max(chip_.clock.nowPs(), lastEndPs_) + framePs();
        chip_.clock.requestWake(nextPs_);
    }
    in_.insert(in_.end(), scratch_.begin(), scratch_.begin() + ptrdiff_t(take));
}

void UartLink::advanceTo(uint64_t nowPs) {
    while (!in_.empty() && nextPs_ <= nowPs) {
        uint8_t byte = in_.front();
        in_.pop_front();
        double b = uart_.baud();
        if (rxTap_) rxTap_(byte, b, nextPs_);
        uart_.lineReceive(byte, b);
        ++delivered_;
        lastEndPs_ = nextPs_;
        // Counted from the scheduled end, not from nowPs, so a late call does not stretch the
        // spacing.
        nextPs_ = in_.empty() ? chip::kNever : lastEndPs_ + framePs();
    }
}

} // namespace app
