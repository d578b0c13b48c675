// GPIO port (APB aperture): masked DATA access, direction, alternate function, digital enable,
// pull-ups/downs, drive strength, port control, the commit/lock protection, and minimal edge
// interrupts on inputs. The board sees the pins through a change callback (the LED trace on port
// F pins 1-3) and drives inputs with setInput().
//
// DATA is at offsets 0x000-0x3FC: address bits 9:2 are a mask, so a write changes only the pins
// whose mask bit is set and a read returns 0 for the others (base + 0x3FC = all pins).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "device.h"
#include "regfile.h"

namespace chip {

class Nvic;

class Gpio : public Peripheral {
public:
    static constexpr uint32_t kUnlockKey = 0x4C4F434Bu; // "LOCK"
    // Called with the pins whose level changed and the new levels of all eight pins, whenever an
    // output pin (DIR=1, DEN=1, AFSEL=0) changes level.
    using PinListener = std::function<void(uint8_t changed, uint8_t levels, uint64_t ps)>;

    Gpio(int port, Clock &clock, Nvic &nvic, int irq);
    const char *name() const override { return kNames[port_]; }
    uint32_t read(uint32_t offset, unsigned size) override;
    bool peek(uint32_t offset, unsigned size, uint32_t &value) override; // DATA's masked window too
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;
    RegTable registers() const override { return regs_.table(); }

    void onPinChange(PinListener listener) { listener_ = std::move(listener); }
    // Level an outside circuit drives onto pin `pin` (used by pins configured as inputs).
    void setInput(int pin, bool level);
    // Levels the port drives on its output pins (0 for pins that are not outputs).
    uint8_t outputs() const;
    uint8_t data() const { return data_; }
    // Empty if pin `pin` is handed to the peripheral function `pmc` (AFSEL, DEN and its PCTL
    // nibble set), otherwise what is missing.
    std::string pinFunctionMissing(int pin, uint32_t pmc) const;
    int port() const { return port_; }

    enum Reg {
        kDIR, kIS, kIBE, kIEV, kIM, kRIS, kMIS, kICR, kAFSEL, kDR2R, kDR4R, kDR8R, kODR, kPUR,
        kPDR, kSLR, kDEN, kLOCK, kCR, kAMSEL, kPCTL, kADCCTL, kDMACTL, kNumRegs
    };

private:
    static constexpr const char *kNames[6] = {"GPIOA", "GPIOB", "GPIOC", "GPIOD", "GPIOE", "GPIOF"};
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value);
    uint8_t pinLevels() const; // what DATA reads for every pin
    void outputsChanged(uint8_t before);
    void updateIrq();

    int port_;
    Clock &clock_;
    Nvic &nvic_;
    int irq_;
    RegFile regs_;
    uint8_t data_ = 0;   // output latch
    uint8_t inputs_ = 0; // levels driven from outside
    uint8_t driven_ = 0; // which pins the outside drives (the rest follow the pulls)
    bool unlocked_ = false;
    PinListener listener_;
};

} // namespace chip
