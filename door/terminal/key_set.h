// A set of key codes for PromptHotKey: one bit per character code.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

namespace kw {

class KeySet {
 public:
  KeySet() = default;
  // The given characters.
  static KeySet Of(std::string_view keys) {
    KeySet set;
    for (char c : keys) set.bits_.set(static_cast<uint8_t>(c));
    return set;
  }
  // Every code from `first` to `last`.
  static KeySet Range(uint8_t first, uint8_t last) {
    KeySet set;
    for (int c = first; c <= last; ++c) set.bits_.set(static_cast<size_t>(c));
    return set;
  }
  KeySet& Add(uint8_t key) {
    bits_.set(key);
    return *this;
  }
  bool Contains(uint8_t key) const { return bits_.test(key); }

 private:
  std::bitset<256> bits_;
};

}  // namespace kw
