#include "platform/hosted/stream_line.h"

#include <unistd.h>

namespace kw::platform::hosted {

StreamLine::StreamLine(int descriptor, bool isSocket, DescriptorOwnership ownership,
                       int stallLimitMs, CallEnd callEnd)
    : io_(descriptor, isSocket, stallLimitMs), ownership_(ownership), callEnd_(callEnd) {}

StreamLine::~StreamLine() {
  io_.FinishSending();
  if (callEnd_ == ceEndsWithRun) io_.EndCall();
  if (ownership_ == doOwned) close(io_.descriptor());
}

}  // namespace kw::platform::hosted
