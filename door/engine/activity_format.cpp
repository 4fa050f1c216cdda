/*
 * Builds a log line from the inside out: LogQuoted converts and escapes a name, LoggedUser and
 * CallerSubject put the numbers before it, and LogLine adds the timestamp in front and the line
 * end behind.
 */
#include "door/engine/activity_format.h"

#include <cstdio>

#include "common/cp865.h"

namespace kw {

std::string LogTimestamp(const platform::DateTime& at) {
  char text[80];  // room for any int in every field
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day,
                at.hour, at.minute, at.second);
  return text;
}

std::string LogQuoted(std::string_view cp865) {
  std::string quoted = "\"";
  for (const char c : Cp865ToUtf8(cp865)) {
    // Escaping comes after the conversion and byte by byte: the bytes of a multi-byte UTF-8
    // character are 0x80 or above, so none is taken for a quote or a backslash.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string LoggedUser(int32_t number, std::string_view cp865Name) {
  return "user " + std::to_string(number) + " " + LogQuoted(cp865Name);
}

std::string CallerSubject(int32_t node, int32_t number, std::string_view cp865Name) {
  return "node " + std::to_string(node) + " " + LoggedUser(number, cp865Name);
}

std::string LogLine(const platform::DateTime& at, std::string_view subject,
                    std::string_view change) {
  return LogTimestamp(at) + " " + std::string(subject) + ": " + std::string(change) + "\n";
}

}  // namespace kw
