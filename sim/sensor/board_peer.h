// The sensor module wired to a UART of the chip model: what board-sim creates and attaches.
//
// Use (board-sim):
//   sensor::PeerOptions opts;                       // defaults: still, industrial, seed 1, 921600
//   sensor::addPeerOptions(app, opts, "Sensor module and motion");   // on its CLI11 command line
//   std::string err;
//   auto peer = sensor::BoardPeer::create(opts, chip, 1, err);   // null + err on a bad option
//   ... run; the chip calls peer->advanceTo() and the UART calls peer->lineByte() ...
//   peer->truth()            ground truth now (for the track CSV), see PeerTruth
//   peer->stats()            packets streamed, bytes sent, bad commands, faults injected
//   peer->motionStartPs()    emulated time of the first stream packet (motion time 0)
//
// The peer registers itself with chip.attach() and uart.setPeer() and undoes both when destroyed.
// Bytes the microcontroller sends on the UART's TX reach the module with their end time and
// rate; the module's bytes reach the UART's RX through Uart::lineReceive() at the module's own
// rate when each byte's stop bit ends. Fault times are emulated seconds since power-on (ps 0),
// or motion seconds when written "mT" (line_faults.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "chip/chip.h"
#include "peer_options.h"
#include "sensor_model.h"

namespace sensor {

struct PeerTruth {
    bool motionStarted = false; // false before the first stream packet
    double motionS = 0.0;       // motion time (0 before the first stream packet)
    bool hasPosition = false, hasVelocity = false, hasAttitude = false, hasStance = false;
    double position[3] = {0, 0, 0}; // m, navigation frame (x north-ish, z down)
    double velocity[3] = {0, 0, 0}; // m/s
    double attitude[4] = {1, 0, 0, 0}; // quaternion w, x, y, z, body to navigation
    bool stance = false;        // the foot stands still
};

class BoardPeer : public chip::Device, public chip::SerialPeer {
public:
    // Throws std::invalid_argument when an option cannot be met (unknown motion, unreadable log).
    BoardPeer(const PeerOptions &opts, chip::Chip &chip, int uartIndex = 1);
    // The same without exceptions: null with `err` set.
    static std::unique_ptr<BoardPeer> create(const PeerOptions &opts, chip::Chip &chip,
                                             int uartIndex, std::string &err);
    ~BoardPeer() override;
    BoardPeer(const BoardPeer &) = delete;
    BoardPeer &operator=(const BoardPeer &) = delete;

    // chip::SerialPeer: a byte the microcontroller finished sending.
    void lineByte(uint8_t byte, double baud, uint64_t endPs) override;
    // chip::Device
    uint64_t nextEventPs() const override { return model_->nextEventPs(); }
    void advanceTo(uint64_t nowPs) override { model_->advanceTo(nowPs); }

    PeerTruth truthAt(uint64_t ps) const;
    PeerTruth truth() const { return truthAt(chip_.clock.nowPs()); }
    const SensorStats &stats() const { return model_->stats(); }
    bool motionStarted() const { return model_->motionStarted(); }
    uint64_t motionStartPs() const { return model_->motionStartPs(); } // kNoEvent before
    double motionDurationS() const { return model_->motion().durationS(); }
    std::string describe() const { return describePeer(opts_, *model_); }

    SensorModel &model() { return *model_; }
    const SensorModel &model() const { return *model_; }

private:
    BoardPeer(const PeerOptions &opts, chip::Chip &chip, int uartIndex,
              std::unique_ptr<SensorModel> model);

    PeerOptions opts_;
    chip::Chip &chip_;
    chip::Uart &uart_;
    std::unique_ptr<SensorModel> model_;
};

} // namespace sensor
