/*
 * Closes the serial port, then shows an error's number and text on the console, unless the error
 * is a silent one.
 */
#include "door/terminal/finish_error_exit.h"

#include <string>

#include "common/counted_string.h"
#include "common/text.h"
#include "door/terminal/serial_driver.h"
#include "platform/console.h"

namespace kw {

namespace {

constexpr size_t kMaxErrorTextLength = 100;

}  // namespace

void FinishErrorExit(platform::Console& console, SerialDriver& serial, DoorError error) {
  serial.ClosePort();
  const bool prints = DoorErrorPrints(error);
  if (prints) console.Write("\r\nError #" + NumToText(ExitCode(error)) + "!\r\n");
  const Text text = Cut(DoorErrorText(error), kMaxErrorTextLength);
  // Set after the number line, which so keeps the colour already in force; silent errors change
  // the colour too.
  console.SetTextColour(platform::pcWhite);
  if (prints) console.Write(text + "\r\n");
}

}  // namespace kw
