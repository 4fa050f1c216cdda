#include "platform/hosted/hosted_time_slice.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/hosted/end_signals.h"

namespace kw::platform::hosted {

namespace {

constexpr short kLineEnded = POLLHUP | POLLRDHUP | POLLERR | POLLNVAL;

}  // namespace

HostedTimeSlice::HostedTimeSlice(KeyboardWatch keyboard, int longestSliceMs, PollCall poll)
    : keyboard_(std::move(keyboard)), longestSliceMs_(longestSliceMs), poll_(std::move(poll)) {}

int HostedTimeSlice::Poll(pollfd* entries, nfds_t count, int timeoutMs) const {
  return poll_ ? poll_(entries, count, timeoutMs) : poll(entries, count, timeoutMs);
}

void HostedTimeSlice::Release(std::span<LineWatch> lines, int wakeWithinMs) {
  std::vector<pollfd> watched;
  const int keyboard = keyboard_.descriptor ? keyboard_.descriptor() : -1;
  if (keyboard >= 0) watched.push_back(pollfd{keyboard, POLLIN, 0});
  const size_t firstLine = watched.size();
  // POLLRDHUP: a socket whose caller has gone says so, not only that it is
  // readable.
  for (const LineWatch& line : lines) {
    watched.push_back(pollfd{line.descriptor, POLLIN | POLLRDHUP, 0});
  }
  const size_t firstWatched = watched.size();
  if (watch_ != nullptr) watch_->AddDescriptors(watched);
  const size_t watchedCount = watched.size() - firstWatched;
  const int endRequest = EndRequestDescriptor();
  if (endRequest >= 0) watched.push_back(pollfd{endRequest, POLLIN, 0});
  int timeout = std::clamp(wakeWithinMs, 0, longestSliceMs_);
  const int keyboardDue = keyboard_.wakeWithinMs ? keyboard_.wakeWithinMs() : -1;
  const bool keyboardFirst = keyboardDue >= 0 && keyboardDue <= timeout;
  if (keyboardFirst) timeout = keyboardDue;
  // EINTR needs no retry: the slice is over early, which every waiter allows.
  const int ready = Poll(watched.data(), watched.size(), timeout);
  NoticeEndRequest();
  if (ready == 0) {
    // Level-triggered: nothing was readable all slice. What the keyboard
    // had due (the Esc key) is taken in now, so that no wait spins on it.
    if (keyboardFirst && keyboard_.takeInput) keyboard_.takeInput();
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    // A failed poll tells nothing: every line is asked, as none may be missed.
    const short events = ready < 0 ? POLLIN : watched[firstLine + i].revents;
    lines[i].readable = (events & (POLLIN | POLLPRI | kLineEnded)) != 0;
    lines[i].gone = (events & kLineEnded) != 0;
  }
  if (ready < 0) return;
  // An ended keyboard (POLLHUP) is taken in too, so the console learns of it.
  if (keyboard >= 0 && (watched.front().revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
      keyboard_.takeInput) {
    keyboard_.takeInput();
  }
  if (watch_ != nullptr) {
    watch_->Handle(std::span<const pollfd>(watched).subspan(firstWatched, watchedCount));
  }
}

void HostedTimeSlice::Sleep(int ms) {
  // Only the end request is watched: waiting input must not end the slice.
  pollfd endRequest{EndRequestDescriptor(), POLLIN, 0};
  const bool watched = endRequest.fd >= 0;
  Poll(watched ? &endRequest : nullptr, watched ? 1 : 0, std::clamp(ms, 0, longestSliceMs_));
  NoticeEndRequest();
}

}  // namespace kw::platform::hosted
