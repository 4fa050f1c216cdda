// Text files read line by line over Dos (CR LF or LF line ends), as DOS
// editors write them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/dos.h"

namespace kw::platform {

class TextFileReader {
 public:
  enum class LineResult { lrLine, lrEnd, lrError };

  // `file` stays the caller's to close.
  TextFileReader(Dos& dos, FileHandle file) : dos_(dos), file_(file) {}

  // The next line without its line end, keeping at most `keep` characters of
  // it (the rest of the line is read and dropped). A line ends at LF or CR LF;
  // a CR not followed by LF is a character of the line. A last line without a
  // line end is a line; lrEnd after the last one; lrError on a failed read,
  // and at every call after one (`line` then holds nothing of use). A Ctrl-Z
  // (1A hex) ends the text, as DOS editors mark its end: what follows it is
  // not read.
  LineResult ReadLine(std::string& line, size_t keep = 255);

 private:
  bool Fill();

  Dos& dos_;
  FileHandle file_;
  std::array<uint8_t, 4096> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
  bool atEnd_ = false;
};

}  // namespace kw::platform
