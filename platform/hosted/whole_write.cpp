#include "platform/hosted/whole_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kw::platform::hosted {

namespace {

// The bytes a write of `length` at `start` rewrites, when it also goes past
// the end; none otherwise.
WriteFailure KeepOverwritten(int descriptor, WriteStart start, size_t length,
                             std::vector<uint8_t>& saved) {
  const int64_t end = start.position + static_cast<int64_t>(length);
  if (start.position >= start.size || end <= start.size) return {};
  saved.resize(std::min<size_t>(length, static_cast<size_t>(start.size - start.position)));
  size_t got = 0;
  while (got < saved.size()) {
    const ssize_t read = pread(descriptor, saved.data() + got, saved.size() - got,
                               static_cast<off_t>(start.position + static_cast<int64_t>(got)));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0 && errno == EBADF) break;  // a write-only descriptor: nothing to keep
    if (read < 0) return {errno, HostCall::hcRead};
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  saved.resize(got);
  return {};
}

// Puts back what a write at `start` changed once it had written `done`
// bytes: `saved` the bytes it may have overwritten.
void Undo(int descriptor, WriteStart start, const std::vector<uint8_t>& saved, size_t done) {
  const size_t restore = std::min(saved.size(), done);
  size_t put = 0;
  while (put < restore) {
    const ssize_t wrote = pwrite(descriptor, saved.data() + put, restore - put,
                                 static_cast<off_t>(start.position + static_cast<int64_t>(put)));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    put += static_cast<size_t>(wrote);
  }
  // What it appended, and a gap it left by starting past the end, is cut off;
  // but only as far as the file now ends within what the write reached.
  const int64_t reached = start.position + static_cast<int64_t>(done);
  struct stat now {};
  if (reached > start.size && fstat(descriptor, &now) == 0 && now.st_size > start.size &&
      now.st_size <= reached) {
    while (ftruncate(descriptor, static_cast<off_t>(start.size)) != 0 && errno == EINTR) {
    }
  }
  lseek(descriptor, static_cast<off_t>(start.position), SEEK_SET);
}

}  // namespace

WriteFailure WriteWhole(int descriptor, WriteStart start, std::span<const uint8_t> data) {
  std::vector<uint8_t> saved;
  if (const WriteFailure kept = KeepOverwritten(descriptor, start, data.size(), saved);
      kept.errorNumber != 0) {
    return kept;
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t put = write(descriptor, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put < 0 ? errno : EIO;
      Undo(descriptor, start, saved, done);
      return {error, HostCall::hcWrite};
    }
    done += static_cast<size_t>(put);
  }
  return {};
}

}  // namespace kw::platform::hosted
