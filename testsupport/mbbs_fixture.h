// MBBS's files as the tests lay them out: the writers and readers of
// tools/mbbs/mbbs_files.h, which the shipped tools use as well, under the
// names the tests know them by. A failure throws std::runtime_error (a
// fixture that cannot be laid out is a broken test).
#pragma once

#include "tools/mbbs/mbbs_files.h"

namespace kw::testsupport {

using mbbs::CallerDefaults;
using mbbs::CountedFile;
using mbbs::FildirEntry;
using mbbs::kFildirName;
using mbbs::KilledFile;
using mbbs::kUsersDatName;
using mbbs::kUsersIdxName;
using mbbs::MakeBbsUser;
using mbbs::PrivateFile;
using mbbs::ReadFildir;
using mbbs::ReadFileBytes;
using mbbs::ReadUsersFile;
using mbbs::ReadUsersIndex;
using mbbs::UsersFileBytes;
using mbbs::UsersFromBytes;
using mbbs::UsersIndexBytes;
using mbbs::WriteFildir;
using mbbs::WriteFildirRecords;
using mbbs::WriteFileBytes;
using mbbs::WriteUsersFile;
using mbbs::WriteUsersIndex;

}  // namespace kw::testsupport
