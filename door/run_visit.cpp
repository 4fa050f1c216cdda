#include "door/run_visit.h"

#include "door/engine/access_check.h"
#include "door/main_menu.h"
#include "door/screens/score_screens.h"
#include "door/screens/screen_header.h"

namespace kw {

void RunVisit(DoorContext& context, RunMode mode) {
  Terminal& terminal = context.terminal;
  if (mode == rmRun) {
    terminal.ClearScreen();
    ShowHeader(terminal);
  } else {
    terminal.WriteLine("");
  }
  context.run.visitStart = terminal.SecondsSinceMidnight();

  switch (mode) {
    case rmUpload:
      terminal.WriteColouredLine(11, 14, 11, "Thank you for uploading ",
                                 context.run.transferFile + ", ", context.run.callerName + "!");
      terminal.WriteLine("");
      CheckAccess(context, rmUpload);
      break;
    case rmRun:
      terminal.SetColour(11);
      terminal.WriteLine("Welcome to Kestrowan, " + context.run.callerName + "!");
      terminal.WriteLine("");
      ShowScoreTable(context, context.caller, context.callerDoor);
      terminal.WriteLine("");
      CheckAccess(context, rmRun);
      MainMenu(context);
      terminal.WriteLine("");
      break;
    case rmDownload:
      CheckAccess(context, rmDownload);
      break;
    case rmLogon:
      CheckAccess(context, rmLogon);
      break;
    case rmConfigure:
    case rmUpgrade:
      break;  // never a door visit
  }
  terminal.SetColour(7);
  terminal.WriteText("\r\n");
}

}  // namespace kw
