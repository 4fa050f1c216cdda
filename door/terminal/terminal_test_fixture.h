// The terminal's tests run on the sim machine. WatchedPc stands between the
// driver and the machine's PC: it records every port write with the state of
// the interrupt flag at that moment, counts time-slice releases and keeps
// the deadline each was given, and runs a test's action at a chosen release
// (raise CTS, drop the carrier), so waits can be shown to wait and to give up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/core/door_exit.h"
#include "door/core/door_run.h"
#include "door/terminal/serial_driver.h"
#include "door/terminal/terminal.h"
#include "platform/pc.h"
#include "platform/sim/memory_dos.h"
#include "platform/sim/sim_machine.h"

namespace kw::terminal_test {

inline constexpr char kEsc = '\x1B';

// ESC "[" text "m".
inline std::string Sgr(std::string_view text) {
  return std::string{kEsc} + "[" + std::string(text) + "m";
}

// Names parameterised cases by their `name` field.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};

class WatchedPc final : public platform::Pc {
 public:
  struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool interruptsEnabled;
  };

  // Far beyond the longest wait of the terminal (300 s is 3000 releases).
  static constexpr int kReleaseLimit = 200000;

  explicit WatchedPc(platform::PcMachine& machine) : machine_(machine) {}

  uint8_t In(uint16_t port) override { return machine_.In(port); }
  void Out(uint16_t port, uint8_t value) override {
    writes.push_back({port, value, machine_.interruptsEnabled()});
    machine_.Out(port, value);
  }
  platform::InterruptHandler GetVector(uint8_t number) override {
    return machine_.GetVector(number);
  }
  void SetVector(uint8_t number, platform::InterruptHandler handler) override {
    machine_.SetVector(number, std::move(handler));
  }
  void DisableInterrupts() override { machine_.DisableInterrupts(); }
  void EnableInterrupts() override { machine_.EnableInterrupts(); }
  void ReleaseTimeSlice(int32_t wakeWithinHundredths) override {
    // A wait that never ends is a fault: fail the test instead of hanging.
    if (++releases > kReleaseLimit) throw std::runtime_error("a wait never ended");
    wakeWithin.push_back(wakeWithinHundredths);
    if (atRelease && releases == actionAt) atRelease();
    machine_.ReleaseTimeSlice(wakeWithinHundredths);
  }
  void SleepTimeSlice(int32_t hundredths) override {
    if (++sleeps > kReleaseLimit) throw std::runtime_error("a delay never ended");
    sleepFor.push_back(hundredths);
    machine_.SleepTimeSlice(hundredths);
  }
  void TerminalTakesAnsi(uint16_t baseAddress) override { machine_.TerminalTakesAnsi(baseAddress); }
  using Pc::ReleaseTimeSlice;
  using Pc::SleepTimeSlice;

  // Runs `action` at release number `release` (counted from 1).
  void AtRelease(int release, std::function<void()> action) {
    actionAt = releases + release;
    atRelease = std::move(action);
  }

  std::vector<PortWrite> writes;
  int releases = 0;
  int sleeps = 0;
  std::vector<int32_t> wakeWithin;  // the deadline each release was given
  std::vector<int32_t> sleepFor;    // the length each sleep was given

 private:
  platform::PcMachine& machine_;
  int actionAt = 0;
  std::function<void()> atRelease;
};

class TerminalTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kCom1 = 0x3F8;

  // A remote run on COM1 at the speed the BBS left in the UART.
  void GoRemote(bool ansi = true) {
    run.localMode = false;
    run.ansiMode = ansi;
    serial.OpenPort(1, serial.ReadPortSpeed(1));
  }

  void SetTime(int hour, int minute, int second, int hundredths = 0) {
    platform::DateTime time;
    time.year = 1996;
    time.month = 6;
    time.day = 15;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    time.hundredths = hundredths;
    machine.clock.Set(time);
  }

  int32_t Hundredths() { return terminal.HundredthsSinceMidnight(); }

  // The code of the DoorExit that `body` ends with; -1 when it returns.
  template <typename Body>
  static int ExitCodeOf(Body&& body) {
    try {
      body();
    } catch (const DoorExit& exit) {
      return ExitCode(exit.error);
    }
    return -1;
  }

  const std::string& Sent() const { return machine.line.sent(); }

  platform::sim::MemoryDos files;
  platform::sim::SimMachine machine{files};
  WatchedPc pc{machine.pc};
  SerialDriver serial{pc};
  DoorRun run;
  Terminal terminal{machine.console, pc, machine.dos, serial, run};
};

}  // namespace kw::terminal_test
