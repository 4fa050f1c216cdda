#include "platform/hosted/hosted_machine.h"

#include <unistd.h>

#include <cstdio>

#include "platform/hosted/dos_path.h"
#include "platform/hosted/end_signals.h"

namespace kw::platform::hosted {

// The time slice calls takeInput only when the keyboard has input; the
// screen is drawn then too, so a key pressed during a wait that reads none (a
// held line) shows what is pending.
HostedMachine::HostedMachine()
    : console(STDIN_FILENO, STDOUT_FILENO),
      timeSlice_(KeyboardWatch{[this] { return console.KeyboardDescriptor(); },
                               [this] {
                                 console.Flush();
                                 console.PollKeyboard();
                               },
                               [this] { return console.EscapeWaitMs(); }}) {
  IgnoreFileSizeSignal();
  // A wait for a held file is a wait: the caller gets what was written first.
  dos.SetBeforeWaiting([this] { pc.SleepTimeSlice(0); });
}

HostedMachine::~HostedMachine() {
  if (!spy_) return;
  // The viewers get the screen as the run leaves it, then the end.
  timeSlice_.Watch(nullptr);
  console.SetDrawnWatch({});
  spy_.reset();
}

void HostedMachine::OfferScreen(int32_t node, const std::string& doorDirectory) {
  const std::string directory =
      SpyDirectory(ProcessEnvironment()(std::string(kSpyDirectoryVariable)), doorDirectory);
  SpyOffer offer = OfferSpySocket(directory, node);
  if (!offer.refusal.empty()) {
    std::fprintf(stderr, "Node %d's screen is not offered to kestrowa-spy: %s\n",
                 static_cast<int>(node), offer.refusal.c_str());
    return;
  }
  spy_ = std::make_unique<SpyServer>(
      node, std::move(offer.listener), console.screen(),
      SpyKeyboard{[this] { return console.HasKeyRoom(); },
                  [this](std::string_view keys) { console.TypeKeys(keys); }});
  console.SetDrawnWatch([this] { spy_->ScreenDrawn(); });
  timeSlice_.Watch(spy_.get());
}

}  // namespace kw::platform::hosted
