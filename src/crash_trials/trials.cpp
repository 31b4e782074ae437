#include "crash_trials/trials.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace moraven::crash_trials {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> argv_of(const fs::path& binary, const Invocation& call) {
  std::vector<std::string> argv{binary.string()};
  argv.insert(argv.end(), call.options.begin(), call.options.end());
  argv.push_back(call.command);
  if (!call.json.empty()) argv.push_back(call.json);
  return argv;
}

void fresh_copy(const fs::path& from, const fs::path& to) {
  std::error_code ignored;
  fs::remove_all(to, ignored);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// After an interrupted restore the start names the folder that keeps the
// previous files, and the safety backup. Put back by hand, the previous
// entries moved into the workspace folder over what the restore had moved in,
// the workspace must start again and pass the checks.
void recover_interrupted_restore(const fs::path& home, TrialReport& report) {
  const fs::path root = workspace_root(home);
  bool backed_up = false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "Sicherungen", error))
    backed_up = backed_up || entry.path().extension() == ".zip";
  if (!backed_up) report.findings.push_back("an interrupted restore left no safety backup in Sicherungen");
  const auto rollback = interrupted_rollback(root);
  if (!rollback) {
    report.findings.push_back("an interrupted restore left no folder of the previous files");
    return;
  }
  for (const auto& entry : fs::directory_iterator(*rollback, error)) {
    const fs::path target = root / entry.path().filename();
    fs::remove_all(target, error);
    fs::rename(entry.path(), target, error);
    if (error) {
      report.findings.push_back("a previous file cannot be put back: " + error.message());
      return;
    }
  }
  fs::remove(*rollback, error);
  const auto after = inspect_workspace(home);
  for (const auto& finding : after.findings) report.findings.push_back("after putting the previous files back: " + finding);
  if (after.interrupted_restore) report.findings.push_back("the workspace is still taken for an interrupted restore");
}

}  // namespace

namespace {

// The prepared home, the undisturbed run and the checks after each run,
// shared by the kills at random moments and at named steps.
class TrialRuns {
 public:
  TrialRuns(const Scenario& scenario, const fs::path& binary, const fs::path& work)
      : scenario_(scenario), binary_(binary), prepared_(work / "prepared"), home_(work / "home"),
        steps_(work / "steps.txt"), remote_(work / "remote") {
    // The home is prepared at the trials' own path, since the workspace keeps absolute paths.
    fs::create_directories(home_);
    if (scenario.peers) peers_ = scenario.peers(home_);
    scenario.prepare(home_, binary);
    fresh_copy(home_, prepared_);
    if (peers_) peers_->keep(remote_);
  }

  // One undisturbed run tells how long the command takes and which steps it passes.
  bool run_whole() {
    const auto started = std::chrono::steady_clock::now();
    const auto whole = run_child(argv(), home_, std::nullopt, {{"MORAVEN_STEP_TRACE", steps_.string()}});
    duration_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    if (whole.status != 0) {
      report_.findings.push_back(fmt::format("{}: the command fails without a kill: {}", scenario_.name, whole.err));
      return false;
    }
    record("not killed", whole);
    return true;
  }

  std::chrono::microseconds duration() const { return duration_; }

  // Every step the undisturbed run passed, in order, as "step#n" for its n-th time.
  std::vector<std::string> steps_passed() const {
    std::vector<std::string> passed;
    std::map<std::string, unsigned> times;
    std::istringstream lines(file_text(steps_));
    for (std::string step; std::getline(lines, step);)
      if (!step.empty()) passed.push_back(fmt::format("{}#{}", step, ++times[step]));
    return passed;
  }

  void trial(std::string_view when, std::optional<std::chrono::microseconds> kill_after, const Environment& environment) {
    fresh_copy(prepared_, home_);
    if (peers_) peers_->restore(remote_);
    const auto run = run_child(argv(), home_, kill_after, environment);
    ++report_.trials;
    if (run.killed) ++report_.killed;
    record(when, run);
  }

  TrialReport report() && { return std::move(report_); }

 private:
  std::vector<std::string> argv() const { return argv_of(binary_, scenario_.command(home_)); }

  void record(std::string_view when, const ChildRun& run) {
    const auto inspection = inspect_workspace(home_);
    std::vector<std::string> found = inspection.findings;
    if (inspection.interrupted_restore && (!scenario_.restore_may_be_interrupted || !run.killed))
      found.push_back("the start refuses an interrupted restore");
    if (!inspection.interrupted_restore)
      for (auto& finding : scenario_.check(home_, binary_, run, inspection)) found.push_back(std::move(finding));
    for (const auto& finding : found) report_.findings.push_back(fmt::format("{} ({}): {}", scenario_.name, when, finding));
    if (inspection.interrupted_restore && scenario_.restore_may_be_interrupted) recover_interrupted_restore(home_, report_);
  }

  const Scenario& scenario_;
  fs::path binary_;
  fs::path prepared_;
  fs::path home_;
  fs::path steps_;
  fs::path remote_;
  std::unique_ptr<Peers> peers_;
  std::chrono::microseconds duration_{0};
  TrialReport report_;
};

}  // namespace

TrialReport run_trials(const Scenario& scenario, const fs::path& binary, const fs::path& work,
                       std::uint64_t trials, std::uint64_t seed) {
  TrialRuns runs(scenario, binary, work);
  if (!runs.run_whole()) return std::move(runs).report();
  std::mt19937_64 random(seed);
  // Kills spread over the whole run and a little beyond, where the program shuts down.
  std::uniform_int_distribution<std::int64_t> moment(0, runs.duration().count() * 11 / 10);
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    const std::chrono::microseconds after(moment(random));
    runs.trial(fmt::format("killed after {} ms", after.count() / 1000), after, {});
  }
  return std::move(runs).report();
}

TrialReport run_step_kills(const Scenario& scenario, const fs::path& binary, const fs::path& work,
                           std::size_t limit) {
  TrialRuns runs(scenario, binary, work);
  if (!runs.run_whole()) return std::move(runs).report();
  const std::vector<std::string> passed = runs.steps_passed();
  // Every step's first and last time, then the others spread evenly, up to the limit.
  std::vector<std::string> chosen;
  const auto choose = [&](const std::string& step) {
    if (chosen.size() < limit && std::ranges::find(chosen, step) == chosen.end()) chosen.push_back(step);
  };
  std::map<std::string, std::string> last;
  for (const std::string& step : passed) {
    const std::string name = step.substr(0, step.rfind('#'));
    if (!last.contains(name)) choose(step);
    last[name] = step;
  }
  for (const auto& [name, step] : last) choose(step);
  for (std::size_t stride = passed.size(); stride > 1 && chosen.size() < limit; stride /= 2)
    for (std::size_t i = stride / 2; i < passed.size(); i += stride) choose(passed[i]);
  for (const std::string& step : chosen)
    runs.trial(fmt::format("killed at {}", step), std::nullopt, {{"MORAVEN_KILL_AT", step}});
  return std::move(runs).report();
}

ChildRun run_invocation(const fs::path& binary, const fs::path& home, const Invocation& call) {
  return run_child(argv_of(binary, call), home);
}

ChildRun invoke(const fs::path& binary, const fs::path& home, const Invocation& call) {
  auto run = run_invocation(binary, home, call);
  if (run.status != 0)
    throw std::runtime_error(fmt::format("preparing: {} failed ({}): {}", call.command, run.status, run.err));
  return run;
}

}  // namespace moraven::crash_trials
