#include "platform/pc_machine.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace kw::platform {

namespace {

constexpr int kLowestUartIrq = 2;
constexpr int kHighestUartIrq = 7;

// Clears the interrupt flag for a handler and sets it back however the
// handler leaves (an exception that ends the program included), as IRET would.
class HandlerScope {
 public:
  // The flag is set to true on leaving, not to its earlier value; this fits because
  // DeliverInterrupts starts a handler only while interrupts are enabled.
  explicit HandlerScope(bool& interruptsEnabled) : interruptsEnabled_(interruptsEnabled) {
    interruptsEnabled_ = false;
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
  ~HandlerScope() { interruptsEnabled_ = true; }

 private:
  bool& interruptsEnabled_;
};

}  // namespace

PcMachine::PcMachine(LineProvider& lines, TimeSlice& timeSlice)
    : lines_(lines), timeSlice_(timeSlice) {
  // Each vector starts as a handler that does nothing, so GetVector has something callable to
  // return before any is installed.
  vectors_.fill([] {});
}

uint8_t PcMachine::In(uint16_t port) {
  if (port == Pic8259::kCommandPort || port == Pic8259::kMaskPort) {
    DeliverInterrupts();
    return pic_.Read(port);
  }
  if (!IsUartPort(port)) return 0xFF;
  // Makes the slot before delivery, so a line opened by this very access can already supply a
  // byte. It is looked up again afterwards because a handler may have replaced it.
  SlotFor(port);
  DeliverInterrupts();
  return SlotFor(port).uart->Read(static_cast<uint8_t>(port & 7));
}

void PcMachine::Out(uint16_t port, uint8_t value) {
  if (port == Pic8259::kCommandPort || port == Pic8259::kMaskPort) {
    pic_.Write(port, value);
  } else if (IsUartPort(port)) {
    SlotFor(port).uart->Write(static_cast<uint8_t>(port & 7), value);
  } else {
    return;
  }
  // Delivery follows the write, since the write may be what enabled the interrupt or unmasked it.
  DeliverInterrupts();
}

InterruptHandler PcMachine::GetVector(uint8_t number) { return vectors_[number]; }

void PcMachine::SetVector(uint8_t number, InterruptHandler handler) {
  vectors_[number] = std::move(handler);
  // Putting an earlier handler back also sets this mark, so after that the interrupt mask alone
  // decides in IrqOf.
  installed_.set(number);
}

void PcMachine::DisableInterrupts() { interruptsEnabled_ = false; }

void PcMachine::EnableInterrupts() {
  interruptsEnabled_ = true;
  DeliverInterrupts();
}

namespace {

// Hundredths of the door's clock as milliseconds, saturated.
int MsOf(int32_t hundredths) {
  if (hundredths <= 0) return 0;
  // Checked before multiplying, to avoid overflow: 250 becomes 2500, while kNothingDue stays at
  // INT32_MAX.
  return hundredths >= INT32_MAX / 10 ? INT32_MAX : hundredths * 10;
}

}  // namespace

void PcMachine::FlushLines() {
  for (auto& entry : uarts_) {
    if (entry.second.line != nullptr) entry.second.line->Flush();
  }
}

// True when a byte waiting in the line could move on at once: interrupts on, the receive interrupt
// enabled and let through by OUT2, and no earlier byte still unread.
bool PcMachine::TakesBytes(const Uart8250& uart) const {
  return interruptsEnabled_ && (uart.interruptEnable() & Uart8250::kIerReceivedData) != 0 &&
         uart.Out2() && !uart.DataReady();
}

void PcMachine::ReleaseTimeSlice(int32_t wakeWithinHundredths) {
  // Output must leave before the sleep, or the other side could be waiting for bytes that are
  // still held here.
  FlushLines();
  // The caller's deadline is the upper limit; each line below can only shorten it.
  int wakeMs = MsOf(wakeWithinHundredths);
  std::vector<LineWatch> watches;
  std::vector<Uart8250*> watched;
  for (auto& [base, slot] : uarts_) {
    SerialLine* line = slot.line.get();
    if (line == nullptr) continue;
    Uart8250& uart = *slot.uart;
    const int descriptor = line->WaitDescriptor();
    // A line that has lost its descriptor since the last wait has hung up
    // (a failed write, an end of file).
    if (descriptor < 0 && slot.watched) uart.LineChanged();
    slot.watched = descriptor >= 0;
    if (uart.modemChangeUnread()) wakeMs = std::min(wakeMs, kUnreadChangeMs);
    const int watchMs = line->WatchIntervalMs();
    if (watchMs >= 0) wakeMs = std::min(wakeMs, watchMs);
    if (descriptor < 0) continue;
    // Bytes the last delivery left (it stops after kMaxDeliveries) may sit
    // where the descriptor does not show them.
    if (uart.lineReadable() && TakesBytes(uart)) wakeMs = 0;
    // The two vectors grow together, so the result at index i of watches belongs to the UART at
    // index i of watched.
    watches.push_back(LineWatch{descriptor});
    watched.push_back(&uart);
  }
  timeSlice_.Release(watches, wakeMs);
  for (size_t i = 0; i < watches.size(); ++i) {
    if (watches[i].gone) watched[i]->LineChanged();
    if (watches[i].readable || watches[i].gone) watched[i]->LineReadable();
  }
  for (auto& entry : uarts_) {
    const SerialLine* line = entry.second.line.get();
    // The interval is asked for anew, as a line that hung up during the wait may no longer want
    // its modem lines looked at.
    if (line != nullptr && line->WatchIntervalMs() >= 0) entry.second.uart->LookAtModemLines();
  }
  DeliverInterrupts();
}

void PcMachine::SleepTimeSlice(int32_t hundredths) {
  FlushLines();
  timeSlice_.Sleep(MsOf(hundredths));
  DeliverInterrupts();
}

void PcMachine::TerminalTakesAnsi(uint16_t baseAddress) {
  const auto found = uarts_.find(static_cast<uint16_t>(baseAddress & ~7u));
  if (found == uarts_.end() || found->second.line == nullptr) return;
  SerialLine& line = *found->second.line;
  line.TerminalTakesAnsi();
  // The line says how long a release may sleep (WatchIntervalMs).
  while (line.AskingTerminal()) ReleaseTimeSlice(kNothingDue);
  // Keys typed meanwhile wait in the line, where no wait sees them.
  found->second.uart->LineReadable();
}

void PcMachine::AttachUart(uint16_t baseAddress, uint8_t irq, std::unique_ptr<SerialLine> line) {
  // The eight registers of a UART share one base: ports 0x3F8 to 0x3FF all give 0x3F8, and the low
  // three bits select the register.
  uint16_t base = static_cast<uint16_t>(baseAddress & ~7u);
  UartSlot slot;
  slot.line = std::move(line);
  // The UART keeps working when the slot is moved into the map, because the move transfers
  // ownership and the line object stays where it is.
  slot.uart = std::make_unique<Uart8250>(base, slot.line.get());
  slot.wiredIrq = irq;
  // emplace leaves an existing entry untouched, so the old slot has to go first.
  uarts_.erase(base);
  uarts_.emplace(base, std::move(slot));
}

Uart8250* PcMachine::FindUart(uint16_t baseAddress) {
  auto found = uarts_.find(static_cast<uint16_t>(baseAddress & ~7u));
  return found == uarts_.end() ? nullptr : found->second.uart.get();
}

std::optional<int> PcMachine::IrqOf(uint16_t baseAddress) {
  auto found = uarts_.find(static_cast<uint16_t>(baseAddress & ~7u));
  if (found == uarts_.end()) return std::nullopt;
  return IrqOf(found->second);
}

PcMachine::UartSlot& PcMachine::SlotFor(uint16_t port) {
  uint16_t base = static_cast<uint16_t>(port & ~7u);
  auto found = uarts_.find(base);
  if (found != uarts_.end()) return found->second;
  UartSlot slot;
  // A null result is stored as well, so the provider is asked once per base and not at every
  // access.
  slot.line = lines_.OpenLine(base);
  slot.uart = std::make_unique<Uart8250>(base, slot.line.get());
  return uarts_.emplace(base, std::move(slot)).first->second;
}

std::optional<int> PcMachine::IrqOf(const UartSlot& slot) const {
  // A wired IRQ is returned even while masked; whether it may interrupt is left to CanDeliver.
  if (slot.wiredIrq) return slot.wiredIrq;
  for (int irq = kLowestUartIrq; irq <= kHighestUartIrq; ++irq) {
    bool unmasked = (pic_.mask() & (1u << irq)) == 0;
    // Without wiring, the IRQ is inferred from what the program set up: with mask 0xEF only IRQ 4
    // is open, and it is returned if its vector was installed. The lowest match wins.
    if (unmasked && installed_.test(Pic8259::VectorFor(irq))) return irq;
  }
  return std::nullopt;
}

void PcMachine::DeliverInterrupts() {
  if (delivering_) return;  // handlers' own port accesses do not nest
  delivering_ = true;
  // Clears the flag on each way out, an exception from a handler included; left set, it would stop
  // all later deliveries.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{delivering_};

  // The limit keeps a steady stream of input from holding the caller here for good.
  for (int delivered = 0; interruptsEnabled_ && delivered < kMaxDeliveries; ++delivered) {
    bool interrupted = false;
    for (auto& [base, slot] : uarts_) {
      Uart8250& uart = *slot.uart;
      // Tested before the fetch, so bytes stay in the line while the UART could not signal them.
      if ((uart.interruptEnable() & Uart8250::kIerReceivedData) == 0 || !uart.Out2()) continue;
      if (!uart.FetchFromLine()) continue;
      std::optional<int> irq = IrqOf(slot);
      // The fetched byte remains in the UART for a later delivery or a polled read, and the next
      // UART gets its turn.
      if (!irq || !pic_.CanDeliver(*irq)) continue;
      pic_.BeginService(*irq);
      // A copy: the handler may replace its own vector.
      InterruptHandler handler = vectors_[Pic8259::VectorFor(*irq)];
      {
        HandlerScope scope(interruptsEnabled_);
        if (handler) handler();
      }
      // Searched by base again, as the handler may have replaced or removed this UART and left the
      // reference stale.
      Uart8250* after = FindUart(base);
      // Ends the whole delivery: the same byte would otherwise call the handler again until the
      // limit was reached.
      if (after != nullptr && after->DataReady()) return;  // the byte was not taken
      interrupted = true;
      break;  // look again from the start: priorities may have changed
    }
    if (!interrupted) return;
  }
}

}  // namespace kw::platform
