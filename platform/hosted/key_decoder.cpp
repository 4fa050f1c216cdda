#include "platform/hosted/key_decoder.h"

#include "common/cp865.h"
#include "platform/console.h"

namespace kw::platform::hosted {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDel = 127;
// Longer parameters than "1;5" belong to no key we know; keep a little room.
constexpr size_t kMaxParameters = 8;

bool IsParameter(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The scan code of a cursor-key final byte: plain, or with Ctrl.
std::optional<uint8_t> CursorKey(std::string_view parameters, uint8_t finalByte) {
  const bool plain = parameters.empty();
  const bool ctrl = parameters == "1;5" || parameters == "5";
  switch (finalByte) {
    case 'H':
      if (plain) return scHome;
      break;
    case 'F':
      if (plain) return scEnd;
      break;
    case 'D':
      if (plain) return scLeft;
      if (ctrl) return scCtrlLeft;
      break;
    case 'C':
      if (plain) return scRight;
      if (ctrl) return scCtrlRight;
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<uint8_t> TildeKey(std::string_view parameters) {
  if (parameters == "1" || parameters == "7") return scHome;
  if (parameters == "4" || parameters == "8") return scEnd;
  if (parameters == "3") return scDelete;
  return std::nullopt;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  for (const char c : bytes) Feed(static_cast<uint8_t>(c));
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case dsGround:
      Ground(byte);
      break;
    case dsEscape:
      if (byte == '[') {
        state_ = dsCsi;
      } else if (byte == 'O') {
        state_ = dsSs3;
      } else {
        keys_.push_back(kEsc);
        Reset();
        Ground(byte);
      }
      break;
    case dsCsi:
    case dsSs3:
      Sequence(byte);
      break;
    case dsLinuxFKey:
      // ESC [ [ A-E: a function key, dropped. Anything else breaks it.
      Reset();
      if (!IsFinal(byte)) Ground(byte);
      break;
    case dsUtf8:
      Utf8Continue(byte);
      break;
  }
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == kEsc) {
    state_ = dsEscape;
  } else if (byte == 0) {
    // Dropped: a 0 key would take the next key as a scan code.
  } else if (byte == kDel || byte == kBackspace) {
    keys_.push_back(kBackspace);
  } else if (byte < 0x80 || !utf8Input_) {
    keys_.push_back(byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    StartUtf8(byte & 0x1Fu, 1, 0x80);
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    StartUtf8(byte & 0x0Fu, 2, 0x800);
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    StartUtf8(byte & 0x07u, 3, 0x10000);
  }
  // Other bytes of 128 and above cannot start a UTF-8 character: dropped.
}

void KeyDecoder::StartUtf8(char32_t leadBits, int continuations, char32_t minimum) {
  state_ = dsUtf8;
  utf8Value_ = leadBits;
  utf8Left_ = continuations;
  utf8Minimum_ = minimum;
}

void KeyDecoder::Utf8Continue(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    Reset();
    Ground(byte);
    return;
  }
  utf8Value_ = (utf8Value_ << 6) | (byte & 0x3Fu);
  if (--utf8Left_ > 0) return;
  const char32_t value = utf8Value_;
  const bool wellFormed =
      value >= utf8Minimum_ && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  Reset();
  if (!wellFormed) return;
  // The control glyphs (☺ ... ⌂) would arrive as control keys: dropped.
  const std::optional<uint8_t> cp865 = UnicodeToCp865(value);
  if (cp865 && *cp865 >= 0x20 && *cp865 != kDel) keys_.push_back(*cp865);
}

void KeyDecoder::Sequence(uint8_t byte) {
  const char introducer = state_ == dsCsi ? '[' : 'O';
  if (IsParameter(byte)) {
    if (parameters_.size() < kMaxParameters) {
      parameters_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
  } else if (IsIntermediate(byte)) {
    overlong_ = true;  // no key we know has one
  } else if (IsFinal(byte)) {
    if (introducer == '[' && byte == '[' && parameters_.empty() && !overlong_) {
      Reset();
      state_ = dsLinuxFKey;
    } else {
      Finish(introducer, byte);
    }
  } else {
    Reset();
    Ground(byte);
  }
}

void KeyDecoder::Finish(char introducer, uint8_t finalByte) {
  std::optional<uint8_t> scanCode;
  if (!overlong_) {
    if (finalByte == '~' && introducer == '[') {
      scanCode = TildeKey(parameters_);
    } else if (introducer == 'O' && (finalByte == 'd' || finalByte == 'c')) {
      // rxvt's Ctrl-Left and Ctrl-Right.
      if (parameters_.empty()) scanCode = finalByte == 'd' ? scCtrlLeft : scCtrlRight;
    } else {
      scanCode = CursorKey(parameters_, finalByte);
    }
  }
  Reset();
  if (scanCode) Extended(*scanCode);
}

void KeyDecoder::Extended(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void KeyDecoder::Flush() {
  if (state_ == dsEscape) keys_.push_back(kEsc);
  Reset();
}

void KeyDecoder::Reset() {
  state_ = dsGround;
  parameters_.clear();
  overlong_ = false;
  utf8Value_ = 0;
  utf8Left_ = 0;
  utf8Minimum_ = 0;
}

std::optional<uint8_t> KeyDecoder::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kw::platform::hosted
