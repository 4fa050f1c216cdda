/*
 * Shortens a view of the path from the left, drive prefix first and then one component at a time,
 * and compares names after folding a-z to upper case.
 */
#include "platform/dos_path_syntax.h"

#include <algorithm>

namespace kw::platform {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DosPathSyntax ParseDosPath(std::string_view path) {
  DosPathSyntax syntax;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    syntax.drive = AsciiUpper(path[0]);
    syntax.fromRoot = true;
    path.remove_prefix(2);
  } else {
    syntax.fromRoot = !path.empty() && (path.front() == '\\' || path.front() == '/');
  }
  while (!path.empty()) {
    const size_t end = std::min(path.find_first_of("\\/"), path.size());
    // Components are views into the caller's text, which must outlive the result.
    if (end > 0) syntax.components.push_back(path.substr(0, end));
    // Without the min, "KW.CFG" (end is 6) would remove 7 of its 6 bytes.
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return syntax;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

}  // namespace kw::platform
