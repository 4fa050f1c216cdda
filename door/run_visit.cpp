/*
 * Carries a caller through one door visit, from the opening screen to a last line break in the
 * normal colour. Log-on and download visits differ only in the mode handed to CheckAccess; an
 * upload adds its thanks first, and mode R puts the check between the score table and the options
 * menu.
 */
#include "door/run_visit.h"

#include "door/engine/access_check.h"
#include "door/main_menu.h"
#include "door/screens/score_screens.h"
#include "door/screens/screen_header.h"
#include "door/terminal/colours.h"

namespace kw {

void RunVisit(DoorContext& context, RunMode mode) {
  Terminal& terminal = context.terminal;
  if (mode == rmRun) {
    terminal.ClearScreen();
    ShowHeader(terminal);
  } else {
    terminal.WriteLine("");
  }
  // Set before any mode does its work, so that a stay in the menu falls after it.
  context.run.visitStart = terminal.SecondsSinceMidnight();

  switch (mode) {
    case rmUpload:
      terminal.WriteColouredLine(
          kHighlightColour, kValueColour, kHighlightColour, "Thank you for uploading ",
          VisibleText(context.run.transferFile) + ", ", VisibleText(context.run.callerName) + "!");
      terminal.WriteLine("");
      CheckAccess(context, rmUpload);
      break;
    case rmRun:
      terminal.SetColour(kHighlightColour);
      terminal.WriteLine("Welcome to Kestrowan, " + VisibleText(context.run.callerName) + "!");
      terminal.WriteLine("");
      ShowScoreTable(context, context.caller.bbs, context.caller.door);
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
  terminal.SetColour(kNormalColour);
  terminal.WriteText("\r\n");
}

}  // namespace kw
