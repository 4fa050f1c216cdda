/*
 * Splits a file into lines ended by LF or CR LF, refilling a buffer through Dos as it runs dry. A
 * read error or the end of the text is remembered, so the file is not read again after either.
 */
#include "platform/text_file.h"

namespace kw::platform {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

bool TextFileReader::Fill() {
  if (failed_ || atEnd_) return false;
  const DosResult<size_t> got = dos_.Read(file_, buffer_);
  if (!got.ok()) {
    failed_ = true;
    return false;
  }
  begin_ = 0;
  end_ = got.value;
  if (end_ == 0) atEnd_ = true;
  return end_ > 0;
}

TextFileReader::LineResult TextFileReader::ReadLine(std::string& line, size_t keep) {
  line.clear();
  if (failed_) return LineResult::lrError;
  bool sawAny = false;
  bool pendingCr = false;
  const auto append = [&](uint8_t c) {
    // Bytes beyond `keep` are still consumed, so the next call starts at the next line.
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  };
  for (;;) {
    if (begin_ == end_ && !Fill()) {
      if (failed_) return LineResult::lrError;
      // A CR as the very last byte has no LF to join and stays as text.
      if (pendingCr) append(kCr);
      return sawAny ? LineResult::lrLine : LineResult::lrEnd;
    }
    const uint8_t c = buffer_[begin_++];
    if (c == kCtrlZ) {
      // DOS editors mark the end of a text with Ctrl-Z; nothing after it counts.
      atEnd_ = true;
      // Dropping the rest of the buffer sends the next pass to Fill, which refuses because atEnd_
      // is set.
      begin_ = end_;
      continue;
    }
    sawAny = true;
    // A CR is held until the next byte is known: "a", CR, CR, LF gives "a" plus one CR.
    if (pendingCr) {
      pendingCr = false;
      if (c == kLf) return LineResult::lrLine;
      append(kCr);
    }
    if (c == kLf) return LineResult::lrLine;
    if (c == kCr) {
      pendingCr = true;
      continue;
    }
    append(c);
  }
}

}  // namespace kw::platform
