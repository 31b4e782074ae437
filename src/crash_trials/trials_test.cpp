// A few crash trials of every covered write with the built moraven-invoke:
// killed at random moments and at the named steps of its writes, the
// workspace must start again and hold what was answered as saved.
// `./moraven.sh bench` runs many more.
#include <gtest/gtest.h>

#include <cstdlib>

#include "crash_trials/trials.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::crash_trials {
namespace {

namespace fs = std::filesystem;

class CrashTrials : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CrashTrials, a_write_killed_at_random_moments_leaves_a_whole_workspace) {
  const fs::path binary = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
  if (!fs::exists(binary)) GTEST_SKIP() << "moraven-invoke is not built";
  const Scenario& scenario = scenarios().at(GetParam());
  moraven::testing::TempDir work;
  const auto report = run_trials(scenario, binary, work.path(), 4, 19 + GetParam());
  EXPECT_EQ(report.trials, 4u);
  for (const auto& finding : report.findings) ADD_FAILURE() << finding;
}

TEST_P(CrashTrials, a_write_killed_at_its_named_steps_leaves_a_whole_workspace) {
  const fs::path binary = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
  if (!fs::exists(binary)) GTEST_SKIP() << "moraven-invoke is not built";
  const Scenario& scenario = scenarios().at(GetParam());
  moraven::testing::TempDir work;
  const auto report = run_step_kills(scenario, binary, work.path(), 6);
  // Every write passes at least one named step: a commit or a file put in place.
  EXPECT_GT(report.killed, 0u);
  for (const auto& finding : report.findings) ADD_FAILURE() << finding;
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, CrashTrials, ::testing::Range<std::size_t>(0, scenarios().size()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : scenarios().at(info.param).name)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace moraven::crash_trials
