// benchboard: writes a large board for scripts/bench.sh, too big to describe
// line by line for kestrowa-makebbs: USERS.DAT, USERS.IDX and FILDIR in the
// MBBS directory and KW.USR, KW.IDX and KW.CMT in the door's directory, all
// replaced. KW.CFG is left to the door's own CFG run.
//
// Every MBBS user has a door record at the same number, so the last user's
// name is the last key of both indexes. Names are spread over the name keys
// the way a real board's are; with --shared-key-every K, every K-th user
// counted back from the last is called "Ola Nordmann <n>", so those callers
// share one key and the last user is one of them. Activity is drawn from a
// fixed seed, so a board of a given size is the same on every run. Prints
// the last user as "caller <number> <name>".
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/name_key.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "tools/mbbs/mbbs_files.h"

namespace {

using kw::BbsUser;
using kw::mbbs::FildirEntry;

constexpr const char* kUsage =
    "usage: benchboard [--shared-key-every K] [--files N] <users> <mbbs-dir> <door-dir>\n"
    "Writes USERS.DAT, USERS.IDX and FILDIR (N entries, default 4 a user, at most\n"
    "65535) into <mbbs-dir> and KW.USR, KW.IDX and KW.CMT into <door-dir>.\n";

constexpr int32_t kMaxUsers = 65535;
constexpr int32_t kMaxFildirEntries = 65535;
constexpr int32_t kMaxUploader = 32767;  // uploaderNumber is 16-bit signed
constexpr int32_t kFilesPerUser = 4;
constexpr std::string_view kSharedFirstName = "Ola";
constexpr std::string_view kSharedSurname = "Nordmann";

constexpr std::string_view kFirstNames[] = {
    "Anne", "Bjorn", "Cato", "Dag",   "Eva",    "Frode",  "Gunn",  "Hans",  "Ida",
    "Jon",  "Kari",  "Lars", "Mona",  "Nils",   "Odd",    "Per",   "Quist", "Rune",
    "Siri", "Tor",   "Unni", "Vidar", "Wenche", "Xander", "Yngve", "Zara",
};

struct Options {
  int32_t users = 0;
  int32_t sharedKeyEvery = 0;  // 0: no shared key
  int32_t files = -1;          // -1: 4 a user
  std::filesystem::path mbbsDirectory;
  std::filesystem::path doorDirectory;
};

bool ParseCount(std::string_view text, int32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseOptions(const std::vector<std::string_view>& args, Options& options) {
  std::vector<std::string_view> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--shared-key-every" && i + 1 < args.size()) {
      if (!ParseCount(args[++i], options.sharedKeyEvery) || options.sharedKeyEvery < 2) {
        return false;
      }
    } else if (args[i] == "--files" && i + 1 < args.size()) {
      if (!ParseCount(args[++i], options.files) || options.files > kMaxFildirEntries) return false;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) return false;
  if (!ParseCount(positional[0], options.users) || options.users < 1 || options.users > kMaxUsers) {
    return false;
  }
  options.mbbsDirectory = positional[1];
  options.doorDirectory = positional[2];
  return true;
}

bool SharesTheKey(const Options& options, int32_t number) {
  return options.sharedKeyEvery > 0 && (options.users - 1 - number) % options.sharedKeyEvery == 0;
}

// A unique name for user `number`: a first name and a made-up surname whose
// first two letters vary, so that the keys spread over the letter triples.
std::string NameOf(const Options& options, int32_t number, uint32_t draw) {
  const std::string suffix = " " + std::to_string(number);
  if (number == 0) return "Sysop";
  if (SharesTheKey(options, number)) {
    return std::string(kSharedFirstName) + " " + std::string(kSharedSurname) + suffix;
  }
  const std::string_view first = kFirstNames[draw % std::size(kFirstNames)];
  std::string surname;
  surname += static_cast<char>('A' + (draw / 26) % 26);
  surname += static_cast<char>('a' + (draw / 676) % 26);
  // Keep clear of the shared key when there is one.
  if (options.sharedKeyEvery > 0 && first[0] == kSharedFirstName[0] && surname == "No") {
    surname = "Nu";
  }
  return std::string(first) + " " + surname + "sen" + suffix;
}

BbsUser ActiveUser(const std::string& name, std::mt19937& random) {
  auto upTo = [&random](int32_t most) {
    return static_cast<int32_t>(random() % static_cast<uint32_t>(most + 1));
  };
  BbsUser user = kw::mbbs::MakeBbsUser(name);
  user.setLogins(1 + upTo(2000));
  user.setMinutesUsed(upTo(60000));
  user.setFilesUploaded(upTo(40));
  user.setBytesUploaded(upTo(4'000'000));
  user.setFilesDownloaded(upTo(250));
  user.setBytesDownloaded(upTo(40'000'000));
  user.setMessagesWritten(upTo(120));
  user.setMessagesRead(upTo(5000));
  user.setMessagesDumped(upTo(800));
  user.setAccessFlags(static_cast<uint8_t>(upTo(3) == 0 ? kw::afDownload : 0));
  return user;
}

// Comments for every fifth user, one to three each, laid out round by round
// so the chains of different users interleave in KW.CMT as they do on a
// board where comments were given over time.
std::vector<kw::CommentRecord> GiveComments(std::vector<kw::DoorUser>& doorUsers,
                                            std::mt19937& random) {
  std::vector<kw::CommentRecord> comments;
  std::vector<int32_t> last(doorUsers.size(), -1);
  std::vector<int32_t> count(doorUsers.size(), 0);
  for (size_t n = 1; n < doorUsers.size(); n += 5)
    count[n] = 1 + static_cast<int32_t>(random() % 3);
  for (int32_t round = 0; round < 3; ++round) {
    for (size_t n = 0; n < doorUsers.size(); ++n) {
      if (count[n] <= round) continue;
      const auto number = static_cast<int32_t>(comments.size());
      const int32_t points = static_cast<int32_t>(random() % 151) - 50;
      comments.push_back(kw::CommentRecord{kw::Text("Benchmark comment"), points, -1});
      if (last[n] < 0) {
        doorUsers[n].firstComment = number;
      } else {
        comments[static_cast<size_t>(last[n])].nextComment = number;
      }
      last[n] = number;
    }
  }
  return comments;
}

std::vector<FildirEntry> MakeFildir(int32_t users, int32_t entries, std::mt19937& random) {
  std::vector<FildirEntry> fildir;
  const int32_t uploaders = users < kMaxUploader ? users : kMaxUploader;
  for (int32_t n = 0; n < entries; ++n) {
    const auto uploader = static_cast<int16_t>(n % uploaders);
    const auto size = static_cast<int32_t>(1000 + random() % 2'000'000);
    if (n % 10 == 9) {
      fildir.push_back(kw::mbbs::KilledFile(uploader, size));
    } else if (n % 13 == 12) {
      fildir.push_back(kw::mbbs::PrivateFile(uploader, size));
    } else {
      fildir.push_back(kw::mbbs::CountedFile(uploader, size));
    }
  }
  return fildir;
}

void WriteDoorFiles(const std::filesystem::path& directory,
                    const std::vector<kw::DoorUser>& doorUsers,
                    const std::vector<kw::CommentRecord>& comments) {
  std::string records;
  std::string keys;
  for (const kw::DoorUser& user : doorUsers) {
    const kw::DoorUserBytes bytes = kw::EncodeDoorUser(user);
    records.append(bytes.begin(), bytes.end());
    std::array<uint8_t, 2> key{};
    kw::EncodeFixed16(key, 0, kw::ComputeNameKey(user.userName));
    keys.append(key.begin(), key.end());
  }
  std::string chain;
  for (const kw::CommentRecord& comment : comments) {
    const kw::CommentBytes bytes = kw::EncodeCommentRecord(comment);
    chain.append(bytes.begin(), bytes.end());
  }
  kw::mbbs::WriteFileBytes((directory / "KW.USR").string(), records);
  kw::mbbs::WriteFileBytes((directory / "KW.IDX").string(), keys);
  kw::mbbs::WriteFileBytes((directory / "KW.CMT").string(), chain);
}

int Run(const Options& options) {
  std::mt19937 random(static_cast<uint32_t>(options.users) * 2654435761U);
  std::vector<BbsUser> bbsUsers;
  std::vector<kw::DoorUser> doorUsers;
  bbsUsers.reserve(static_cast<size_t>(options.users));
  doorUsers.reserve(static_cast<size_t>(options.users));
  for (int32_t number = 0; number < options.users; ++number) {
    const std::string name = NameOf(options, number, static_cast<uint32_t>(random()));
    BbsUser user = ActiveUser(name, random);
    if (number == 0) user.setAccessFlags(kw::afSysop | kw::afDownload | kw::afOpen);
    bbsUsers.push_back(user);
    kw::DoorUser door = kw::NewDoorUser(name);
    // Points an earlier UPGRADE gave: the next one takes most of them back.
    if (number % 3 == 0) door.upgradePoints = static_cast<int32_t>(random() % 200);
    doorUsers.push_back(door);
  }
  const std::vector<kw::CommentRecord> comments = GiveComments(doorUsers, random);
  int32_t entries = options.files;
  if (entries < 0) {
    entries = options.users > kMaxFildirEntries / kFilesPerUser ? kMaxFildirEntries
                                                                : options.users * kFilesPerUser;
  }

  std::filesystem::create_directories(options.mbbsDirectory);
  std::filesystem::create_directories(options.doorDirectory);
  kw::mbbs::WriteUsersFile(options.mbbsDirectory.string(), bbsUsers);
  kw::mbbs::WriteFildir(options.mbbsDirectory.string(), MakeFildir(options.users, entries, random));
  WriteDoorFiles(options.doorDirectory, doorUsers, comments);
  std::cout << "caller " << options.users - 1 << " " << bbsUsers.back().userName() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Options options;
  if (!ParseOptions(args, options)) {
    std::cerr << kUsage;
    return 1;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "benchboard: " << e.what() << "\n";
    return 1;
  }
}
