// Descriptors that the waits' poll() watches for a part of the machine
// beside the keyboard and the lines (the spy server, spy_server.h): the part
// says what to watch, the wait hands back what happened. There is one
// thread; everything a watch does, it does inside the wait, without waiting.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace kw::platform::hosted {

class PollWatch {
 public:
  PollWatch() = default;
  PollWatch(const PollWatch&) = delete;
  PollWatch& operator=(const PollWatch&) = delete;
  virtual ~PollWatch() = default;

  // Appends what to watch now; may append nothing.
  virtual void AddDescriptors(std::vector<pollfd>& watched) = 0;
  // After the poll: the entries AddDescriptors appended, in its order, with
  // their revents. Not called when the poll failed or nothing was ready.
  virtual void Handle(std::span<const pollfd> polled) = 0;
};

}  // namespace kw::platform::hosted
