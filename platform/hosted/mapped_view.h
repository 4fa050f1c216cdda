// The host's side of Dos::View: a file's pages in the page cache mapped for
// reading. They are fetched when the view is made (MADV_POPULATE_READ), so
// that a disk that fails is a read fault of that call, as read(2) reports
// it, and not a SIGBUS in the middle of a pass. What is left is a file cut
// shorter while the view lasts by a program that takes no hold: a read of
// the part it cut off ends the run with SIGBUS, as it would for any program
// that maps files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/file_view.h"

namespace kw::platform::hosted {

struct MappedView {
  // Unset where this file or kernel cannot map it (a pipe, a FUSE file
  // opened for direct I/O, a kernel before 5.14), with `error` 0: the
  // caller reads a copy instead.
  std::optional<FileView> view;
  int error = 0;  // errno: the pages could not be read
};

// `length` bytes (above 0) from `offset` of `descriptor`, open for reading;
// they lie within the file.
MappedView MapForReading(int descriptor, int64_t offset, size_t length);

}  // namespace kw::platform::hosted
