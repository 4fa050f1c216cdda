#include "tools/report/board_survey.h"

#include <optional>
#include <span>

#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/engine/activity_log.h"
#include "door/store/bbs_users.h"
#include "door/store/comment_chains.h"
#include "door/store/comments.h"
#include "door/store/name_index.h"
#include "tools/report/block_reading.h"
#include "tools/report/caller_standing.h"
#include "tools/report/door_user_lookup.h"

namespace kw::report {

namespace {

// 2 MB of USERS.DAT a hold: a node that writes waits for one such read at
// most (a fraction of a millisecond from the page cache), and a board of
// 65535 callers is read in 32 opens.
constexpr int32_t kBbsBlockRecords = 2048;
constexpr int32_t kBbsIndexBlockKeys = 64 * 1024;
constexpr size_t kLogBlockBytes = 256 * 1024;

// Reads USERS.DAT and adds every caller to the report's figures; returns
// the number of records.
int32_t MeasureCallers(DoorFiles& files, DoorUserLookup& doorUsers, const CommentChains& comments,
                       std::string_view today, BoardReport& report) {
  const DoorConfig& config = report.config;
  DoorUser door = NewDoorUser("");
  SearchNameBuffer folded{};
  return ReadInBlocks(
      files, dfBbsUsers, kBbsBlockRecords, {DoorError::exBbsUsersOpen, DoorError::exBbsUsersOpen},
      [&](int32_t first, int32_t /*count*/, std::span<const uint8_t> records) {
        const std::span<const BbsUser> users = BbsUsersIn(records);
        constexpr size_t kAhead = BbsUser::kPrefetchedAhead;
        for (size_t r = 0; r < users.size(); ++r) {
          // The lines the engine reads: from the name to the flags.
          if (r + kAhead < users.size()) {
            users[r + kAhead].Prefetch(BbsUser::kUserName, BbsUser::kAccessFlags);
          }
          const BbsUser& bbsUser = users[r];
          const std::span<const uint8_t> record = bbsUser.bytes();
          // An empty name is no caller: nobody can log on as one.
          if (record[BbsUser::kUserName] == 0) continue;
          // The name as the caller's door run looks it up: cut to 30, folded.
          doorUsers.FindFolded(FoldSearchName(bbsUser.storedUserName(), folded), door);
          const std::optional<int32_t> bonus = comments.Sum(door.firstComment);
          if (!bonus) ErrorExit(DoorError::exComments);
          const int32_t number = first + static_cast<int32_t>(r);
          report.figures.Add(number, bbsUser,
                             StandingOf(number, bbsUser, door, *bonus, config, today));
        }
      });
}

}  // namespace

BoardReport SurveyBoard(DoorContext& context) {
  BoardReport report;
  report.date = context.dos.Now();
  const Text today = FormatYymmdd(report.date.year, report.date.month, report.date.day);
  LoadConfig(context.files, report.config);
  const DoorConfig& config = report.config;
  context.files.BindMbbsDirectory(config.mbbsDirectory);

  DoorUserLookup doorUsers;
  doorUsers.Read(context.files);
  report.doorRecords = doorUsers.recordCount();
  CommentChains comments;
  if (!comments.Load(context.files)) ErrorExit(DoorError::exComments);

  // USERS.IDX is part of the user base the door reads; one that cannot be
  // read is a broken user base, as for FindBbsUser.
  ReadInBlocks(context.files, dfBbsIndex, kBbsIndexBlockKeys,
               {DoorError::exBbsUsersOpen, DoorError::exBbsUsersOpen},
               [](int32_t, int32_t, std::span<const uint8_t>) {});
  report.bbsRecords = MeasureCallers(context.files, doorUsers, comments, today, report);

  LogDays log(report.date);
  if (ReadLinesInBlocks(context.dos, context.terminal, kActivityLogName, kLogBlockBytes,
                        kLogOpenAttempts, kLogRetryPauseHundredths,
                        [&](std::string_view line) { log.Add(line); })) {
    report.log = log;
  }
  return report;
}

}  // namespace kw::report
