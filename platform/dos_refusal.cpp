/*
 * Builds the text for a failed DOS call by appending to one string in a fixed order: path, reason,
 * the error codes in parentheses, then the hint. DescribeRefusal words both codes through
 * DosErrorWords, which takes the name from ErrorName. No state is kept between calls.
 */
#include "platform/dos_refusal.h"

#include <string_view>

namespace kw::platform {

namespace {

std::string_view ErrorName(DosError error) {
  switch (error) {
    case deOk:
      return "no error";
    case deInvalidFunction:
      return "invalid function";
    case deFileNotFound:
      return "file not found";
    case dePathNotFound:
      return "path not found";
    case deTooManyOpenFiles:
      return "too many open files";
    case deAccessDenied:
      return "access denied";
    case deInvalidHandle:
      return "invalid handle";
    case deInvalidAccess:
      return "invalid access code";
    case deWriteFault:
      return "write fault";
    case deReadFault:
      return "read fault";
    case deSharingViolation:
      return "sharing violation";
    case deLockViolation:
      return "lock violation";
  }
  // Reached when the value matches no enumerator, such as 87 cast to DosError; the empty name
  // makes DosErrorWords stop after the number.
  return {};
}

}  // namespace

std::string DosErrorWords(DosError error) {
  std::string words = "DOS error " + std::to_string(int{error});
  const std::string_view name = ErrorName(error);
  if (!name.empty()) words += ", " + std::string(name);
  return words;
}

std::string DescribeRefusal(const DosRefusal& refusal) {
  if (refusal.error == deOk) return {};
  std::string reason = refusal.reason;
  if (reason.empty() && refusal.held()) reason = "held by another program";
  std::string line = refusal.hostPath;
  if (!reason.empty()) line += (line.empty() ? "" : ": ") + reason;
  line += (line.empty() ? "" : " ") + std::string("(") + DosErrorWords(refusal.error);
  if (refusal.extended != refusal.error && refusal.extended != deOk) {
    std::string extended = DosErrorWords(refusal.extended);
    // The 9 characters replaced are "DOS error", so "DOS error 32, sharing violation" becomes
    // "extended error 32, sharing violation". Changing the prefix in DosErrorWords means changing
    // this count too.
    extended.replace(0, 9, "extended error");
    line += "; " + extended;
  }
  line += ")";
  if (!refusal.hint.empty()) line += "; " + refusal.hint;
  return line;
}

}  // namespace kw::platform
