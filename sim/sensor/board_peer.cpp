/*
 * Connects a sensor model to a UART of the chip. The public constructor and create() both build
 * the model first and end in the private constructor, which routes the model's output to the UART
 * and registers the peer. Bytes then arrive through lineByte(), and truthAt() copies the model's
 * ground truth into plain arrays.
 */
#include "board_peer.h"

#include <stdexcept>

namespace sensor {

namespace {

std::unique_ptr<SensorModel> buildOrThrow(const PeerOptions &opts) {
    std::string err;
    auto m = buildSensorModel(opts, err);
    if (!m) throw std::invalid_argument(err);
    return m;
}

} // namespace

BoardPeer::BoardPeer(const PeerOptions &opts, chip::Chip &chip, int uartIndex)
    : BoardPeer(opts, chip, uartIndex, buildOrThrow(opts)) {}

BoardPeer::BoardPeer(const PeerOptions &opts, chip::Chip &chip, int uartIndex,
                     std::unique_ptr<SensorModel> model)
    : opts_(opts), chip_(chip), uart_(chip.uart(uartIndex)), model_(std::move(model)) {
    // The callback keeps this, so the peer has to stay at its address.
    model_->setLineOut([this](uint8_t byte, double baud) { uart_.lineReceive(byte, baud); });
    uart_.setPeer(this);
    chip_.attach(this);
}

std::unique_ptr<BoardPeer> BoardPeer::create(const PeerOptions &opts, chip::Chip &chip,
                                             int uartIndex, std::string &err) {
    auto m = buildSensorModel(opts, err);
    if (!m) return nullptr;
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<BoardPeer>(new BoardPeer(opts, chip, uartIndex, std::move(m)));
}

BoardPeer::~BoardPeer() {
    // A peer that has since taken this one's place on the UART stays registered.
    if (uart_.peer() == this) uart_.setPeer(nullptr);
    chip_.detach(this);
}

void BoardPeer::lineByte(uint8_t byte, double baud, uint64_t endPs) {
    model_->receive(byte, baud, endPs);
    // A received byte can change when the model next has work, so the clock gets the new time.
    chip_.clock.requestWake(model_->nextEventPs());
}

PeerTruth BoardPeer::truthAt(uint64_t ps) const {
    PeerTruth t;
    // Both tests are needed, as ps may lie before the start of a motion that has begun by now.
    t.motionStarted = model_->motionStarted() && ps >= model_->motionStartPs();
    t.motionS = model_->motionTimeS(ps);
    motion::MotionSample s = model_->truthAt(ps);
    t.hasPosition = s.truth.hasPosition;
    t.hasVelocity = s.truth.hasVelocity;
    t.hasAttitude = s.truth.hasAttitude;
    t.hasStance = s.truth.hasStance;
    for (int i = 0; i < 3; ++i) {
        t.position[i] = s.truth.position[i];
        t.velocity[i] = s.truth.velocity[i];
    }
    t.attitude[0] = s.truth.attitude.w;
    t.attitude[1] = s.truth.attitude.x;
    t.attitude[2] = s.truth.attitude.y;
    t.attitude[3] = s.truth.attitude.z;
    t.stance = s.truth.stance;
    return t;
}

} // namespace sensor
