// Terminal settings for tests that check a program puts the SysOp's terminal
// or a tty line back as it found it, and a pty standing for the line.
#pragma once

#include <termios.h>

#include <string>

namespace kw::testsupport {

// A fresh pty's settings with some that raw mode changes made unusual (IXOFF
// on, VTIME 3) and HUPCL on, as a SysOp's terminal or a line might be set:
// a program that puts back defaults instead of what it found is caught.
termios UnusualTerminalModes();

// What differs between two settings, field by field ("" when nothing does).
std::string ModesDifference(const termios& want, const termios& got);

// A pty standing for a caller's tty line, set to UnusualTerminalModes. The
// program opens path(); the test holds both ends, close-on-exec so that a
// program it starts holds neither, and reads back what the program left.
class LinePty {
 public:
  LinePty();
  ~LinePty();
  LinePty(const LinePty&) = delete;
  LinePty& operator=(const LinePty&) = delete;

  bool opened() const { return slave_ >= 0; }
  const std::string& path() const { return path_; }
  // The caller's end; -1 once hung up.
  int master() const { return master_; }
  // The caller hangs up: the master end closes.
  void HangUp();

  // "" when the line holds what a run must leave: the settings found, with
  // HUPCL cleared so that the caller stays on line. Else what differs.
  std::string DifferenceFromRestored() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  termios found_{};
};

}  // namespace kw::testsupport
