/*
 * Puts recognisable settings on a pty and later describes how those left there differ. The
 * constructor keeps the settings it applied in found_, and DifferenceFromRestored compares the
 * slave end with them. HangUp closes the master alone; the slave stays held until destruction.
 */
#include "testsupport/terminal_modes.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <array>

namespace kw::testsupport {

termios UnusualTerminalModes() {
  int master = -1;
  int slave = -1;
  // Zeroed first, so the result is defined even when no pty opens.
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    close(master);
    close(slave);
  }
  modes.c_iflag |= IXOFF;
  modes.c_cflag |= HUPCL;
  modes.c_cc[VTIME] = 3;
  return modes;
}

std::string ModesDifference(const termios& want, const termios& got) {
  std::string out;
  const auto field = [&out](const std::string& name, unsigned long wanted, unsigned long found) {
    if (wanted != found) {
      // With 3 wanted and 0 found for VTIME, the entry ends "0 instead of 3; ".
      out += name + " " + std::to_string(found) + " instead of " + std::to_string(wanted) + "; ";
    }
  };
  field("iflag", want.c_iflag, got.c_iflag);
  field("oflag", want.c_oflag, got.c_oflag);
  field("cflag", want.c_cflag, got.c_cflag);
  field("lflag", want.c_lflag, got.c_lflag);
  field("ispeed", cfgetispeed(&want), cfgetispeed(&got));
  field("ospeed", cfgetospeed(&want), cfgetospeed(&got));
  for (size_t i = 0; i < NCCS; ++i) {
    field("cc[" + std::to_string(i) + "]", want.c_cc[i], got.c_cc[i]);
  }
  return out;
}

LinePty::LinePty() : found_(UnusualTerminalModes()) {
  std::array<char, 128> name{};
  if (openpty(&master_, &slave_, name.data(), &found_, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  for (int end : {master_, slave_}) fcntl(end, F_SETFD, FD_CLOEXEC);
  path_ = name.data();
}

LinePty::~LinePty() {
  HangUp();
  if (slave_ >= 0) close(slave_);
}

void LinePty::HangUp() {
  if (master_ >= 0) close(master_);
  // Forgetting the descriptor keeps a second call, or the destructor's, from closing a number that
  // has since been reused.
  master_ = -1;
}

std::string LinePty::DifferenceFromRestored() const {
  termios left{};
  if (tcgetattr(slave_, &left) != 0) return "the line's settings cannot be read";
  termios wanted = found_;
  // HUPCL is cleared in the copy only; found_ keeps it set.
  wanted.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
  return ModesDifference(wanted, left);
}

}  // namespace kw::testsupport
