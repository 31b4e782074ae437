#pragma once
// A program run as a child process in a home of its own, optionally killed
// with SIGKILL after a given time, as a crash or a power cut would stop it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moraven::crash_trials {

struct ChildRun {
  bool killed = false;  // SIGKILL ended it before it finished
  int status = -1;      // the exit status when it finished
  std::string out;      // standard output
  std::string err;      // standard error
};

// The whole content of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& file);

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `argv` with HOME set to `home` (and the XDG folders unset, the given
// variables set) in that folder; kills it `kill_after` after the start
// unless it ended before.
ChildRun run_child(const std::vector<std::string>& argv, const std::filesystem::path& home,
                   std::optional<std::chrono::microseconds> kill_after = std::nullopt,
                   const Environment& environment = {});

}  // namespace moraven::crash_trials
