// Part of an open file to read where it lies (Dos::View). On the host it is
// the kernel's own pages of the file, mapped: nothing is copied, and a pass
// that reads a few fields of each record fetches only the lines it reads.
// Where a file cannot be mapped it is a copy, read into memory of the
// view's own. Either way the bytes are what the file held when the view was
// made, as long as nobody writes the file meanwhile: the hold the file was
// opened with keeps the door's writers away, and the file must stay open
// while the view lasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/big_array.h"

namespace kw::platform {

class FileView {
 public:
  // Gives back pages a host mapped.
  using Unmap = void (*)(void* pages, size_t length);

  FileView() = default;
  // The first `length` bytes of `copy`. REQUIRES: length <= copy.size().
  FileView(BlockBuffer copy, size_t length);
  // `bytes`, which lie in the `pagesLength` bytes at `pages` that the host
  // mapped; `unmap` gives them back when the view goes.
  FileView(std::span<const uint8_t> bytes, void* pages, size_t pagesLength, Unmap unmap);
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::span<const uint8_t> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  // The host's pages, not a copy.
  bool mapped() const { return pages_ != nullptr; }

 private:
  void Release();

  BlockBuffer copy_;
  std::span<const uint8_t> bytes_;
  void* pages_ = nullptr;
  size_t pagesLength_ = 0;
  Unmap unmap_ = nullptr;
};

}  // namespace kw::platform
