#pragma once
// Crash trials: a command of the program runs in a child process
// (moraven-invoke) and is killed with SIGKILL at a random moment or at a
// named step of its writes; the workspace is then started again and checked. Every trial starts from the
// same prepared home, copied afresh.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crash_trials/child_process.hpp"
#include "crash_trials/workspace_invariants.hpp"

namespace moraven::crash_trials {

// Runs moraven-invoke in a home: the options (--grant, --save-as, --raw),
// the command and its JSON arguments.
struct Invocation {
  std::vector<std::string> options;
  std::string command;
  std::string json;
};

// Servers the devices of a scenario talk to, whose state lives outside the
// home: made once for the trials before the preparation, so that every run
// reaches them the same way; every trial starts from the remote state the
// preparation left.
class Peers {
 public:
  virtual ~Peers() = default;
  // After the preparation: keeps the remote state in `kept` (a folder not yet there).
  virtual void keep(const std::filesystem::path& kept) = 0;
  // Before a run: the remote state as kept.
  virtual void restore(const std::filesystem::path& kept) = 0;
};

struct Scenario {
  std::string name;
  // Prepares the home every trial starts from (its first call is `bootstrap`).
  std::function<void(const std::filesystem::path& home, const std::filesystem::path& binary)> prepare;
  // The command killed in the trials; built for the trial's home.
  std::function<Invocation(const std::filesystem::path& home)> command;
  // Findings of the scenario's own, after the generic checks; `run` tells
  // whether the command answered before the kill. It may call the program
  // (`binary`) again, as the next start would.
  std::function<std::vector<std::string>(const std::filesystem::path& home, const std::filesystem::path& binary,
                                         const ChildRun& run, const Inspection& inspection)>
      check;
  // A kill may leave a restore's swap undone: the start then refuses until
  // the user puts the previous files it names back, which the trial then does.
  bool restore_may_be_interrupted = false;
  // The scenario's servers, made for the home of its trials; none for most.
  std::function<std::unique_ptr<Peers>(const std::filesystem::path& home)> peers;
};

struct TrialReport {
  std::uint64_t trials = 0;
  std::uint64_t killed = 0;  // trials whose kill came before the answer
  std::vector<std::string> findings;
};

// Every scenario the trials cover.
const std::vector<Scenario>& scenarios();

// Runs `trials` kills of the scenario below `work` (an empty folder) with
// the given moraven-invoke; the kill moments are drawn from `seed`.
TrialReport run_trials(const Scenario& scenario, const std::filesystem::path& binary,
                       const std::filesystem::path& work, std::uint64_t trials, std::uint64_t seed);

// Kills the scenario's command at the named steps it passes (the first and
// the last time of each step, then others spread over the run), at most
// `limit` trials. Needs a moraven-invoke built with the kill points.
TrialReport run_step_kills(const Scenario& scenario, const std::filesystem::path& binary,
                           const std::filesystem::path& work, std::size_t limit);

// Runs one invocation to its end, whatever it answers.
ChildRun run_invocation(const std::filesystem::path& binary, const std::filesystem::path& home, const Invocation& call);

// Runs one invocation to its end; fails the preparation (throws) when it does not answer.
ChildRun invoke(const std::filesystem::path& binary, const std::filesystem::path& home, const Invocation& call);

}  // namespace moraven::crash_trials
