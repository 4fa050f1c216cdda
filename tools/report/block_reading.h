// How the board report reads the door's files while nodes use them: a file
// is read in blocks, each block under an open of its own with the door's
// share mode and retries (DoorFiles::OpenWithRetry for reading: shared, a
// refusal while another node writes retried), and closed again before the
// next block. So a long read never holds a file for long, and a node that
// writes waits for one block at most. Every read takes whole records (a
// writer's record is never seen half written); records appended between
// blocks are read too, as the record count is taken afresh at every block,
// until a block comes short.
// The figures therefore show each record as it was at the moment its block
// was read.
//
// Failures end the run through ErrorExit with the door's code for the file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "door/core/door_error.h"
#include "door/core/retry_pause.h"
#include "door/store/door_file.h"

namespace kw::report {

// Gets `count` whole records of the file, record `first` first, where they
// lie (platform/file_view.h): a pass reads the fields it needs and nothing
// is copied.
using BlockVisitor =
    std::function<void(int32_t first, int32_t count, std::span<const uint8_t> records)>;

struct BlockErrors {
  DoorError open;  // the file cannot be opened
  DoorError read;  // its size or a block cannot be read
};

// Reads `file` from record 0 to its end, `holdRecords` (above 0) a hold,
// each hold viewed and visited at once, and returns the number of records
// read.
int32_t ReadInBlocks(DoorFiles& files, DoorFile file, int32_t holdRecords, BlockErrors errors,
                     const BlockVisitor& visit);

// Reads the text file `path` (KW.LOG) line by line, `blockBytes` bytes a
// block, each block under a shared, read-only open of its own, a refusal
// tried again `attempts` times with `pauseHundredths` between (the log's
// writers hold it for one write only). Lines end in LF; a CR before it is
// dropped; a last line without an LF is given too. False, with no line
// given, when the file is missing; false when an open that was refused
// every time, or a read, fails later (the lines read so far were given).
using LineVisitor = std::function<void(std::string_view line)>;
bool ReadLinesInBlocks(platform::Dos& dos, RetryPause& pause, std::string_view path,
                       size_t blockBytes, int attempts, int pauseHundredths,
                       const LineVisitor& visit);

}  // namespace kw::report
