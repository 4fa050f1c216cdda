// Finds the line behind a UART on Linux. KESTROWA_LINE names it:
//   a path        a serial device or a pty (/dev/ttyUSB0, /dev/pts/3)
//   fd:N          an inherited descriptor: a connected stream socket, a pipe
//                 or a tty the BBS handed over
//   fd:N:telnet   the caller's own telnet socket (see telnet_filter.h); the
//                 call ends with the run, in order (stream_line.h)
// Every line but the telnet one is raw (see raw_line.h). KESTROWA_CHARSET
// picks the caller's character set (caller_charset.h) on every line; a value
// that is none of the sets is reported and CP865 used.
// The named line belongs to the first UART the program touches (one caller
// per door run). Without KESTROWA_LINE, the UART at base B gets the
// /dev/ttyS* whose I/O base the kernel gives as B in
// /sys/class/tty/ttyS*/port. A line that cannot be opened leaves the UART
// without one (no carrier); the reason goes to the report sink once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hosted/caller_charset.h"
#include "platform/hosted/charset_line.h"
#include "platform/hosted/dos_path.h"
#include "platform/hosted/stream_line.h"
#include "platform/pc_machine.h"
#include "platform/serial_line.h"

namespace kw::platform::hosted {

inline constexpr std::string_view kLineVariable = "KESTROWA_LINE";

enum LineBindingKind : uint8_t { lkPath, lkDescriptor };

struct LineBinding {
  LineBindingKind kind = lkPath;
  std::string path;     // lkPath
  int descriptor = -1;  // lkDescriptor
  bool telnet = false;  // lkDescriptor only
};

// Reads a KESTROWA_LINE value; nullopt when it is malformed ("fd:", "fd:x",
// "fd:3:rlogin"). Anything not starting with "fd:" is a path.
std::optional<LineBinding> ParseLineBinding(std::string_view text);

using ReasonSink = std::function<void(const std::string& reason)>;
// Writes each reason as one line on standard error.
ReasonSink StandardErrorSink();

class HostedLineProvider final : public LineProvider {
 public:
  struct Roots {
    std::string sys = "/sys";
    std::string dev = "/dev";
  };

  // The process's environment, the real /sys and /dev, standard error.
  HostedLineProvider();
  // `clock` times the character-set probe; none: the monotonic clock.
  HostedLineProvider(EnvironmentLookup environment, Roots roots, ReasonSink report,
                     LineClock clock = {});

  std::unique_ptr<SerialLine> OpenLine(uint16_t baseAddress) override;

  // The ttyS device whose I/O base is `baseAddress`, as a path under the dev
  // root; nullopt when the kernel knows none.
  std::optional<std::string> FindSerialDevice(uint16_t baseAddress) const;

 private:
  struct Attempt {
    std::unique_ptr<SerialLine> line;
    std::string reason;
  };

  Attempt OpenBinding(const LineBinding& binding) const;
  Attempt OpenDescriptor(int descriptor, CallEnd callEnd) const;
  CallerCharset ChosenCharset() const;

  EnvironmentLookup environment_;
  Roots roots_;
  ReasonSink report_;
  LineClock clock_;
  std::optional<uint16_t> bindingTakenBy_;  // the UART that has KESTROWA_LINE
};

}  // namespace kw::platform::hosted
