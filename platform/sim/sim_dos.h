// The sim machine's DOS: real files through a wrapped Dos (a HostedDos on a
// temporary directory), the date and time from a SimClock, a settable memory
// size and program path, and faults injected and calls recorded by file
// name, so a test can fail the n-th read of KW.USR or refuse USERS.DAT for a
// while without a fake file system.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/sim/sim_clock.h"

namespace kw::platform::sim {

class SimDos final : public DosWrapper {
 public:
  static constexpr uint32_t kDefaultLargestFreeBlock = 0xFFFFFFFF;
  static constexpr std::string_view kDefaultProgramPath = "/kw/KESTROWA";

  // Both stay the caller's and must outlive this object.
  SimDos(Dos& files, SimClock& clock);

  // Faults. `name` is a file's last path component, compared without regard
  // to ASCII case ("users.dat" is C:\BBS\USERS.DAT). Counting starts at the
  // call: n = 1 is the next one. A failed Read or Write touches nothing and
  // leaves the file position where it was; each fault happens once.
  // REQUIRES: n >= 1.
  void FailReadNumber(std::string_view name, int n);   // that Read: 30
  void FailWriteNumber(std::string_view name, int n);  // that Write: 29
  // The next `k` Open calls of the file are refused with 5 (Create is not),
  // as another process holding it would: extended error 32. OpenOrCreate
  // counts as an Open with mode 0x12, refusals included.
  void RefuseOpens(std::string_view name, int k);
  // The next `k` Open calls of the file are refused with 5 as a file the
  // program may not use is (a permission, a read-only disk): extended error
  // 5, the reason `reason`. Counted as RefuseOpens is, after its refusals.
  void DenyOpens(std::string_view name, int k, std::string reason = "permission denied");

  // Recorders: every call counts, refused and failed ones included.
  int OpenCount(std::string_view name) const;
  std::vector<uint8_t> OpenModes(std::string_view name) const;  // in call order
  int CreateCount(std::string_view name) const;
  int ReadCount(std::string_view name) const;
  int WriteCount(std::string_view name) const;

  void SetLargestFreeBlock(uint32_t bytes) { largestFreeBlock_ = bytes; }
  void SetProgramPath(std::string path) { programPath_ = std::move(path); }

  DosResult<FileHandle> Open(std::string_view path, uint8_t mode) override;
  DosResult<FileHandle> Create(std::string_view path) override;
  DosResult<FileHandle> OpenOrCreate(std::string_view path) override;
  DosError Close(FileHandle file) override;
  DosResult<int64_t> Size(FileHandle file) override;
  DosError Seek(FileHandle file, int64_t offset) override;
  DosResult<size_t> Read(FileHandle file, std::span<uint8_t> buffer) override;
  DosError Write(FileHandle file, std::span<const uint8_t> data) override;
  // A copy, read through Seek and Read above: a view counts and fails as
  // the Read it stands for.
  DosResult<FileView> View(FileHandle file, int64_t offset, size_t length) override {
    return Dos::View(file, offset, length);
  }
  DosError ChangeDirectory(std::string_view path) override;
  std::string ProgramPath() override { return programPath_; }
  uint32_t LargestFreeBlock() override { return largestFreeBlock_; }
  DateTime Now() override { return clock_.Now(); }
  // An injected fault's own refusal, else the wrapped DOS's.
  DosRefusal LastRefusal() const override;

 private:
  struct FileRecord {
    std::vector<uint8_t> openModes;
    int creates = 0;
    int reads = 0;
    int writes = 0;
    int refusalsLeft = 0;
    int denialsLeft = 0;
    std::string denialReason;
    std::set<int> failingReads;   // call numbers, counted in `reads`
    std::set<int> failingWrites;  // counted in `writes`
  };

  FileRecord& RecordOf(std::string_view pathOrName);
  // Records an open of `path` with `mode`; true when it is to be refused,
  // with the refusal noted.
  bool RecordOpen(std::string_view path, uint8_t mode);
  // Notes the fault this object answered with in place of the wrapped DOS.
  void NoteFault(DosError error, DosError extended, std::string path, std::string reason);
  // `result`, its handle remembered as the file's when it is open.
  DosResult<FileHandle> Registered(std::string_view path, DosResult<FileHandle> result);
  const FileRecord* FindRecord(std::string_view name) const;
  // The record of the file behind an open handle; nullptr for a stranger.
  FileRecord* RecordOfHandle(FileHandle file);

  SimClock& clock_;
  uint32_t largestFreeBlock_ = kDefaultLargestFreeBlock;
  std::string programPath_{kDefaultProgramPath};
  std::map<std::string, FileRecord> records_;  // by folded name
  std::map<FileHandle, std::string> names_;    // open handle → folded name
  std::optional<DosRefusal> fault_;            // the last call's, when injected
};

}  // namespace kw::platform::sim
