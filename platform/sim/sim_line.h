// The sim caller on the serial line: scripted bytes to deliver (at once, or
// from a given time of the sim clock on), every byte the program sends
// captured, and switches for carrier, CTS and DSR.
//
// Scripted bytes arrive in the order they were scripted; a timed entry holds
// back everything scripted after it until its time. Times are hundredths
// since midnight, read through `now`; a time earlier in the day than the
// clock's reading when it was scripted means after the next midnight.
// Without carrier nothing arrives (the caller is gone), but sent bytes are
// still captured, so a test sees whether the program kept sending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/serial_line.h"

namespace kw::platform::sim {

class SimLine final : public SerialLine {
 public:
  static constexpr uint32_t kDefaultSpeed = 2400;

  // A line whose clock stands at midnight: timed entries due at once.
  SimLine();
  explicit SimLine(std::function<int32_t()> now);

  // Caller bytes, delivered as soon as the program reads.
  void Script(std::string_view bytes);
  // Caller bytes delivered once the clock has reached `hundredthsSinceMidnight`.
  void ScriptAt(int32_t hundredthsSinceMidnight, std::string_view bytes);
  // Scripted bytes not yet received by the program.
  size_t pendingBytes() const;

  const std::string& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }

  void SetCarrier(bool on) { carrier_ = on; }
  void SetClearToSend(bool on) { clearToSend_ = on; }
  void SetDataSetReady(bool on) { dataSetReady_ = on; }
  // The carrier goes once `count` more bytes have been sent (0: at once).
  void DropCarrierAfterSent(size_t count);

  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  int raiseCount() const { return raiseCount_; }
  // How often the program said the caller's terminal takes ANSI.
  int ansiToldCount() const { return ansiToldCount_; }
  int setSpeedCount() const { return setSpeedCount_; }

  std::optional<uint8_t> Receive() override;
  void Send(uint8_t byte) override;
  bool CarrierDetect() override { return carrier_; }
  bool ClearToSend() override { return clearToSend_; }
  bool DataSetReady() override { return dataSetReady_; }
  uint32_t Speed() override { return speed_; }
  void SetSpeed(uint32_t bitsPerSecond) override;
  void RaiseDtrRts() override;
  void TerminalTakesAnsi() override { ++ansiToldCount_; }

 private:
  struct Entry {
    std::string bytes;
    std::optional<int32_t> dueAt;  // hundredths since midnight
    int32_t scriptedAt = 0;        // the clock's reading when scripted
  };

  bool Due(const Entry& entry) const;

  std::function<int32_t()> now_;
  std::deque<Entry> script_;
  size_t taken_ = 0;  // bytes of the front entry already received
  std::string sent_;
  std::optional<size_t> carrierBytesLeft_;
  bool carrier_ = true;
  bool clearToSend_ = true;
  bool dataSetReady_ = true;
  bool dtr_ = false;
  bool rts_ = false;
  int raiseCount_ = 0;
  int ansiToldCount_ = 0;
  int setSpeedCount_ = 0;
  uint32_t speed_ = kDefaultSpeed;
};

}  // namespace kw::platform::sim
