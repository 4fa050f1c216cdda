// Measures the hosted serial path end to end: a screen of bytes sent the way
// the door's driver sends them (line status polled, modem status read, THR
// written) through the PC machine, the UART model and a KESTROWA_LINE=fd:N
// socket, to a peer process that reads it all (the line hands the screen
// over at the first time-slice release); then a key from the peer, waited
// for in time-slice releases as the door waits for a key.
//
//   linespeed [bytes] [telnet]
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/hosted/hosted_line_provider.h"
#include "platform/hosted/hosted_time_slice.h"
#include "platform/pc_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kBase = 0x3F8;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The peer: reads `expected` bytes off the wire, answers with one byte, then sends a key.
[[noreturn]] void RunPeer(int descriptor, size_t expected) {
  char buffer[4096];
  size_t received = 0;
  while (received < expected) {
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count <= 0) std::_Exit(2);
    received += static_cast<size_t>(count);
  }
  if (write(descriptor, "!", 1) != 1) std::_Exit(3);
  pollfd entry{descriptor, POLLIN, 0};
  poll(&entry, 1, 5000);  // the door's "go on"
  if (read(descriptor, buffer, 1) != 1) std::_Exit(4);
  if (write(descriptor, "k", 1) != 1) std::_Exit(5);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kw::platform;
  size_t bytes = argc > 1 ? static_cast<size_t>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  bool telnet = argc > 2 && std::string(argv[2]) == "telnet";

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  pid_t peer = fork();
  if (peer == 0) {
    close(pair[0]);
    // Every other byte is 255, which telnet doubles on the wire.
    RunPeer(pair[1], telnet ? bytes + bytes / 2 : bytes);
  }
  close(pair[1]);

  std::string binding = "fd:" + std::to_string(pair[0]) + (telnet ? ":telnet" : "");
  hosted::HostedLineProvider lines(
      [&binding](const std::string& name) -> std::optional<std::string> {
        if (name == hosted::kLineVariable) return binding;
        return std::nullopt;
      },
      hosted::HostedLineProvider::Roots{}, hosted::StandardErrorSink());
  hosted::HostedTimeSlice timeSlice(
      hosted::KeyboardWatch{[] { return -1; }, [] {}, [] { return -1; }});
  PcMachine pc(lines, timeSlice);

  std::optional<char> key;
  pc.Out(kBase + urModemControl, 0x0B);
  pc.SetVector(0x0C, [&] {
    key = static_cast<char>(pc.In(kBase));
    pc.Out(0x20, 0x20);
  });
  pc.Out(0x21, static_cast<uint8_t>(pc.In(0x21) & ~0x10));
  pc.Out(kBase + urInterruptEnable, 0x01);

  Clock::time_point start = Clock::now();
  for (size_t i = 0; i < bytes; ++i) {
    while ((pc.In(kBase + urLineStatus) & Uart8250::kLsrTransmitEmpty) == 0) {
    }
    if ((pc.In(kBase + urModemStatus) & 0x30) != 0x30) return 1;
    pc.Out(kBase, static_cast<uint8_t>(i % 2 == 0 ? 'A' + i % 26 : 0xFF));
  }
  double sendMs = MsSince(start);
  int releases = 0;
  while (!key && releases < 1000) {
    pc.ReleaseTimeSlice();
    ++releases;
  }
  double screenMs = MsSince(start);
  if (key != '!') return 1;

  key.reset();
  pc.Out(kBase, 'g');
  start = Clock::now();
  releases = 0;
  while (!key && releases < 1000) {
    pc.ReleaseTimeSlice();
    ++releases;
  }
  double keyMs = MsSince(start);

  int status = 0;
  waitpid(peer, &status, 0);
  std::printf("%zu bytes%s: written in %.2f ms, all at the peer within %.2f ms\n", bytes,
              telnet ? " (telnet)" : "", sendMs, screenMs);
  std::printf("key from the peer: %.2f ms, %d time-slice releases\n", keyMs, releases);
  return key == 'k' && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
