// A DOS whose files live in memory, for the unit tests, answering every call
// as the hosted DOS does on a Linux directory tree, so that nothing a test
// does reaches the host's files:
// - one tree from "/", with a current directory ("/" at first);
// - "\" and "/" both separate, empty components are dropped, "." and ".."
//   step as on the host; a drive prefix "X:" stands for the directory given
//   by MapDrive, or for "/" when none is; "C:FOO" is "C:\FOO";
// - each component matches an exact name first, else the first name, in
//   byte order, equal to it without regard to ASCII case; a new file gets
//   the name as the program spells it;
// - sharing as the hosted DOS's locks: every open, this process's own
//   included, is judged against the files' other open handles (DecodeOpenMode);
// - the same DOS error codes: 2 missing file, 3 missing directory, 5 sharing
//   conflict, a directory or the wrong access, 6 unknown handle, 12 undefined
//   mode byte, 1 negative seek.
// Faults, the clock, the program path and the memory size come from the
// SimDos wrapped around it; on its own Now() is always 1 January 1980.
//
// The test's side (WriteFile, ReadFile, ...) lays files out and reads them
// back as a test does on a host directory: by the exact names given, past
// every lock, and onto the same file an open handle has, so a handle reads
// what was written. A file
// removed while open stays readable through its handles, and a new file
// under its name is a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace kw::platform::sim {

class MemoryDos final : public Dos {
 public:
  MemoryDos();

  // ---- The test's side: every failure throws std::runtime_error naming the
  // path, since a fixture that cannot be laid out is a broken test.

  // Drive `letter` (either case) stands for `directory`, an absolute path.
  void MapDrive(char letter, std::string directory);
  // Makes the directory and every one on the way; throws where a file is
  // in the way.
  void MakeDirectory(std::string_view path);
  // Replaces the file's bytes (creating it, and the directories on the way).
  void WriteFile(std::string_view path, std::string_view bytes);
  // The whole of the file; throws when it is missing or a directory.
  std::string ReadFile(std::string_view path) const;
  // A file or a directory.
  bool Exists(std::string_view path) const;
  // Removes a file, or a directory with everything in it; false when there
  // was nothing to remove.
  bool Remove(std::string_view path);
  // The names in a directory as they are spelt, in byte order.
  std::vector<std::string> List(std::string_view directory) const;
  // How many handles are open.
  size_t openFiles() const { return handles_.size(); }

  // ---- Dos.
  DosResult<FileHandle> Open(std::string_view path, uint8_t mode) override;
  DosResult<FileHandle> Create(std::string_view path) override;
  DosResult<FileHandle> OpenOrCreate(std::string_view path) override;
  DosError Close(FileHandle file) override;
  DosResult<int64_t> Size(FileHandle file) override;
  DosError Seek(FileHandle file, int64_t offset) override;
  DosResult<size_t> Read(FileHandle file, std::span<uint8_t> buffer) override;
  DosError Write(FileHandle file, std::span<const uint8_t> data) override;
  DosError ChangeDirectory(std::string_view path) override;
  std::string ProgramPath() override { return std::string(); }
  uint32_t LargestFreeBlock() override { return 0xFFFFFFFF; }
  DateTime Now() override { return DateTime{}; }
  // A sharing conflict's extended error is 32; every other refusal's is its
  // error. The path is the one given; there is no host reason.
  DosRefusal LastRefusal() const override { return last_; }

 private:
  struct Node {
    bool directory = false;
    std::map<std::string, std::shared_ptr<Node>> entries;  // a directory's, by name
    std::vector<uint8_t> bytes;                            // a file's
    int sharers = 0;                                       // deny-none handles on it
    bool heldExclusively = false;
  };
  using NodePtr = std::shared_ptr<Node>;
  // A directory as reached from the root: each step's name and node, the
  // root ("") first.
  using Trail = std::vector<std::pair<std::string, NodePtr>>;

  // Where a path leads: the directory its last component is in, that
  // component's name (as found, or as spelt when missing) and node (nullptr
  // when missing). A path that names a directory by "", ".", ".." or a drive
  // alone has an empty name and the directory as the trail's end. `error` is
  // 3 when a directory on the way is missing or is a file.
  struct Place {
    DosError error = deOk;
    Trail trail;
    std::string name;
    NodePtr node;
  };

  struct OpenFile {
    NodePtr node;
    bool canRead = false;
    bool canWrite = false;
    bool exclusive = false;
    size_t position = 0;
  };

  // Who walks a path: the program, whose names match as on the DOS, or the
  // test, whose names are exact, as on the host, and which lays out the
  // directories on the way.
  enum WalkBy { wbProgram, wbTestLooking, wbTestLaying };
  using Entries = std::map<std::string, std::shared_ptr<Node>>;

  Place Walk(std::string_view path, WalkBy by) const;
  // The trail `components` lead to from `trail`; nullopt when a step is
  // missing (and not laid) or a file. Laying makes directories through the
  // tree's pointers, so even this const walk may.
  std::optional<Trail> Follow(const std::vector<std::string>& components, Trail trail,
                              WalkBy by) const;
  // The entry `name` stands for: the exact name, else (unless `exact`) the
  // first in byte order equal to it without regard to ASCII case.
  static Entries::const_iterator Match(const Entries& entries, const std::string& name, bool exact);
  // The node the place stands for: the entry, or the directory itself.
  static NodePtr NodeOf(const Place& place);
  // The file at `path`, created empty (as spelt) when missing. 3, or 5 for a
  // directory.
  DosResult<NodePtr> FileFor(std::string_view path);
  // A new handle on `node`, or 5 while its other handles forbid it.
  DosResult<FileHandle> Adopt(const NodePtr& node, bool canRead, bool canWrite, bool exclusive);
  OpenFile* Find(FileHandle file);

  // The calls themselves; the public ones note each answer.
  DosResult<FileHandle> OpenCall(std::string_view path, uint8_t mode);
  DosResult<FileHandle> CreateCall(std::string_view path);
  DosResult<FileHandle> OpenOrCreateCall(std::string_view path);
  DosError CloseCall(FileHandle file);
  DosResult<int64_t> SizeCall(FileHandle file);
  DosError SeekCall(FileHandle file, int64_t offset);
  DosResult<size_t> ReadCall(FileHandle file, std::span<uint8_t> buffer);
  DosError WriteCall(FileHandle file, std::span<const uint8_t> data);
  DosError ChangeDirectoryCall(std::string_view path);
  DosError Noted(DosError error, std::string_view path);

  NodePtr root_;
  std::vector<std::string> current_;    // the current directory's names below the root
  std::map<char, std::string> drives_;  // upper-case letter → directory
  std::map<FileHandle, OpenFile> handles_;
  bool held_ = false;  // the call being answered met another handle's hold
  DosRefusal last_;
};

}  // namespace kw::platform::sim
