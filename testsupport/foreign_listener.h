// A Unix socket listening in another user's process, as another user would
// put one in the place of a run's spy socket. Test use only; needs root,
// which the child gives up for that user before it binds.
//
// The child takes every connection and counts the bytes it is sent, so a
// test sees whether a viewer told it anything. It ends when Stop() is
// called or the object goes; a child that fails (cannot become the user,
// cannot bind) ends at once and Start says so.
#pragma once

#include <sys/types.h>

#include <string>

namespace kw::testsupport {

class ForeignListener {
 public:
  ForeignListener() = default;
  ~ForeignListener() { Stop(); }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  // Listens at `path` as `user` (and that user's number as group). On
  // failure, false and `error` says what failed.
  bool Start(const std::string& path, uid_t user, std::string& error);
  // Ends the child: the bytes it was sent over all its connections, or -1
  // when it was not running or did not say.
  long Stop();

 private:
  pid_t child_ = -1;
  int stop_ = -1;    // closed to tell the child to end
  int report_ = -1;  // the child's word: ready, then the count
};

}  // namespace kw::testsupport
