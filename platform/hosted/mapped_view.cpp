#include "platform/hosted/mapped_view.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace kw::platform::hosted {

namespace {

void Unmap(void* pages, size_t length) { munmap(pages, length); }

}  // namespace

MappedView MapForReading(int descriptor, int64_t offset, size_t length) {
  // A mapping starts on a page; the view starts where it was asked to.
  const auto page = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  const int64_t start = offset - offset % page;
  const auto lead = static_cast<size_t>(offset - start);
  const size_t mapped = lead + length;
  void* pages = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(start));
  if (pages == MAP_FAILED) return {};
  if (madvise(pages, mapped, MADV_POPULATE_READ) != 0) {
    const int error = errno;
    munmap(pages, mapped);
    if (error == EINVAL) return {};  // a kernel that cannot populate
    // EFAULT: the file ended before the view, cut since its size was read.
    return {.view = std::nullopt, .error = error == EFAULT ? EIO : error};
  }
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(pages) + lead, length);
  return {.view = FileView(bytes, pages, mapped, Unmap), .error = 0};
}

}  // namespace kw::platform::hosted
