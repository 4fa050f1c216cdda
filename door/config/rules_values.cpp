#include "door/config/rules_values.h"

namespace kw {

namespace {

using namespace config_layout;

constexpr bool PositionsRunOneToThirtyFive() {
  for (size_t i = 0; i < kRulesValues.size(); ++i) {
    if (kRulesValues[i].position() != static_cast<int>(i) + 1) return false;
  }
  return true;
}

// The values fill bytes 571 to 716 of KW.CFG in their own order, one after
// the other, leaving exactly the reserved blocks between their groups.
constexpr bool ValuesFillTheirPartOfTheRecord() {
  size_t at = kAutoAccess;
  for (const RulesValue& value : kRulesValues) {
    for (const size_t reserved : {kReserved3, kReserved4, kReserved5, kReserved6}) {
      if (at == reserved) at += kReservedRulesLength;
    }
    if (value.offset() != at) return false;
    at += value.width();
  }
  return at == kReserved7;
}

// The switches are values 1 to 4, as the rules file's reader expects.
constexpr bool SwitchesComeFirst() {
  for (const RulesValue& value : kRulesValues) {
    if (value.IsSwitch() != (value.position() <= 4)) return false;
  }
  return true;
}

constexpr bool EachNamesItsOwnField() {
  for (size_t i = 0; i < kRulesValues.size(); ++i) {
    for (size_t j = i + 1; j < kRulesValues.size(); ++j) {
      if (kRulesValues[i].SameField(kRulesValues[j])) return false;
      if (kRulesValues[i].name() == kRulesValues[j].name()) return false;
    }
  }
  return true;
}

static_assert(PositionsRunOneToThirtyFive());
static_assert(ValuesFillTheirPartOfTheRecord());
static_assert(SwitchesComeFirst());
static_assert(EachNamesItsOwnField());

}  // namespace

int16_t RulesValue::Held(const DoorConfig& config) const {
  if (switch_ != nullptr) return config.*switch_ ? 1 : 0;
  if (number_ != nullptr) return config.*number_;
  return (config.*table_)[step_];
}

void RulesValue::Hold(DoorConfig& config, int16_t value) const {
  if (switch_ != nullptr) {
    config.*switch_ = value != 0;
  } else if (number_ != nullptr) {
    config.*number_ = value;
  } else {
    (config.*table_)[step_] = value;
  }
}

}  // namespace kw
