/*
 * Turns a DOS path into a host path by choosing a starting directory and adding one component at a
 * time, each matched against the directory reached so far. The mapper keeps only its environment
 * lookup, so each call looks at the host's directories afresh. The cache splits off the last
 * component, remembers the host directory for the DOS text before it, and matches the last
 * component itself. After a miss, Forget has to come before the next Map, or the same remembered
 * directory answers again.
 */
#include "platform/hosted/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dos_path_syntax.h"

namespace kw::platform::hosted {

namespace {

constexpr std::string_view kDrivePrefix = "KESTROWA_DRIVE_";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// An empty directory adds no slash, so a relative path stays relative, and the root "/" does not
// become "//".
std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// The entry of `directory` that `name` stands for; `name` itself when the
// directory has no such entry or cannot be read.
std::string MatchComponent(const std::string& directory, std::string_view name) {
  const std::string exact = Join(directory, name);
  struct stat status {};
  // lstat, so a symbolic link counts as an exact match even when its target is gone.
  if (lstat(exact.c_str(), &status) == 0) return std::string(name);

  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return std::string(name);
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    // The name is copied, since the next readdir may overwrite the entry.
    if (EqualsIgnoringAsciiCase(entry->d_name, name)) candidates.emplace_back(entry->d_name);
  }
  closedir(listing);
  if (candidates.empty()) return std::string(name);
  // readdir promises no order, so the smallest name is taken to keep the choice stable: for
  // "KW.USR", "Kw.Usr" wins over "kw.usr" because 'K' sorts before 'k'.
  return *std::min_element(candidates.begin(), candidates.end());
}

// A DOS path cut after its directory: "C:\\BBS\\" and "USERS.DAT", "C:" and
// "KW.USR", "" and "KW.USR". The directory text keeps the program's spelling,
// drive and separators, since that is what it maps from.
struct DosPathParts {
  std::string_view directory;
  std::string_view name;
};

DosPathParts SplitDosPath(std::string_view dosPath) {
  const size_t separator = dosPath.find_last_of("\\/");
  // The separator stays with the directory, so "\KW.USR" gives "\" and is not confused with the
  // relative "KW.USR", which gives "".
  size_t cut = separator == std::string_view::npos ? 0 : separator + 1;
  if (cut == 0 && dosPath.size() >= 2 && IsAsciiLetter(dosPath[0]) && dosPath[1] == ':') cut = 2;
  // Both parts are views into the caller's text and must not outlive it.
  return {dosPath.substr(0, cut), dosPath.substr(cut)};
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::string DriveVariable(char letter) { return std::string(kDrivePrefix) + AsciiUpper(letter); }

DosPathMapper::DosPathMapper(EnvironmentLookup environment)
    : environment_(std::move(environment)) {}

std::string DosPathMapper::Map(std::string_view dosPath) const {
  const DosPathSyntax syntax = ParseDosPath(dosPath);
  std::string result;
  if (syntax.drive) {
    std::optional<std::string> root =
        environment_ ? environment_(DriveVariable(*syntax.drive)) : std::nullopt;
    result = (root && !root->empty()) ? *root : std::string("/");
  } else if (syntax.fromRoot) {
    result = "/";
  }
  for (const std::string_view component : syntax.components) {
    if (component == "." || component == "..") {
      result = Join(result, component);
    } else {
      // The result must already be in the host's spelling for the next lookup to work: with C: at
      // /srv/c, "C:\BBS\USERS.DAT" can become /srv/c/bbs and then /srv/c/bbs/users.dat.
      result = Join(result, MatchComponent(result, component));
    }
  }
  return result;
}

std::string DosPathMapper::DriveHint(std::string_view dosPath) const {
  const DosPathSyntax syntax = ParseDosPath(dosPath);
  if (!syntax.drive) return {};
  const std::string variable = DriveVariable(*syntax.drive);
  const std::string drive = std::string(1, AsciiUpper(*syntax.drive)) + ":";
  std::optional<std::string> root = environment_ ? environment_(variable) : std::nullopt;
  // The same test as in Map, so the hint says "/" just when Map starts there.
  if (!root || root->empty()) {
    return "drive " + drive + " is not mapped (" + variable + " is not set), so it stands for /";
  }
  return "drive " + drive + " is " + variable + "=" + *root;
}

DosPathCache::DosPathCache(EnvironmentLookup environment) : mapper_(std::move(environment)) {}

std::string DosPathCache::Map(std::string_view dosPath, bool matchName) {
  const DosPathParts parts = SplitDosPath(dosPath);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") return mapper_.Map(dosPath);
  // The key is the text as spelt: "C:\BBS\" and "c:/bbs/" are separate entries, and forgetting one
  // leaves the other.
  const std::string key(parts.directory);
  auto found = directories_.find(key);
  // A directory that matched nothing is remembered too, in the program's spelling, until it is
  // forgotten.
  if (found == directories_.end()) found = directories_.emplace(key, mapper_.Map(key)).first;
  const std::string& directory = found->second;
  return Join(directory, matchName ? MatchComponent(directory, parts.name) : parts.name);
}

void DosPathCache::Forget(std::string_view dosPath) {
  directories_.erase(std::string(SplitDosPath(dosPath).directory));
}

}  // namespace kw::platform::hosted
