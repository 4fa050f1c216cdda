// A model of the PC's first 8259 interrupt controller, as far as a serial
// driver programs it: the mask register at port 0x21 and the command port
// 0x20 (end of interrupt; OCW3 to choose which register 0x20 reads back).
// IRQ n is interrupt vector n + 8.
//
// At power-on the BIOS leaves the timer (0), keyboard (1), cascade (2) and
// floppy (6) unmasked: the mask starts at 0xB8. Requests are delivered as
// they come, so there is no request register to read: 0x20 reads the
// in-service register after OCW3 0x0B and 0 otherwise. Priorities are fully
// nested: an IRQ waits while it, or an IRQ of higher priority (a lower
// number), is in service. Initialisation words (ICW1-4) are not modelled.
#pragma once

#include <cstdint>

namespace kw::platform {

class Pic8259 {
 public:
  static constexpr uint16_t kCommandPort = 0x20;
  static constexpr uint16_t kMaskPort = 0x21;
  static constexpr uint8_t kPowerOnMask = 0xB8;
  static constexpr uint8_t kNonSpecificEoi = 0x20;
  static constexpr uint8_t kVectorOffset = 8;
  static constexpr int kLines = 8;

  Pic8259() = default;
  Pic8259(const Pic8259&) = delete;
  Pic8259& operator=(const Pic8259&) = delete;

  // Port 0x20 or 0x21; any other port reads 0xFF and ignores writes.
  uint8_t Read(uint16_t port) const;
  void Write(uint16_t port, uint8_t value);

  // IRQ `irq` (0-7) is unmasked and neither it nor a higher priority is in
  // service. Lines outside 0-7 are never deliverable.
  bool CanDeliver(int irq) const;
  // Marks `irq` in service; the handler's end of interrupt clears it.
  void BeginService(int irq);

  uint8_t mask() const { return mask_; }
  uint8_t inService() const { return inService_; }
  static uint8_t VectorFor(int irq) { return static_cast<uint8_t>(irq + kVectorOffset); }

 private:
  void WriteCommand(uint8_t value);

  uint8_t mask_ = kPowerOnMask;
  uint8_t inService_ = 0;
  bool readInService_ = false;
};

}  // namespace kw::platform
