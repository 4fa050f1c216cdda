/*
 * Wraps another Dos, counting calls per file name and answering some of them with a planned fault
 * instead of passing them on. Opens and creates go through Registered, which ties the new handle
 * to its file's folded name, so that Read and Write, which get only a handle, can find the same
 * record. Faults are planned in that record and used up as the calls arrive. An answer given here
 * is kept in fault_, which LastRefusal prefers to the wrapped DOS's own, so calls passed on clear
 * it first; Close does so only on failure.
 */
#include "platform/sim/sim_dos.h"

#include <utility>

namespace kw::platform::sim {

namespace {

// The last path component, folded to upper case: the key of every record.
std::string FileKey(std::string_view path) {
  // The colon counts as a separator too, so "C:users.dat" and "C:\BBS\Users.dat" both give
  // "USERS.DAT". Files of one name in different directories therefore share a record.
  const size_t separator = path.find_last_of("\\/:");
  if (separator != std::string_view::npos) path.remove_prefix(separator + 1);
  std::string key(path);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

}  // namespace

SimDos::SimDos(Dos& files, SimClock& clock) : DosWrapper(files), clock_(clock) {}

// Makes an empty record when there is none, so faults can be planned before the file is first
// opened.
SimDos::FileRecord& SimDos::RecordOf(std::string_view pathOrName) {
  return records_[FileKey(pathOrName)];
}

// Unlike RecordOf, adds nothing, so asking for the count of an untouched file leaves the map as it
// was.
const SimDos::FileRecord* SimDos::FindRecord(std::string_view name) const {
  const auto found = records_.find(FileKey(name));
  return found == records_.end() ? nullptr : &found->second;
}

SimDos::FileRecord* SimDos::RecordOfHandle(FileHandle file) {
  const auto found = names_.find(file);
  return found == names_.end() ? nullptr : &records_[found->second];
}

// Stored as an absolute call number: after 4 reads, n = 1 stores 5, which the next Read reaches.
// With n = 0 the stored number would already be past. Planning the same number twice gives one
// fault, as the numbers are a set.
void SimDos::FailReadNumber(std::string_view name, int n) {
  FileRecord& record = RecordOf(name);
  record.failingReads.insert(record.reads + n);
}

void SimDos::FailWriteNumber(std::string_view name, int n) {
  FileRecord& record = RecordOf(name);
  record.failingWrites.insert(record.writes + n);
}

void SimDos::RefuseOpens(std::string_view name, int k) { RecordOf(name).refusalsLeft += k; }

// Counts add up over calls, but the newest reason replaces the old one for denials still pending.
void SimDos::DenyOpens(std::string_view name, int k, std::string reason) {
  FileRecord& record = RecordOf(name);
  record.denialsLeft += k;
  record.denialReason = std::move(reason);
}

DosRefusal SimDos::LastRefusal() const { return fault_ ? *fault_ : target().LastRefusal(); }

void SimDos::NoteFault(DosError error, DosError extended, std::string path, std::string reason) {
  fault_ = DosRefusal{error, extended, std::move(path), std::move(reason), ""};
}

int SimDos::OpenCount(std::string_view name) const {
  const FileRecord* record = FindRecord(name);
  return record == nullptr ? 0 : static_cast<int>(record->openModes.size());
}

std::vector<uint8_t> SimDos::OpenModes(std::string_view name) const {
  const FileRecord* record = FindRecord(name);
  return record == nullptr ? std::vector<uint8_t>() : record->openModes;
}

int SimDos::CreateCount(std::string_view name) const {
  const FileRecord* record = FindRecord(name);
  return record == nullptr ? 0 : record->creates;
}

int SimDos::ReadCount(std::string_view name) const {
  const FileRecord* record = FindRecord(name);
  return record == nullptr ? 0 : record->reads;
}

int SimDos::WriteCount(std::string_view name) const {
  const FileRecord* record = FindRecord(name);
  return record == nullptr ? 0 : record->writes;
}

// Refusals are used up before denials, one per open: with 2 refusals and 1 denial planned, opens 1
// and 2 report a sharing violation, open 3 access denied, and open 4 reaches the wrapped DOS.
bool SimDos::RecordOpen(std::string_view path, uint8_t mode) {
  FileRecord& record = RecordOf(path);
  record.openModes.push_back(mode);
  fault_.reset();
  if (record.refusalsLeft > 0) {
    --record.refusalsLeft;
    NoteFault(deAccessDenied, deSharingViolation, std::string(path), "");
    return true;
  }
  if (record.denialsLeft > 0) {
    --record.denialsLeft;
    NoteFault(deAccessDenied, deAccessDenied, std::string(path), record.denialReason);
    return true;
  }
  return false;
}

// Overwrites any earlier name under the same handle number; a failed open leaves the map alone.
DosResult<FileHandle> SimDos::Registered(std::string_view path, DosResult<FileHandle> result) {
  if (result.ok()) names_[result.value] = FileKey(path);
  return result;
}

DosResult<FileHandle> SimDos::Open(std::string_view path, uint8_t mode) {
  if (RecordOpen(path, mode)) return {deAccessDenied};
  return Registered(path, target().Open(path, mode));
}

DosResult<FileHandle> SimDos::OpenOrCreate(std::string_view path) {
  if (RecordOpen(path, omReadWriteDenyAll)) return {deAccessDenied};
  return Registered(path, target().OpenOrCreate(path));
}

DosResult<FileHandle> SimDos::Create(std::string_view path) {
  ++RecordOf(path).creates;
  fault_.reset();
  return Registered(path, target().Create(path));
}

DosError SimDos::Close(FileHandle file) {
  names_.erase(file);
  const DosError error = target().Close(file);
  // A successful close keeps the noted fault, so a caller that closes its file after a failed read
  // can still get that fault from LastRefusal.
  if (error != deOk) fault_.reset();
  return error;
}

DosResult<int64_t> SimDos::Size(FileHandle file) {
  fault_.reset();
  return target().Size(file);
}

DosError SimDos::Seek(FileHandle file, int64_t offset) {
  fault_.reset();
  return target().Seek(file, offset);
}

DosError SimDos::ChangeDirectory(std::string_view path) {
  fault_.reset();
  return target().ChangeDirectory(path);
}

DosResult<size_t> SimDos::Read(FileHandle file, std::span<uint8_t> buffer) {
  fault_.reset();
  // A handle not registered here is passed on uncounted.
  if (FileRecord* record = RecordOfHandle(file)) {
    ++record->reads;
    // The erase both tests for a planned fault and consumes it. Returning before the wrapped Read
    // is what leaves the buffer and file position untouched.
    if (record->failingReads.erase(record->reads) > 0) {
      NoteFault(deReadFault, deReadFault, "", "an injected read fault");
      return {deReadFault};
    }
  }
  return target().Read(file, buffer);
}

DosError SimDos::Write(FileHandle file, std::span<const uint8_t> data) {
  fault_.reset();
  if (FileRecord* record = RecordOfHandle(file)) {
    ++record->writes;
    if (record->failingWrites.erase(record->writes) > 0) {
      NoteFault(deWriteFault, deWriteFault, "", "an injected write fault");
      return deWriteFault;
    }
  }
  return target().Write(file, data);
}

}  // namespace kw::platform::sim
