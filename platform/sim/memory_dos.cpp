/*
 * Keeps a tree of directories and files in memory and answers DOS file calls on it. Each path goes
 * through Walk, which yields the directories passed and the last name, found or not; the callers
 * decide what a missing name means. The helpers for tests match names exactly and mostly throw on
 * failure, while the program's calls ignore ASCII case and return DOS error codes. Those calls
 * come in pairs: an inner one ending in Call does the work, and the outer one passes its error to
 * Noted. Open files are handles onto shared nodes, and the nodes carry the exclusive and shared
 * holds that Adopt takes and CloseCall gives back.
 */
#include "platform/sim/memory_dos.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dos_path_syntax.h"
#include "platform/open_mode.h"

namespace kw::platform::sim {

namespace {

// 0 to 4 are DOS's standard devices.
constexpr FileHandle kFirstHandle = 5;
// A write that would grow a file past this fails as on a full disk, so that
// a seek far beyond the end cannot make the test allocate the distance.
constexpr size_t kLargestFile = size_t{1} << 30;

[[noreturn]] void Fail(std::string_view path, const char* what) {
  throw std::runtime_error(std::string(path) + ": " + what);
}

}  // namespace

MemoryDos::MemoryDos() : root_(std::make_shared<Node>()) { root_->directory = true; }

// An exact spelling wins even when case is ignored: with both "Readme" and "README" stored,
// "README" finds itself, and only a spelling such as "readme" falls through to the scan, which
// takes the first match.
MemoryDos::Entries::const_iterator MemoryDos::Match(const Entries& entries, const std::string& name,
                                                    bool exact) {
  const auto found = entries.find(name);
  if (found != entries.end() || exact) return found;
  return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
    return EqualsIgnoringAsciiCase(entry.first, name);
  });
}

// Extends the trail by one directory per component, keeping the stored spelling and not the one
// asked for. Although const, it adds missing directories to the tree when a test is laying files,
// since the nodes are reached through pointers. nullopt means a component is missing or is a file.
std::optional<MemoryDos::Trail> MemoryDos::Follow(const std::vector<std::string>& components,
                                                  Trail trail, WalkBy by) const {
  for (const std::string& component : components) {
    if (component == ".") continue;
    if (component == "..") {
      // The root stays as the first element, so ".." there goes nowhere and trail.back() is valid
      // throughout.
      if (trail.size() > 1) trail.pop_back();
      continue;
    }
    Entries& entries = trail.back().second->entries;
    auto found = Match(entries, component, by != wbProgram);
    if (found == entries.end()) {
      if (by != wbTestLaying) return std::nullopt;
      auto made = std::make_shared<Node>();
      made->directory = true;
      found = entries.emplace(component, std::move(made)).first;
    }
    if (!found->second->directory) return std::nullopt;
    trail.emplace_back(found->first, found->second);
  }
  return trail;
}

// Three outcomes matter to callers. An error means the way to the last name failed. No error with
// an empty name means the path ends at the trail's last directory. No error with a name but no
// node means the directory exists and the name is free in it, which is what lets a file be created
// there.
MemoryDos::Place MemoryDos::Walk(std::string_view path, WalkBy by) const {
  Place place;
  if (path.empty()) {  // as open("") answers on the host
    place.error = deFileNotFound;
    return place;
  }
  const DosPathSyntax syntax = ParseDosPath(path);
  // The root is the starting point for rooted paths and also for a drive letter that has no
  // mapping.
  std::optional<Trail> start = Trail{{std::string(), root_}};
  // A drive's directory and the current one are spelt as they are.
  const WalkBy exactly = by == wbProgram ? wbTestLooking : by;
  if (syntax.drive) {
    const auto mapped = drives_.find(*syntax.drive);
    if (mapped != drives_.end()) {
      std::vector<std::string> names;
      for (std::string_view name : ParseDosPath(mapped->second).components) {
        names.emplace_back(name);
      }
      start = Follow(names, std::move(*start), exactly);
    }
  } else if (!syntax.fromRoot) {
    start = Follow(current_, std::move(*start), exactly);
  }
  std::vector<std::string> names(syntax.components.begin(), syntax.components.end());
  std::string last;
  // The last name is held back because it may be missing or be a file, which Follow would refuse.
  // A trailing "." or ".." can only be a directory, so it is left for Follow.
  if (!names.empty() && names.back() != "." && names.back() != "..") {
    last = names.back();
    names.pop_back();
  }
  std::optional<Trail> trail = start ? Follow(names, std::move(*start), by) : std::nullopt;
  if (!trail) {
    place.error = dePathNotFound;
    return place;
  }
  place.trail = std::move(*trail);
  if (last.empty()) return place;
  const Entries& entries = place.trail.back().second->entries;
  const auto found = Match(entries, last, by != wbProgram);
  if (found == entries.end()) {
    place.name = std::move(last);
  } else {
    // The stored spelling is passed on, so that callers can erase by it or keep it for later exact
    // lookups.
    place.name = found->first;
    place.node = found->second;
  }
  return place;
}

// Call only for a walk without error: a refused one has filled in no trail to take the last
// directory from.
MemoryDos::NodePtr MemoryDos::NodeOf(const Place& place) {
  return place.name.empty() ? place.trail.back().second : place.node;
}

// Letters are filed in upper case, so mapping 'c' and then 'C' replaces one entry. The directory
// is looked up at each walk, so it need not exist yet.
void MemoryDos::MapDrive(char letter, std::string directory) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  drives_[letter] = std::move(directory);
}

void MemoryDos::MakeDirectory(std::string_view path) {
  const Place place = Walk(path, wbTestLaying);
  if (place.error != deOk) Fail(path, "a file is in the way");
  if (place.name.empty()) return;
  if (!place.node) {
    auto made = std::make_shared<Node>();
    made->directory = true;
    place.trail.back().second->entries.emplace(place.name, std::move(made));
  } else if (!place.node->directory) {
    Fail(path, "is a file");
  }
}

// Creates missing parent directories and replaces the content in place. Holds are not consulted,
// and handles already open on the file see the new bytes.
void MemoryDos::WriteFile(std::string_view path, std::string_view bytes) {
  const Place place = Walk(path, wbTestLaying);
  if (place.error != deOk) Fail(path, "a file is in the way");
  const NodePtr node = NodeOf(place);
  if (node && node->directory) Fail(path, "is a directory");
  NodePtr file = node;
  if (!file) {
    file = std::make_shared<Node>();
    place.trail.back().second->entries.emplace(place.name, file);
  }
  file->bytes.assign(bytes.begin(), bytes.end());
}

std::string MemoryDos::ReadFile(std::string_view path) const {
  const Place place = Walk(path, wbTestLooking);
  const NodePtr node = place.error == deOk ? NodeOf(place) : nullptr;
  if (!node) Fail(path, "no such file");
  if (node->directory) Fail(path, "is a directory");
  return std::string(node->bytes.begin(), node->bytes.end());
}

bool MemoryDos::Exists(std::string_view path) const {
  const Place place = Walk(path, wbTestLooking);
  return place.error == deOk && NodeOf(place) != nullptr;
}

// Only a named entry can go, not the root or a path ending in "." or "..". A directory goes with
// all it contains; handles still open keep their file's node alive.
bool MemoryDos::Remove(std::string_view path) {
  const Place place = Walk(path, wbTestLooking);
  if (place.error != deOk || !place.node) return false;
  place.trail.back().second->entries.erase(place.name);
  return true;
}

std::vector<std::string> MemoryDos::List(std::string_view directory) const {
  const Place place = Walk(directory, wbTestLooking);
  const NodePtr node = place.error == deOk ? NodeOf(place) : nullptr;
  if (!node || !node->directory) Fail(directory, "no such directory");
  std::vector<std::string> names;
  for (const auto& entry : node->entries) names.push_back(entry.first);
  return names;
}

// Takes a hold on the node and gives out the lowest free handle from 5 up. A shared open is
// refused only by an exclusive holder; an exclusive open is refused by a holder of either kind,
// the same program's other handles included.
DosResult<FileHandle> MemoryDos::Adopt(const NodePtr& node, bool canRead, bool canWrite,
                                       bool exclusive) {
  if (node->heldExclusively || (exclusive && node->sharers > 0)) {
    // Tells Noted that this denial came from another holder, unlike the denials for directories or
    // wrong access.
    held_ = true;
    return {deAccessDenied};
  }
  if (exclusive) {
    node->heldExclusively = true;
  } else {
    ++node->sharers;
  }
  FileHandle handle = kFirstHandle;
  while (handles_.contains(handle)) ++handle;
  handles_[handle] = OpenFile{node, canRead, canWrite, exclusive, 0};
  return {deOk, handle};
}

MemoryDos::OpenFile* MemoryDos::Find(FileHandle file) {
  const auto found = handles_.find(file);
  return found == handles_.end() ? nullptr : &found->second;
}

DosResult<FileHandle> MemoryDos::OpenCall(std::string_view path, uint8_t mode) {
  const std::optional<OpenModeRule> rule = DecodeOpenMode(mode);
  // The mode is judged before the path, so a bad mode is reported even for a file that does not
  // exist.
  if (!rule) return {deInvalidAccess};
  const Place place = Walk(path, wbProgram);
  if (place.error != deOk) return {place.error};
  const NodePtr node = NodeOf(place);
  if (!node) return {deFileNotFound};
  if (node->directory) return {deAccessDenied};
  // Mode 0x42, for example, gives read and write access, shared; 0x00 gives read access only, held
  // exclusively.
  return Adopt(node, rule->access != FileAccess::faWrite, rule->access != FileAccess::faRead,
               rule->exclusive);
}

// Finds the file or adds an empty one. A name differing only in case from an existing file yields
// that file, not a second entry.
DosResult<MemoryDos::NodePtr> MemoryDos::FileFor(std::string_view path) {
  const Place place = Walk(path, wbProgram);
  if (place.error != deOk) return {place.error};
  const NodePtr node = NodeOf(place);
  if (node && node->directory) return {deAccessDenied};
  if (node) return {deOk, node};
  auto made = std::make_shared<Node>();
  place.trail.back().second->entries.emplace(place.name, made);
  return {deOk, made};
}

DosResult<FileHandle> MemoryDos::CreateCall(std::string_view path) {
  const DosResult<NodePtr> file = FileFor(path);
  if (!file.ok()) return {file.error};
  const DosResult<FileHandle> adopted = Adopt(file.value, true, true, true);
  // Only once nobody else holds the file may it be emptied.
  if (adopted.ok()) file.value->bytes.clear();
  return adopted;
}

// Unlike CreateCall, keeps the existing content; the position starts at 0, so a first write
// overwrites from the beginning.
DosResult<FileHandle> MemoryDos::OpenOrCreateCall(std::string_view path) {
  const DosResult<NodePtr> file = FileFor(path);
  if (!file.ok()) return {file.error};
  return Adopt(file.value, true, true, true);
}

DosError MemoryDos::CloseCall(FileHandle file) {
  const auto found = handles_.find(file);
  if (found == handles_.end()) return deInvalidHandle;
  Node& node = *found->second.node;
  // Must undo the same kind of hold that Adopt took, or later opens would be judged by a wrong
  // count.
  if (found->second.exclusive) {
    node.heldExclusively = false;
  } else {
    --node.sharers;
  }
  handles_.erase(found);
  return deOk;
}

DosResult<int64_t> MemoryDos::SizeCall(FileHandle file) {
  const OpenFile* open = Find(file);
  if (open == nullptr) return {deInvalidHandle};
  return {deOk, static_cast<int64_t>(open->node->bytes.size())};
}

// The position may go beyond the end; the file grows only when something is written there.
DosError MemoryDos::SeekCall(FileHandle file, int64_t offset) {
  OpenFile* open = Find(file);
  if (open == nullptr) return deInvalidHandle;
  if (offset < 0) return deInvalidFunction;
  open->position = static_cast<size_t>(offset);
  return deOk;
}

DosResult<size_t> MemoryDos::ReadCall(FileHandle file, std::span<uint8_t> buffer) {
  OpenFile* open = Find(file);
  if (open == nullptr) return {deInvalidHandle};
  if (!open->canRead) return {deAccessDenied};
  const std::vector<uint8_t>& bytes = open->node->bytes;
  // At or beyond the end is a successful read of 0 bytes. The test also keeps the subtraction
  // below from wrapping, as a position can lie past the size.
  if (open->position >= bytes.size()) return {deOk, 0};
  const size_t count = std::min(buffer.size(), bytes.size() - open->position);
  const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(open->position);
  std::copy(from, from + static_cast<std::ptrdiff_t>(count), buffer.begin());
  open->position += count;
  return {deOk, count};
}

DosError MemoryDos::WriteCall(FileHandle file, std::span<const uint8_t> data) {
  OpenFile* open = Find(file);
  if (open == nullptr) return deInvalidHandle;
  if (!open->canWrite) return deAccessDenied;
  if (data.empty()) return deOk;
  // Comparing the position first keeps the subtraction from wrapping. At 10 bytes below the limit,
  // 10 bytes still fit and 11 are refused, with nothing written.
  if (open->position > kLargestFile || data.size() > kLargestFile - open->position) {
    return deWriteFault;
  }
  std::vector<uint8_t>& bytes = open->node->bytes;
  const size_t end = open->position + data.size();
  // Any gap left by a seek is filled with zeros: 2 bytes written at position 10 of a 3-byte file
  // make it 12 bytes long, with 3 to 9 zero.
  if (bytes.size() < end) bytes.resize(end);
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(open->position));
  open->position = end;
  return deOk;
}

// Stores the directory as names from the root, in their stored spelling, because Walk later
// follows them exactly. A refusal leaves the current directory unchanged.
DosError MemoryDos::ChangeDirectoryCall(std::string_view path) {
  const Place place = Walk(path, wbProgram);
  const NodePtr node = place.error == deOk ? NodeOf(place) : nullptr;
  if (!node || !node->directory) return dePathNotFound;
  current_.clear();
  // Step 0 is the root, which has no name.
  for (size_t step = 1; step < place.trail.size(); ++step) {
    current_.push_back(place.trail[step].first);
  }
  if (!place.name.empty()) current_.push_back(place.name);
  return deOk;
}

// Every call's answer, noted for LastRefusal.
DosError MemoryDos::Noted(DosError error, std::string_view path) {
  // A successful call also wipes the refusal noted before it.
  last_ = DosRefusal{};
  if (error != deOk) {
    last_.error = error;
    // The caller still gets the plain access error; only the extended code tells a sharing
    // conflict apart.
    last_.extended = held_ ? deSharingViolation : error;
    last_.hostPath = std::string(path);
  }
  // Cleared on every call, so that one conflict does not colour the next refusal.
  held_ = false;
  return error;
}

DosResult<FileHandle> MemoryDos::Open(std::string_view path, uint8_t mode) {
  DosResult<FileHandle> result = OpenCall(path, mode);
  Noted(result.error, path);
  return result;
}

DosResult<FileHandle> MemoryDos::Create(std::string_view path) {
  DosResult<FileHandle> result = CreateCall(path);
  Noted(result.error, path);
  return result;
}

DosResult<FileHandle> MemoryDos::OpenOrCreate(std::string_view path) {
  DosResult<FileHandle> result = OpenOrCreateCall(path);
  Noted(result.error, path);
  return result;
}

DosError MemoryDos::Close(FileHandle file) {
  const DosError error = CloseCall(file);
  // A successful close is not noted, so the refusal of an earlier call can still be read after
  // closing a file.
  return error == deOk ? error : Noted(error, {});
}

DosResult<int64_t> MemoryDos::Size(FileHandle file) {
  DosResult<int64_t> result = SizeCall(file);
  Noted(result.error, {});
  return result;
}

DosError MemoryDos::Seek(FileHandle file, int64_t offset) {
  return Noted(SeekCall(file, offset), {});
}

DosResult<size_t> MemoryDos::Read(FileHandle file, std::span<uint8_t> buffer) {
  DosResult<size_t> result = ReadCall(file, buffer);
  Noted(result.error, {});
  return result;
}

DosError MemoryDos::Write(FileHandle file, std::span<const uint8_t> data) {
  return Noted(WriteCall(file, data), {});
}

DosError MemoryDos::ChangeDirectory(std::string_view path) {
  return Noted(ChangeDirectoryCall(path), path);
}

}  // namespace kw::platform::sim
