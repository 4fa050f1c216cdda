#include "platform/pic8259.h"

namespace kw::platform {

namespace {

// OCW2 and OCW3 are told apart by bit 3; bit 4 marks ICW1.
constexpr uint8_t kInitialisationBit = 0x10;
constexpr uint8_t kOcw3Bit = 0x08;
constexpr uint8_t kOcw2EoiBit = 0x20;
constexpr uint8_t kOcw2SpecificBit = 0x40;
constexpr uint8_t kOcw3ReadRegister = 0x02;  // with bit 0 choosing ISR (1) or IRR (0)

uint8_t Bit(int irq) { return static_cast<uint8_t>(1u << irq); }

}  // namespace

uint8_t Pic8259::Read(uint16_t port) const {
  if (port == kMaskPort) return mask_;
  if (port == kCommandPort) return readInService_ ? inService_ : 0;
  return 0xFF;
}

void Pic8259::Write(uint16_t port, uint8_t value) {
  if (port == kMaskPort) {
    mask_ = value;
  } else if (port == kCommandPort) {
    WriteCommand(value);
  }
}

void Pic8259::WriteCommand(uint8_t value) {
  if ((value & kInitialisationBit) != 0) return;
  if ((value & kOcw3Bit) != 0) {
    if ((value & kOcw3ReadRegister) != 0) readInService_ = (value & 0x01) != 0;
    return;
  }
  if ((value & kOcw2EoiBit) == 0) return;  // rotation commands: not modelled
  if ((value & kOcw2SpecificBit) != 0) {
    inService_ = static_cast<uint8_t>(inService_ & ~Bit(value & 0x07));
    return;
  }
  // Non-specific: the highest priority in service is the one that ends.
  for (int irq = 0; irq < kLines; ++irq) {
    if ((inService_ & Bit(irq)) != 0) {
      inService_ = static_cast<uint8_t>(inService_ & ~Bit(irq));
      return;
    }
  }
}

bool Pic8259::CanDeliver(int irq) const {
  if (irq < 0 || irq >= kLines) return false;
  if ((mask_ & Bit(irq)) != 0) return false;
  // Fully nested: this line and every line above it in priority must be idle.
  uint8_t blocking = static_cast<uint8_t>((Bit(irq) << 1) - 1);
  return (inService_ & blocking) == 0;
}

void Pic8259::BeginService(int irq) {
  if (irq < 0 || irq >= kLines) return;
  inService_ = static_cast<uint8_t>(inService_ | Bit(irq));
}

}  // namespace kw::platform
