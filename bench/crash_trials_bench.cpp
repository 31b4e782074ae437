// Crash trials at length: every covered write of the program is killed at
// many random moments and at every named step it passes; the counters give
// the trials, the kills before the answer and the findings, which are
// printed one a line.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "crash_trials/trials.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven::crash_trials;

void BM_CrashTrials(benchmark::State& state) {
  const Scenario& scenario = scenarios().at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel(scenario.name);
  const fs::path binary = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
  const char* wanted = std::getenv("MORAVEN_CRASH_TRIALS");
  const std::uint64_t trials = wanted != nullptr ? std::strtoull(wanted, nullptr, 10) : 40;
  TrialReport total;
  const auto add = [&](TrialReport report) {
    total.trials += report.trials;
    total.killed += report.killed;
    for (auto& finding : report.findings) total.findings.push_back(std::move(finding));
  };
  for (auto _ : state) {
    moraven::testing::TempDir at_random;
    add(run_trials(scenario, binary, at_random.path(), trials, std::random_device{}()));
    moraven::testing::TempDir at_steps;
    add(run_step_kills(scenario, binary, at_steps.path(), SIZE_MAX));
  }
  state.counters["trials"] = static_cast<double>(total.trials);
  state.counters["killed"] = static_cast<double>(total.killed);
  state.counters["findings"] = static_cast<double>(total.findings.size());
  for (const auto& finding : total.findings) std::fprintf(stderr, "finding: %s\n", finding.c_str());
}
BENCHMARK(BM_CrashTrials)->DenseRange(0, static_cast<int>(scenarios().size()) - 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
