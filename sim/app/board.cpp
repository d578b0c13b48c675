/*
 * Carries serial bytes, pin changes and exceptions between the chip model and the outside world.
 * Bytes that a UART sends arrive in lineByte of its far end, which counts them, logs them and
 * hands them on. Bytes towards UART1 come from advanceTo, driven by the times nextEventPs reports.
 * Board picks the pending exception, marks it active and later completes it, which the CPU core
 * must call in that order.
 */
#include "board.h"

namespace app {

namespace {
double secondsOf(uint64_t ps) { return double(ps) / double(chip::kPsPerSecond); }
} // namespace

void EventLog::uartByte(const char *dir, uint8_t b, uint64_t ps) {
    std::fprintf(f_, "%.9f %s 0x%02x\n", secondsOf(ps), dir, b);
}

// The text arrives without its newline, since Console cuts lines there. Quotes and backslashes are
// escaped so that the quoted field stays parseable, and other unprintable bytes become hex, for
// example 0x1B as \x1b.
void EventLog::consoleLine(const std::string &text, uint64_t ps) {
    std::fprintf(f_, "%.9f console \"", secondsOf(ps));
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') std::fprintf(f_, "\\%c", c);
        else if (c >= 0x20 && c < 0x7F) std::fputc(c, f_);
        else if (c == '\r') std::fputs("\\r", f_);
        else std::fprintf(f_, "\\x%02x", c);
    }
    std::fputs("\"\n", f_);
}

void EventLog::led(uint8_t levels, uint64_t ps) {
    std::fprintf(f_, "%.9f led PF1=%d PF2=%d PF3=%d\n", secondsOf(ps), (levels >> 1) & 1, (levels >> 2) & 1,
                 (levels >> 3) & 1);
}

void EventLog::note(const std::string &text, uint64_t ps) { std::fprintf(f_, "%.9f %s\n", secondsOf(ps), text.c_str()); }

void Console::lineByte(uint8_t byte, double baud, uint64_t endPs) {
    ++bytes_;
    if (sink_) std::fputc(byte, sink_);
    if (forward_) forward_->lineByte(byte, baud, endPs);
    if (tap_) tap_(byte, baud, endPs);
    // Text is gathered only when there is an event log, so line_ stays empty without one. The
    // entry bears the time at which the newline finished on the line, not that of the first
    // character.
    if (log_) {
        if (byte == '\n') {
            log_->consoleLine(line_, endPs);
            line_.clear();
        } else {
            line_.push_back(char(byte));
        }
    }
}

void Console::flush() {
    if (sink_) std::fflush(sink_);
}

Uart1Peer::Uart1Peer(chip::Chip &chip, Mode mode, std::vector<uint8_t> feed, uint64_t startPs)
    : chip_(chip), mode_(mode), feed_(std::move(feed)), startPs_(startPs) {
    if (mode_ == kFile && !feed_.empty()) nextPs_ = startPs_;
}

void Uart1Peer::lineByte(uint8_t byte, double baud, uint64_t endPs) {
    ++txBytes_;
    if (txLog_) std::fputc(byte, txLog_);
    if (events_) events_->uartByte("uart1-tx", byte, endPs);
    if (txTap_) txTap_(byte, baud, endPs);
    if (forward_) forward_->lineByte(byte, baud, endPs);
    if (mode_ == kLoopback) {
        // The byte finishes arriving back at the moment it finished leaving.
        loop_.push_back({byte, baud, endPs});
        // Without this wake-up the clock could run past endPs before advanceTo hands the byte
        // back.
        chip_.clock.requestWake(endPs);
    }
}

// Counts and records only; putting the byte into the UART is the caller's job, as advanceTo does
// with lineReceive.
void Uart1Peer::received(uint8_t b, uint64_t ps, double baud) {
    ++rxBytes_;
    if (rxLog_) std::fputc(b, rxLog_);
    if (events_) events_->uartByte("uart1-rx", b, ps);
    if (rxTap_) rxTap_(b, baud, ps);
}

uint64_t Uart1Peer::nextEventPs() const {
    uint64_t n = nextPs_;
    if (!loop_.empty()) n = std::min(n, loop_.front().ps);
    return n;
}

// Sets nextPs_ for file mode: kNever once the feed is used up, a retry while the UART has no
// usable rate, otherwise one byte time ahead. With a byte time of 100 us, a byte given at 2.0 ms
// is followed by one at 2.1 ms.
void Uart1Peer::scheduleFeed(uint64_t fromPs) {
    chip::Uart &u = chip_.uart(1);
    double byteS = u.byteTimeSeconds();
    if (fed_ >= feed_.size()) {
        nextPs_ = chip::kNever;
    } else if (!u.enabled() || u.baud() <= 0 || byteS <= 0) {
        nextPs_ = fromPs + chip::kPsPerSecond / 1000; // look again in 1 ms
    } else {
        nextPs_ = fromPs + uint64_t(byteS * double(chip::kPsPerSecond));
    }
}

void Uart1Peer::advanceTo(uint64_t nowPs) {
    while (!loop_.empty() && loop_.front().ps <= nowPs) {
        Pending p = loop_.front();
        loop_.pop_front();
        received(p.byte, p.ps, p.baud);
        chip_.uart(1).lineReceive(p.byte, p.baud);
    }
    if (mode_ == kFile && nextPs_ <= nowPs) {
        chip::Uart &u = chip_.uart(1);
        // The first byte starts once the receiver is up; each later one follows the previous.
        bool ready = u.enabled() && u.baud() > 0;
        // fed_ moves on only when a byte is really delivered, so a retry while the receiver is off
        // loses nothing.
        if (ready && fed_ < feed_.size() && nowPs >= startPs_) {
            uint8_t b = feed_[fed_++];
            received(b, nowPs, u.baud());
            u.lineReceive(b, u.baud());
        }
        scheduleFeed(nowPs);
    }
}

Board::Board() {}

bool Board::busDecodes(uint32_t blockBase) const { return chip.modelAt(blockBase) != nullptr; }

// At equal priority (every exception here runs at the reset priority) the lower exception number
// wins: PendSV (14) and SysTick (15) before the device interrupts.
int Board::pendingException() {
    if (chip.scb.pendSvPending()) return 14;
    if (chip.scb.sysTickPending()) return 15;
    return chip.nvic.highestPending();
}

void Board::acknowledge(int exception) {
    if (exception == 14) chip.scb.clearPendSv();
    else if (exception == 15) chip.scb.clearSysTick();
    else chip.nvic.acknowledge(exception);
    chip.scb.setActiveException(exception);
}

void Board::complete(int exception) {
    chip.nvic.complete(exception);
    // Zero means thread mode. Going straight back to it is right because exceptions of equal
    // priority do not nest.
    chip.scb.setActiveException(0);
}

void Board::resetModels() {
    for (const chip::Bus::Region &r : chip.bus.regions()) r.model->reset();
}

void Board::traceLeds(EventLog *log, std::function<void(bool, uint64_t)> pf2) {
    ledLog_ = log;
    pf2Tap_ = std::move(pf2);
    chip.gpio(5).onPinChange([this](uint8_t changed, uint8_t levels, uint64_t ps) {
        // Mask 0x0E covers pins 1 to 3, and 0x04 is PF2.
        if (!(changed & 0x0E)) return;
        if (changed & 0x04) {
            ++pf2Changes_;
            // The list stops growing at 100000 entries to bound memory, while pf2Changes_ goes on
            // counting.
            if (pf2Times_.size() < 100000) pf2Times_.push_back(double(ps) / double(chip::kPsPerSecond));
            if (pf2Tap_) pf2Tap_((levels & 0x04) != 0, ps);
        }
        if (ledLog_) ledLog_->led(levels, ps);
    });
}

} // namespace app
