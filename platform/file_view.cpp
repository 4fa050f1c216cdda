/*
 * Gives file bytes to read in place, backed either by a buffer the view owns or by pages handed
 * back through an unmap function. In both cases bytes_ is the span readers see. Moving passes the
 * backing on and empties the source, so the pages are unmapped once. Dos::View makes the buffer
 * kind from Seek and Read.
 */
#include "platform/file_view.h"

#include <utility>

#include "platform/dos.h"

namespace kw::platform {

// bytes_ points into copy_, so copy_ has to be initialised first, which depends on their order in
// the class.
FileView::FileView(BlockBuffer copy, size_t length)
    : copy_(std::move(copy)), bytes_(copy_.data(), length) {}

FileView::FileView(std::span<const uint8_t> bytes, void* pages, size_t pagesLength, Unmap unmap)
    : bytes_(bytes), pages_(pages), pagesLength_(pagesLength), unmap_(unmap) {}

// A moved vector keeps its block, so the bytes stay where they were.
FileView::FileView(FileView&& other) noexcept
    : copy_(std::move(other.copy_)),
      bytes_(std::exchange(other.bytes_, {})),
      pages_(std::exchange(other.pages_, nullptr)),
      pagesLength_(std::exchange(other.pagesLength_, 0)),
      unmap_(std::exchange(other.unmap_, nullptr)) {}

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    // Gives back this view's own pages before their pointer is overwritten.
    Release();
    copy_ = std::move(other.copy_);
    bytes_ = std::exchange(other.bytes_, {});
    pages_ = std::exchange(other.pages_, nullptr);
    pagesLength_ = std::exchange(other.pagesLength_, 0);
    unmap_ = std::exchange(other.unmap_, nullptr);
  }
  return *this;
}

FileView::~FileView() { Release(); }

void FileView::Release() {
  if (pages_ != nullptr) unmap_(pages_, pagesLength_);
  pages_ = nullptr;
  pagesLength_ = 0;
  bytes_ = {};
  copy_.clear();
}

DosResult<FileView> Dos::View(FileHandle file, int64_t offset, size_t length) {
  if (const DosError error = Seek(file, offset); error != deOk) return {error};
  BlockBuffer copy(length);
  DosResult<size_t> read = Read(file, copy);
  if (!read.ok()) return {read.error};
  // The view covers only what was read: asking for 100 bytes with 40 left gives 40.
  return {deOk, FileView(std::move(copy), read.value)};
}

}  // namespace kw::platform
