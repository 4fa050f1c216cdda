#include "platform/hosted/stream_line.h"

#include <unistd.h>

namespace kw::platform::hosted {

StreamLine::StreamLine(int descriptor, bool isSocket, DescriptorOwnership ownership,
                       int stallLimitMs)
    : io_(descriptor, isSocket, stallLimitMs), ownership_(ownership) {}

StreamLine::~StreamLine() {
  io_.FinishSending();
  io_.EndCall();
  if (ownership_ == doOwned) close(io_.descriptor());
}

}  // namespace kw::platform::hosted
