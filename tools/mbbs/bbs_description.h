// A small BBS described in readable text, as the sample-BBS maker reads it and
// a SysOp writes it:
//
//   # a comment runs to the end of the line
//   user "Sysop"          flags=sysop logins=500
//   user "Ola Nordmann"   logins=12 uploaded-files=3 uploaded-bytes=250000
//   file uploader="Ola Nordmann" size=120000 name=GAME.ZIP
//   file uploader=1 size=5000 killed
//
// One `user` line per USERS.DAT record, in record order (the first line is
// record 0, the BBS's own SysOp), and one `file` line per FILDIR entry, in
// order. An indented line continues the line above it. The text is UTF-8;
// names are stored in code page 865. A value with spaces is written in double
// quotes (\" and \\ inside). Numbers are decimal. A key may be given once
// per user or file.
//
// A user starts from MakeBbsUser's defaults (an ordinary caller past the first
// day); its keys are
//   record=N             checks that this line is record N (for readers)
//   address-length=N     0-255; below 4 means no valid address
//   call-date1=A.B.C     the three bytes of each call date, 0-255 each
//   call-date2=A.B.C
//   first-day            (=1) both call dates the same: the caller's first
//                        day; first-day=0 insists that they differ
//   resume=N             0 = no resumè written, else 1-65535
//   bbs-time=N           BBS time limit in minutes, 16-bit signed
//   file-time=N          file time limit in minutes, 16-bit signed
//   logins= uploaded-files= uploaded-bytes= downloaded-files=
//   downloaded-bytes= messages-written= messages-read= messages-dumped=
//   minutes-used=        the 32-bit counters
//   ansi=N               0 = no ANSI, else 1-255
//   language=C           one character; N or Y = "G ENDRE" commands
//   flags=LIST           the access flags, replacing the default of none: a
//                        comma list of sysop, download, open, none, or bit
//                        values 0-255 for bits no name covers
//
// A file is a live entry counted for its uploader unless its words say else:
//   uploader=N           USERS.DAT record number, 16-bit signed (negative =
//                        nobody), or uploader="Name" of a user line
//   size=N               bytes, 32-bit signed; required
//   name=TEXT            a label shown in the maker's summary; FILDIR fields
//                        other than those below are not laid out, so it is
//                        not stored
//   killed               entryMark 0
//   private              excludeWord 1, includeWord -1
//   counted              entryMark 1, excludeWord 0, includeWord 0
//   entry-mark=N exclude-word=N include-word=N    the raw fields
// Words and keys apply in the order written.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "tools/mbbs/mbbs_files.h"

namespace kw::mbbs {

struct DescribedFile {
  FildirEntry entry;
  std::string label;  // name=, as written
};

struct BbsDescription {
  std::vector<BbsUser> users;
  std::vector<DescribedFile> files;

  std::vector<FildirEntry> FildirEntries() const;
};

struct DescriptionError {
  size_t line = 0;  // counted from 1
  std::string message;
};

struct DescriptionParse {
  BbsDescription description;             // valid when there is no error
  std::optional<DescriptionError> error;  // the first error met
};

DescriptionParse ParseBbsDescription(std::string_view text);

}  // namespace kw::mbbs
