/*
 * Draws the line on row 1 of the local console, then starts the window at row 2 so that later
 * output scrolls beneath it. The caller's record, node number, speed and port table must already
 * be in the context.
 */
#include "door/status_line.h"

#include <string>

#include "common/cp865.h"
#include "common/text.h"
#include "door/terminal/terminal.h"

namespace kw {

void ShowStatusLine(DoorContext& context, RunMode mode) {
  if (context.run.localMode || mode != rmRun) return;
  platform::Console& console = context.console;
  const std::string bar(1, kVertical);
  console.SetWindow(1, platform::kScreenRows);
  console.SetTextColour(platform::pcYellow);
  console.ClearWindow();
  // Set after the clear, so blue lies behind the text and not the whole window.
  console.SetBackground(platform::pcBlue);
  const int32_t node = context.run.nodeNumber;
  // A node outside the table's range is never used as an index; its digit stays blank.
  const Text comDigit =
      decltype(context.config.nodeComPort)::Holds(node) ? context.config.nodeComPort[node] : "";
  console.Write(std::string(1, kLeftHalfBlock) + " Kestrowan " + bar + " " +
                context.terminal.ClockText() + " " + bar + " " +
                VisibleText(context.caller.bbs.userName()) + " " + bar + " COM " + comDigit + " " +
                bar + " " + NumToText(context.run.connectSpeed) + " " + bar + " Node #" +
                NumToText(node) + " " + kRightHalfBlock);
  console.SetBackground(platform::pcBlack);
  console.Write("\r\n");
  console.SetWindow(2, platform::kScreenRows);
}

}  // namespace kw
