// logonload: a busy board's log-ons, timed one by one, for scripts/bench.sh.
// Many nodes log callers on at once (mode L, local, a random caller of
// USERS.DAT each time) while the SysOp's UPGRADE runs at a fixed interval,
// all in the current directory (the door's), for a fixed time:
//
//   logonload [--nodes N] [--seconds S] [--upgrade-every-ms M] [--rate R]
//             <door> <USERS.DAT>
//
// Defaults: 30 nodes, 10 seconds, an UPGRADE every 500 ms (0: none). Each
// node runs one door after another; with --rate, the nodes start R log-ons
// a second in all, evenly spread (a node whose run is late starts the next
// at once), so two builds can be compared at the same load. A run is timed
// from its start to its end as its node sees it. Prints the count, the median, the 99th percentile
// and the slowest log-on, how many took 50 ms or more, the same for the
// UPGRADE runs, and every exit code that was not 0; exits 1 when any run
// failed. Keys come from /dev/null and the local screen goes to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/bbs_user.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: logonload [--nodes N] [--seconds S] [--upgrade-every-ms M] [--rate R]\n"
    "                 <door> <USERS.DAT>\n";
constexpr double kSlowMs = 50.0;

struct Options {
  int nodes = 30;
  int seconds = 10;
  int upgradeEveryMs = 500;
  int rate = 0;  // log-ons a second in all; 0: each node runs one after another
  std::string door;
  std::string usersFile;
};

int ParseCount(std::string_view text, std::string_view what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
    throw std::runtime_error("logonload: " + std::string(what) +
                             " is not a count: " + std::string(text));
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--nodes" && hasValue) {
      options.nodes = ParseCount(argv[++i], "--nodes");
    } else if (word == "--seconds" && hasValue) {
      options.seconds = ParseCount(argv[++i], "--seconds");
    } else if (word == "--rate" && hasValue) {
      options.rate = ParseCount(argv[++i], "--rate");
    } else if (word == "--upgrade-every-ms" && hasValue) {
      options.upgradeEveryMs = ParseCount(argv[++i], "--upgrade-every-ms");
    } else {
      operands.push_back(word);
    }
  }
  if (operands.size() != 2 || options.nodes < 1) throw std::runtime_error(kUsage);
  options.door = operands[0];
  options.usersFile = operands[1];
  return options;
}

// The callers a log-on may be for: every USERS.DAT record with a name.
std::vector<std::pair<int32_t, std::string>> ReadCallers(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("logonload: cannot read " + path);
  std::vector<std::pair<int32_t, std::string>> callers;
  kw::BbsUser user;
  for (int32_t number = 0;; ++number) {
    auto bytes = user.bytes();
    if (!file.read(reinterpret_cast<char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size())))
      break;
    const kw::Text name = user.userName();
    if (!name.empty()) callers.emplace_back(number, name);
  }
  if (callers.empty()) throw std::runtime_error("logonload: no callers in " + path);
  return callers;
}

struct RunResult {
  double ms = 0;
  int exitCode = 0;  // 128 + n: ended by signal n; -1: could not start
};

// Runs `arguments` with keys from /dev/null and both outputs to /dev/null,
// and waits for it.
RunResult TimedRun(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  RunResult result;
  const Clock::time_point start = Clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.exitCode = -1;
    return result;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  result.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Results of one kind of run, from every thread.
class Tally {
 public:
  void Add(const RunResult& result) {
    const std::lock_guard<std::mutex> hold(mutex_);
    ms_.push_back(result.ms);
    if (result.exitCode != 0) ++failures_[result.exitCode];
  }

  // "<label> <count> runs: median ... ms, p99 ... ms, slowest ... ms, <n> took 50 ms or more"
  void Print(std::string_view label) {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::sort(ms_.begin(), ms_.end());
    const auto at = [this](double share) {
      if (ms_.empty()) return 0.0;
      const size_t index = static_cast<size_t>(share * static_cast<double>(ms_.size() - 1) + 0.5);
      return ms_[std::min(index, ms_.size() - 1)];
    };
    const auto slow =
        static_cast<long>(ms_.end() - std::lower_bound(ms_.begin(), ms_.end(), kSlowMs));
    std::printf(
        "%.*s %zu runs: median %.2f ms, p99 %.2f ms, slowest %.2f ms, %ld took %.0f ms or more\n",
        static_cast<int>(label.size()), label.data(), ms_.size(), at(0.5), at(0.99),
        ms_.empty() ? 0.0 : ms_.back(), slow, kSlowMs);
    for (const auto& [code, count] : failures_) {
      std::printf("%.*s exit code %d: %d runs\n", static_cast<int>(label.size()), label.data(),
                  code, count);
    }
  }

  bool Failed() {
    const std::lock_guard<std::mutex> hold(mutex_);
    return !failures_.empty();
  }

 private:
  std::mutex mutex_;
  std::vector<double> ms_;
  std::map<int, int> failures_;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    const auto callers = ReadCallers(options.usersFile);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(options.seconds);
    Tally logons;
    Tally upgrades;
    std::vector<std::thread> threads;
    for (int node = 1; node <= options.nodes; ++node) {
      threads.emplace_back([&, node] {
        std::mt19937 random(static_cast<uint32_t>(node));
        std::uniform_int_distribution<size_t> pick(0, callers.size() - 1);
        // With a rate, this node's turns come every `nodes / rate` seconds,
        // the nodes' turns interleaved.
        const auto every =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                options.rate > 0 ? double(options.nodes) / options.rate : 0));
        Clock::time_point turn = start + every * (node - 1) / options.nodes;
        while (Clock::now() < end) {
          if (options.rate > 0) {
            std::this_thread::sleep_until(turn);
            turn = std::max(turn + every, Clock::now());
            if (Clock::now() >= end) break;
          }
          const auto& [number, name] = callers[pick(random)];
          logons.Add(TimedRun(
              {options.door, "L", std::to_string(number), std::to_string(node), "0", name}));
        }
      });
    }
    if (options.upgradeEveryMs > 0) {
      threads.emplace_back([&] {
        const auto every = std::chrono::milliseconds(options.upgradeEveryMs);
        for (Clock::time_point next = start + every; next < end; next += every) {
          std::this_thread::sleep_until(next);
          upgrades.Add(TimedRun({options.door, "UPGRADE"}));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d nodes for %.1f s, an UPGRADE every %d ms, %zu callers", options.nodes, seconds,
                options.upgradeEveryMs, callers.size());
    if (options.rate > 0) std::printf(", %d log-ons a second", options.rate);
    std::printf("\n");
    logons.Print("log-on");
    upgrades.Print("UPGRADE");
    const bool failed = logons.Failed() || upgrades.Failed();
    std::printf("every run exited 0: %s\n", failed ? "no" : "yes");
    return failed ? 1 : 0;
  } catch (const std::exception& error) {
    std::fputs(error.what(), stderr);
    std::fputs("\n", stderr);
    return 2;
  }
}
