/*
 * Finds and opens the host line that stands for a serial port's I/O address. An environment
 * variable may name a device path or an inherited descriptor; without it, the kernel's list of
 * ttyS devices is searched for the address. The opened line is then wrapped in layers, a telnet or
 * raw one first and a character set one on top where needed. Failures travel up as a reason beside
 * an empty line, and OpenLine reports them once and returns null. The variable serves a single
 * port, the first that claims it.
 */
#include "platform/hosted/hosted_line_provider.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "platform/hosted/charset_line.h"
#include "platform/hosted/raw_line.h"
#include "platform/hosted/stream_line.h"
#include "platform/hosted/telnet_filter.h"
#include "platform/hosted/tty_line.h"

namespace kw::platform::hosted {

namespace {

constexpr std::string_view kDescriptorPrefix = "fd:";
constexpr std::string_view kTelnetSuffix = ":telnet";

// Four digits at most plus the ending zero, so eight bytes are enough; 1016 becomes "3F8".
std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

// Accepts a whole, non-negative decimal number and nothing else: "5" gives 5, while "", "5x" and
// "-1" give nothing. The end check is what refuses trailing text. It also reads the number in a
// ttyS name.
std::optional<int> ParseDescriptor(std::string_view digits) {
  int value = -1;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// "0x3F8" from /sys/class/tty/ttyS0/port.
std::optional<uint16_t> ReadPortFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  std::string_view digits = text;
  // from_chars does not accept a prefix in base 16: it would read the 0 of "0x3F8" and stop at the
  // x, which the end check then refuses.
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // The range is checked before the cast, since a larger value would lose its upper bits and could
  // match a port it does not belong to.
  if (error != std::errc() || end != digits.data() + digits.size() || value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

// Anything that does not start with "fd:" counts as a path, and whether it exists shows only on
// opening. "fd:5:telnet" loses its prefix and suffix and leaves "5"; "fd:" alone leaves no digits
// and is refused.
std::optional<LineBinding> ParseLineBinding(std::string_view text) {
  LineBinding binding;
  if (!text.starts_with(kDescriptorPrefix)) {
    if (text.empty()) return std::nullopt;
    binding.path = std::string(text);
    return binding;
  }
  std::string_view rest = text.substr(kDescriptorPrefix.size());
  if (rest.ends_with(kTelnetSuffix)) {
    binding.telnet = true;
    rest.remove_suffix(kTelnetSuffix.size());
  }
  std::optional<int> descriptor = ParseDescriptor(rest);
  if (!descriptor) return std::nullopt;
  binding.kind = lkDescriptor;
  binding.descriptor = *descriptor;
  return binding;
}

ReasonSink StandardErrorSink() {
  return [](const std::string& reason) { std::fprintf(stderr, "%s\n", reason.c_str()); };
}

HostedLineProvider::HostedLineProvider()
    : HostedLineProvider(ProcessEnvironment(), Roots{}, StandardErrorSink()) {}

// An empty clock is replaced by the steady one, so clock_ can be handed on without a check.
HostedLineProvider::HostedLineProvider(EnvironmentLookup environment, Roots roots,
                                       ReasonSink report, LineClock clock)
    : environment_(std::move(environment)),
      roots_(std::move(roots)),
      report_(std::move(report)),
      clock_(clock ? std::move(clock) : SteadyLineClock()) {}

std::unique_ptr<SerialLine> HostedLineProvider::OpenLine(uint16_t baseAddress) {
  const std::string where = "Serial port at " + Hex(baseAddress) + ": ";
  std::optional<std::string> named = environment_(std::string(kLineVariable));
  Attempt attempt;
  // A variable set to nothing counts as not set, so the device search still runs.
  if (named && !named->empty()) {
    const std::string variable = std::string(kLineVariable) + "=" + *named;
    std::optional<LineBinding> binding = ParseLineBinding(*named);
    // Two ports cannot share one line, so the first valid use is remembered and later calls are
    // refused, even for the same address.
    if (bindingTakenBy_) {
      attempt.reason = variable + " is the line of the port at " + Hex(*bindingTakenBy_);
    } else if (!binding) {
      attempt.reason = variable + " is neither a device path nor fd:N or fd:N:telnet";
    } else {
      // Recorded before the open, so the variable stays claimed by this port even when the open
      // fails. Text that cannot be parsed does not get this far and claims nothing.
      bindingTakenBy_ = baseAddress;
      attempt = OpenBinding(*binding);
      if (!attempt.line) attempt.reason = variable + ": " + attempt.reason;
    }
  } else if (std::optional<std::string> device = FindSerialDevice(baseAddress)) {
    attempt = OpenBinding(LineBinding{lkPath, *device, -1, false});
  } else {
    attempt.reason =
        "no serial device has this I/O address (" + std::string(kLineVariable) + " names the line)";
  }
  if (!attempt.line) report_(where + attempt.reason);
  // The move is needed because a member of a local is not moved implicitly on return, and a
  // unique_ptr cannot be copied. After a failure it is null.
  return std::move(attempt.line);
}

// Opens the bare line first and wraps it only on success; each layer takes ownership of the one
// below. A path binding gets the raw layer, since the parser sets telnet only for descriptors.
HostedLineProvider::Attempt HostedLineProvider::OpenBinding(const LineBinding& binding) const {
  Attempt attempt;
  if (binding.kind == lkPath) {
    TtyLine::Opened opened = TtyLine::Open(binding.path);
    attempt.line = std::move(opened.line);
    attempt.reason = std::move(opened.reason);
  } else {
    attempt = OpenDescriptor(binding.descriptor, binding.telnet ? ceEndsWithRun : ceLeftOpen);
  }
  if (!attempt.line) return attempt;
  if (binding.telnet) {
    attempt.line = std::make_unique<TelnetLine>(std::move(attempt.line));
  } else {
    attempt.line = std::make_unique<RawLine>(std::move(attempt.line));
  }
  // The character set stands above the telnet filter: it reads the
  // caller's data, never the protocol.
  const CallerCharset charset = ChosenCharset();
  // CP865 needs no conversion, so the extra layer is left out in that case.
  if (charset != ccCp865) {
    attempt.line = std::make_unique<CharsetLine>(std::move(attempt.line), charset, clock_);
  }
  return attempt;
}

// An unknown name is reported but does not stop the line from opening; it falls back to the same
// default as an unset or empty variable.
CallerCharset HostedLineProvider::ChosenCharset() const {
  const std::optional<std::string> named = environment_(std::string(kCharsetVariable));
  if (!named || named->empty()) return ccCp865;
  if (const std::optional<CallerCharset> charset = ParseCallerCharset(*named)) return *charset;
  report_(std::string(kCharsetVariable) + "=" + *named +
          " is neither cp865, utf8 nor auto: the caller gets CP865");
  return ccCp865;
}

// The kind of descriptor decides the line: connected stream sockets first, then terminals, then
// everything else, such as pipes, as a plain stream. callEnd matters only for sockets.
HostedLineProvider::Attempt HostedLineProvider::OpenDescriptor(int descriptor,
                                                               CallEnd callEnd) const {
  Attempt attempt;
  struct stat status {};
  // Also catches a number that is not an open descriptor, before any line is built on it.
  if (fstat(descriptor, &status) != 0) {
    attempt.reason = HostErrorText(LastHostError());
    return attempt;
  }
  if (S_ISSOCK(status.st_mode)) {
    int type = 0;
    socklen_t size = sizeof type;
    // Datagram sockets are turned away, as they do not carry a continuous stream of bytes.
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
      attempt.reason = "not a stream socket";
      return attempt;
    }
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    // Asking for the peer fails on a socket that is listening or not yet connected, which has
    // nobody to talk to. The address itself is not used.
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      attempt.reason = "socket not connected (" + HostErrorText(LastHostError()) + ")";
      return attempt;
    }
    attempt.line = std::make_unique<StreamLine>(descriptor, /*isSocket=*/true, doBorrowed,
                                                LineIo::kDefaultStallLimitMs, callEnd);
    return attempt;
  }
  if (isatty(descriptor) == 1) {
    TtyLine::Opened opened = TtyLine::Adopt(descriptor, doBorrowed);
    attempt.line = std::move(opened.line);
    attempt.reason = std::move(opened.reason);
    return attempt;
  }
  attempt.line = std::make_unique<StreamLine>(descriptor, /*isSocket=*/false, doBorrowed);
  return attempt;
}

std::optional<std::string> HostedLineProvider::FindSerialDevice(uint16_t baseAddress) const {
  const std::filesystem::path classDir = std::filesystem::path(roots_.sys) / "class" / "tty";
  std::error_code error;
  std::map<int, std::string> matches;  // by port number, so ttyS2 comes before ttyS10
  // With the error code passed in, a missing directory gives an empty loop instead of an
  // exception, and the search ends with nothing found.
  for (const auto& entry : std::filesystem::directory_iterator(classDir, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("ttyS")) continue;
    // Names such as ttySAC0 share the prefix but leave "AC0", which is no number, and are passed
    // over.
    std::optional<int> number = ParseDescriptor(std::string_view(name).substr(4));
    if (!number) continue;
    // An unreadable port file yields an empty optional, which equals no address. If several
    // devices report the same one, the lowest number is taken below.
    if (ReadPortFile(entry.path() / "port") == baseAddress) matches.emplace(*number, name);
  }
  if (matches.empty()) return std::nullopt;
  return (std::filesystem::path(roots_.dev) / matches.begin()->second).string();
}

}  // namespace kw::platform::hosted
