#include "platform/hosted/hosted_time_slice.h"

#include <poll.h>

#include <utility>
#include <vector>

#include "platform/hosted/end_signals.h"

namespace kw::platform::hosted {

HostedTimeSlice::HostedTimeSlice(KeyboardWatch keyboard, int sliceMs)
    : keyboard_(std::move(keyboard)), sliceMs_(sliceMs) {}

bool HostedTimeSlice::Release(std::span<const int> lineDescriptors) {
  std::vector<pollfd> watched;
  int keyboard = keyboard_.descriptor ? keyboard_.descriptor() : -1;
  if (keyboard >= 0) watched.push_back(pollfd{keyboard, POLLIN, 0});
  for (int descriptor : lineDescriptors) watched.push_back(pollfd{descriptor, POLLIN, 0});
  const int endRequest = EndRequestDescriptor();
  if (endRequest >= 0) watched.push_back(pollfd{endRequest, POLLIN, 0});
  // EINTR needs no retry: the slice is over early, which every waiter allows.
  const int ready = poll(watched.data(), watched.size(), sliceMs_);
  NoticeEndRequest();
  if (ready == 0) return false;  // level-triggered: nothing was readable all slice
  if (ready < 0) return true;
  // An ended keyboard (POLLHUP) is taken in too, so the console learns of it.
  if (keyboard >= 0 && (watched.front().revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
      keyboard_.takeInput) {
    keyboard_.takeInput();
  }
  return true;
}

void HostedTimeSlice::Sleep() {
  // Only the end request is watched: waiting input must not end the slice.
  pollfd endRequest{EndRequestDescriptor(), POLLIN, 0};
  const bool watched = endRequest.fd >= 0;
  poll(watched ? &endRequest : nullptr, watched ? 1 : 0, sliceMs_);
  NoticeEndRequest();
}

}  // namespace kw::platform::hosted
