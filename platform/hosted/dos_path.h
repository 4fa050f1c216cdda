// DOS paths turned into host paths, so that the programs' upper-case DOS
// names find the files a Linux (or shared DOS) directory really holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kw::platform::hosted {

// Looks up one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
EnvironmentLookup ProcessEnvironment();

// The variable that maps drive `letter` (either case): KESTROWA_DRIVE_C.
std::string DriveVariable(char letter);

// Maps DOS paths to host paths:
// - "\" and "/" both separate; empty components are dropped.
// - A drive prefix "X:" (either case) stands for the host directory named by
//   KESTROWA_DRIVE_X, or for "/" when that is unset or empty. There is one
//   current directory, not one per drive, so "C:FOO" is "C:\FOO".
// - Without a drive, a path is relative to the current directory, or absolute
//   when it starts with a separator. Plain host paths are DOS paths too.
// - Each component is looked up in the directory built so far: an exact match
//   wins, else the first entry, in byte order, that equals it without regard
//   to ASCII case (bytes above 127 must match exactly: the host's names and
//   the programs' CP865 texts need not share a coding). A component that
//   matches nothing keeps the program's spelling, so new files are created as
//   named ("KW.USR"). "." and ".." are passed on for the host to resolve.
// The result is "" for an empty path.
class DosPathMapper {
 public:
  explicit DosPathMapper(EnvironmentLookup environment);

  std::string Map(std::string_view dosPath) const;
  // For a path with a drive prefix, what its drive stands for, as a SysOp
  // checks it: "drive D: is not mapped (KESTROWA_DRIVE_D is not set), so it
  // stands for /" or "drive D: is KESTROWA_DRIVE_D=/srv/d". "" without a drive.
  std::string DriveHint(std::string_view dosPath) const;

 private:
  EnvironmentLookup environment_;
};

// DosPathMapper for one run's many opens: the host directory of each DOS
// directory is looked up once and remembered, so an open costs no lookup of
// the components above its file. What is remembered is re-checked only on a
// miss: a caller whose file is not found in the remembered directory calls
// Forget and maps again. Relative directories depend on the current
// directory: ForgetAll when it changes.
class DosPathCache {
 public:
  explicit DosPathCache(EnvironmentLookup environment);

  // Map(dosPath) of DosPathMapper, with the directory as remembered. With
  // `matchName` false the last component is joined as spelt, unmatched: an
  // exact match wins anyway, so a file that opens under it needed no look at
  // the directory's entries. A path whose last component is empty, "." or
  // ".." is mapped whole, afresh.
  std::string Map(std::string_view dosPath, bool matchName = true);
  // Forgets the directory of `dosPath`, so the next Map looks it up again.
  void Forget(std::string_view dosPath);
  void ForgetAll() { directories_.clear(); }
  std::string DriveHint(std::string_view dosPath) const { return mapper_.DriveHint(dosPath); }

 private:
  DosPathMapper mapper_;
  std::unordered_map<std::string, std::string> directories_;  // DOS text → host
};

}  // namespace kw::platform::hosted
