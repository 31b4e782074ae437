#include "crash_trials/trials.hpp"

#include <fmt/format.h>

#include <chrono>
#include <random>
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

ChildRun invoke(const fs::path& binary, const fs::path& home, const Invocation& call) {
  auto run = run_child(argv_of(binary, call), home);
  if (run.status != 0)
    throw std::runtime_error(fmt::format("preparing: {} failed ({}): {}", call.command, run.status, run.err));
  return run;
}

TrialReport run_trials(const Scenario& scenario, const fs::path& binary, const fs::path& work,
                       std::uint64_t trials, std::uint64_t seed) {
  const fs::path prepared = work / "prepared";
  const fs::path home = work / "home";
  TrialReport report;
  // The home is prepared at the trials' own path, since the workspace keeps absolute paths.
  fs::create_directories(home);
  scenario.prepare(home, binary);
  fresh_copy(home, prepared);

  // One undisturbed run tells how long the command takes.
  const auto started = std::chrono::steady_clock::now();
  const auto whole = run_child(argv_of(binary, scenario.command(home)), home);
  const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  if (whole.status != 0) {
    report.findings.push_back(fmt::format("{}: the command fails without a kill: {}", scenario.name, whole.err));
    return report;
  }
  auto record = [&](std::string_view when, const ChildRun& run) {
    const auto inspection = inspect_workspace(home);
    std::vector<std::string> found = inspection.findings;
    if (inspection.interrupted_restore && (!scenario.restore_may_be_interrupted || !run.killed))
      found.push_back("the start refuses an interrupted restore");
    if (!inspection.interrupted_restore)
      for (auto& finding : scenario.check(home, run, inspection)) found.push_back(std::move(finding));
    for (const auto& finding : found) report.findings.push_back(fmt::format("{} ({}): {}", scenario.name, when, finding));
    if (inspection.interrupted_restore && scenario.restore_may_be_interrupted)
      recover_interrupted_restore(home, report);
  };
  record("not killed", whole);

  std::mt19937_64 random(seed);
  // Kills spread over the whole run and a little beyond, where the program shuts down.
  std::uniform_int_distribution<std::int64_t> moment(0, duration.count() * 11 / 10);
  for (std::uint64_t trial = 0; trial < trials; ++trial) {
    fresh_copy(prepared, home);
    const std::chrono::microseconds after(moment(random));
    const auto run = run_child(argv_of(binary, scenario.command(home)), home, after);
    ++report.trials;
    if (run.killed) ++report.killed;
    record(fmt::format("killed after {} ms", after.count() / 1000), run);
  }
  return report;
}

}  // namespace moraven::crash_trials
