#include "platform/hosted/key_decoder.h"

#include "common/cp865.h"
#include "common/key_codes.h"

namespace kw::platform::hosted {

namespace {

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
        keys_.push_back(kKeyEscape);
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
      Utf8(byte);
      break;
  }
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == kKeyEscape) {
    state_ = dsEscape;
  } else if (byte == 0) {
    // Dropped: a 0 key would take the next key as a scan code.
  } else if (byte == kKeyDelete || byte == kKeyBackspace) {
    keys_.push_back(kKeyBackspace);
  } else if (byte < 0x80 || !utf8Input_) {
    keys_.push_back(byte);
  } else {
    Utf8(byte);
  }
}

void KeyDecoder::Utf8(uint8_t byte) {
  switch (utf8_.Feed(byte)) {
    case urCharacter: {
      state_ = dsGround;
      // The control glyphs (☺ ... ⌂) would arrive as control keys: dropped,
      // as are characters CP865 lacks.
      const std::optional<uint8_t> cp865 = UnicodeToCp865(utf8_.character());
      if (cp865 && *cp865 >= 0x20 && *cp865 != kKeyDelete) keys_.push_back(*cp865);
      break;
    }
    case urMore:
      state_ = dsUtf8;
      break;
    case urIllFormed:
      state_ = dsGround;
      break;
    case urBroken:
      // The character begun is dropped; the byte that broke it (ESC, say)
      // is read afresh.
      state_ = dsGround;
      Ground(byte);
      break;
  }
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
  keys_.push_back(kKeyExtended);
  keys_.push_back(scanCode);
}

void KeyDecoder::Flush() {
  if (state_ == dsEscape) keys_.push_back(kKeyEscape);
  Reset();
}

void KeyDecoder::Reset() {
  state_ = dsGround;
  parameters_.clear();
  overlong_ = false;
  utf8_.Reset();
}

std::optional<uint8_t> KeyDecoder::TakeKey() {
  if (keys_.empty()) return std::nullopt;
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kw::platform::hosted
