// What a door waiting at a prompt costs the machine, and how fast a screen
// goes out, measured through the door's own terminal on the hosted machine.
// The caller's line is the one KESTROWA_LINE names (fd:N for a socket the
// measurement script hands over).
//
//   idle_cost [seconds]      PromptHotKey that no key answers, for `seconds`
//                            (default 60); prints CPU seconds per wall second
//   idle_cost --send [bytes] WriteText of `bytes` (default 2000) to the caller,
//                            then the look for a key that hands it to the
//                            line; prints the time it took
//
// Results go to standard error, one line each; standard output is the local
// screen.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/core/door_run.h"
#include "door/terminal/finish_error_exit.h"
#include "door/terminal/key_set.h"
#include "door/terminal/serial_driver.h"
#include "door/terminal/terminal.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_machine.h"
#include "platform/program_end.h"

namespace {

using WallClock = std::chrono::steady_clock;

constexpr size_t kChunk = 255;  // the longest text the door writes at once

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double WallSecondsSince(WallClock::time_point start) {
  return std::chrono::duration<double>(WallClock::now() - start).count();
}

void MeasureIdle(kw::Terminal& terminal, int seconds) {
  const double cpuBefore = CpuSeconds();
  const WallClock::time_point start = WallClock::now();
  // No key is in the set: the prompt waits its full time.
  const uint8_t key =
      terminal.PromptHotKey("Waiting [i]dle", kw::KeySet(), 3, 11, static_cast<int16_t>(seconds));
  const double wall = WallSecondsSince(start);
  const double cpu = CpuSeconds() - cpuBefore;
  std::fprintf(stderr, "idle: key %d, %.3f CPU s over %.3f wall s = %.5f CPU s per wall s\n", key,
               cpu, wall, wall > 0 ? cpu / wall : 0.0);
}

void MeasureSend(kw::Terminal& terminal, kw::platform::Pc& pc, size_t bytes) {
  std::string text;
  for (size_t i = 0; i < bytes; ++i) text += static_cast<char>('A' + i % 26);
  const double cpuBefore = CpuSeconds();
  const WallClock::time_point start = WallClock::now();
  for (size_t at = 0; at < text.size(); at += kChunk) {
    terminal.WriteText(std::string_view(text).substr(at, kChunk));
  }
  pc.ReleaseTimeSlice(0);  // the door's next wait, where the text goes out
  const double wall = WallSecondsSince(start);
  const double cpu = CpuSeconds() - cpuBefore;
  std::fprintf(stderr, "send: %zu bytes in %.3f ms (%.0f bytes/s), %.3f ms CPU\n", bytes,
               wall * 1e3, wall > 0 ? static_cast<double>(bytes) / wall : 0.0, cpu * 1e3);
}

// One measurement on the hosted machine; the exit code.
int Measure(bool send, long amount) {
  kw::platform::hosted::HostedMachine machine;
  kw::SerialDriver serial(machine.pc);
  kw::DoorRun run;
  kw::Terminal terminal(machine.console, machine.pc, machine.dos, serial, run);
  try {
    run.localMode = false;
    serial.OpenPort(1, serial.ReadPortSpeed(1));
    if (!serial.CarrierPresent()) {
      std::fprintf(stderr, "idle_cost: no caller on the line (set KESTROWA_LINE)\n");
      serial.ClosePort();
      return 1;
    }
    if (send) {
      MeasureSend(terminal, machine.pc, static_cast<size_t>(amount));
    } else {
      MeasureIdle(terminal, static_cast<int>(amount));
    }
    serial.ClosePort();
  } catch (const kw::DoorExit& exit) {
    kw::FinishErrorExit(machine.console, serial, exit.error);
    std::fprintf(stderr, "idle_cost: ended with error %d\n", kw::ExitCode(exit.error));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool send = argc > 1 && std::string_view(argv[1]) == "--send";
  const char* count = send ? (argc > 2 ? argv[2] : nullptr) : (argc > 1 ? argv[1] : nullptr);
  const long amount = count != nullptr ? std::strtol(count, nullptr, 10) : (send ? 2000 : 60);
  if (amount <= 0 || (!send && amount > 32767)) {
    std::fprintf(stderr, "usage: idle_cost [seconds] | idle_cost --send [bytes]\n");
    return 2;
  }

  try {
    return Measure(send, amount);
  } catch (const kw::platform::ProgramEnd& end) {
    // The machine is gone: the terminal and the line are put back.
    return kw::platform::hosted::ExitAfter(end);
  }
}
