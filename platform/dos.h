// The DOS services the programs use: files opened with an access and sharing
// mode byte, DOS error codes, the current directory, the program's path, free
// memory, and the date and time. Paths are DOS form ("C:\BBS\MAIN\USERS.DAT",
// "KW.CFG"); plain host paths work too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_view.h"

namespace kw::platform {

enum DosError : int {
  deOk = 0,
  deInvalidFunction = 1,  // a request DOS cannot express (a negative seek)
  deFileNotFound = 2,
  dePathNotFound = 3,
  deTooManyOpenFiles = 4,
  deAccessDenied = 5,  // also every sharing conflict
  deInvalidHandle = 6,
  deInvalidAccess = 12,  // an open mode byte with undefined access or sharing bits
  deWriteFault = 29,
  deReadFault = 30,
  // Extended errors only (LastRefusal): what the 5 of a refused open was.
  deSharingViolation = 32,  // another process holds the file
  deLockViolation = 33,     // another process holds a lock on it
};

// What DOS's extended error (INT 21h, function 59h) tells of the last call
// that failed, with what the host behind it saw, so a program can tell a
// file another process holds (worth waiting for) from one it may not use,
// and say which path failed and why.
struct DosRefusal {
  DosError error = deOk;     // as the call returned it; deOk: the last call succeeded
  DosError extended = deOk;  // 32 or 33 for a held file; otherwise `error`
  std::string hostPath;      // the path as the host sees it; "" for a call on a handle
  std::string reason;        // the host's reason in words ("permission denied", ...)
  std::string hint;          // what to check, where the host knows ("" for nothing)

  bool held() const { return extended == deSharingViolation || extended == deLockViolation; }
};

// The DOS open mode byte: access in bits 0-2 (0 read, 1 write, 2 read/write),
// sharing in bits 4-6 (0 compatibility, 1 deny all, 2 deny write, 3 deny read,
// 4 deny none); bits 3 and 7 are ignored. Every sharing mode but deny none holds
// the file exclusively against other openers; deny none shares it with other
// deny-none openers.
enum OpenMode : uint8_t {
  omCompatibility = 0x02,     // read/write, no sharing flags: held exclusively
  omReadWriteDenyAll = 0x12,  // read/write, exclusive use
  omReadDenyNone = 0x40,      // read only, shared with everyone
};

using FileHandle = int;

template <typename T>
struct DosResult {
  DosError error = deOk;
  T value{};
  bool ok() const { return error == deOk; }
};

struct DateTime {
  int year = 1980;  // four digits
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class Dos {
 public:
  Dos() = default;
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  virtual ~Dos() = default;

  // Opens an existing file, positioned at 0. Sharing between processes: a
  // read-only open is refused (5) while another holds the file for writing; a
  // read/write open is refused (5) while anybody else has it open. Missing
  // file: 2; missing directory: 3; a directory: 5; an undefined mode byte: 12.
  // Never creates the file.
  virtual DosResult<FileHandle> Open(std::string_view path, uint8_t mode) = 0;
  // Creates the file, or empties an existing one, open for reading and writing
  // with exclusive use. Refused (5), and nothing emptied, while another
  // process has the file open.
  virtual DosResult<FileHandle> Create(std::string_view path) = 0;
  // Opens the file for reading and writing with exclusive use, positioned at
  // 0, creating it empty when it is missing; an existing file keeps its bytes
  // (DOS 4's extended open, "open if it exists, else create"). Refused (5)
  // while another process has the file open. Missing directory: 3.
  virtual DosResult<FileHandle> OpenOrCreate(std::string_view path) = 0;
  // Open and OpenOrCreate that wait, up to `hundredths`, while another
  // process holds the file, and open it the moment the holder lets go; when
  // the time runs out first, the refusal (5) as Open gives it. They read no
  // key. A machine that cannot wait on a file (the sim machine, whose pauses
  // are steps of its clock, and every wrapper that does not say otherwise)
  // answers at once, as Open and OpenOrCreate do, through those calls, so a
  // caller that retries pauses for what is left of its pause itself.
  virtual DosResult<FileHandle> OpenWhenFree(std::string_view path, uint8_t mode,
                                             int32_t hundredths) {
    static_cast<void>(hundredths);
    return Open(path, mode);
  }
  virtual DosResult<FileHandle> OpenOrCreateWhenFree(std::string_view path, int32_t hundredths) {
    static_cast<void>(hundredths);
    return OpenOrCreate(path);
  }
  // Releases the file and its sharing hold. The handle is gone even when an
  // error (a late write fault) is reported.
  virtual DosError Close(FileHandle file) = 0;
  virtual DosResult<int64_t> Size(FileHandle file) = 0;
  // Sets the file position, counted from the start; beyond the end is allowed.
  virtual DosError Seek(FileHandle file, int64_t offset) = 0;
  // Reads up to buffer.size() bytes at the file position; fewer at the end.
  virtual DosResult<size_t> Read(FileHandle file, std::span<uint8_t> buffer) = 0;
  // Writes all of `data` at the file position; anything less is an error
  // (29). An empty `data` writes nothing (it does not cut the file).
  virtual DosError Write(FileHandle file, std::span<const uint8_t> data) = 0;
  // Up to `length` bytes from byte `offset`, fewer at the end of the file,
  // to read in place (file_view.h); the file position is left after them,
  // as Seek and Read leave it. Refused as they are. This one reads a copy;
  // a host that can map files gives its pages.
  virtual DosResult<FileView> View(FileHandle file, int64_t offset, size_t length);

  // Changes the current drive and directory (missing: 3).
  virtual DosError ChangeDirectory(std::string_view path) = 0;
  // The full path of the running program's executable.
  virtual std::string ProgramPath() = 0;
  // The size of the largest free memory block, in bytes.
  virtual uint32_t LargestFreeBlock() = 0;
  // The local date and time of day, to hundredths.
  virtual DateTime Now() = 0;

  // The refusal of the last file call (Open to ChangeDirectory above); its
  // error is deOk when that call succeeded. A Close that succeeds leaves it
  // as it was, so a failure is still told once the files it left open have
  // been closed on the way out.
  virtual DosRefusal LastRefusal() const = 0;
};

// Forwards every call, so that a test double overrides only what it changes.
class DosWrapper : public Dos {
 public:
  explicit DosWrapper(Dos& target) : target_(target) {}
  DosResult<FileHandle> Open(std::string_view path, uint8_t mode) override {
    return target_.Open(path, mode);
  }
  DosResult<FileHandle> Create(std::string_view path) override { return target_.Create(path); }
  DosResult<FileHandle> OpenOrCreate(std::string_view path) override {
    return target_.OpenOrCreate(path);
  }
  DosError Close(FileHandle file) override { return target_.Close(file); }
  DosResult<int64_t> Size(FileHandle file) override { return target_.Size(file); }
  DosError Seek(FileHandle file, int64_t offset) override { return target_.Seek(file, offset); }
  DosResult<size_t> Read(FileHandle file, std::span<uint8_t> buffer) override {
    return target_.Read(file, buffer);
  }
  DosError Write(FileHandle file, std::span<const uint8_t> data) override {
    return target_.Write(file, data);
  }
  DosResult<FileView> View(FileHandle file, int64_t offset, size_t length) override {
    return target_.View(file, offset, length);
  }
  DosError ChangeDirectory(std::string_view path) override { return target_.ChangeDirectory(path); }
  std::string ProgramPath() override { return target_.ProgramPath(); }
  uint32_t LargestFreeBlock() override { return target_.LargestFreeBlock(); }
  DateTime Now() override { return target_.Now(); }
  DosRefusal LastRefusal() const override { return target_.LastRefusal(); }

 protected:
  Dos& target() { return target_; }
  const Dos& target() const { return target_; }

 private:
  Dos& target_;
};

}  // namespace kw::platform
