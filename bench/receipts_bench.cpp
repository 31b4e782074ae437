// Saving receipts one by one into one workspace, as the editor does, and
// loading every live receipt. The save benchmark reports receipts per second
// and the mean time of a save among the first and among the last thousand,
// so a save that slows down as the books grow shows at once.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_workspace.hpp"
#include "database/uuid.hpp"
#include "receipts/rows.hpp"
#include "receipts/saving.hpp"
#include "storage/opening.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

// The shared sample receipt, moved into 2026 with a supplier's name, one
// category, the status "Bereit" and a note of 120 characters.
records::Receipt receipt_number(int i) {
  auto r = bench::sample_receipt(i);
  r.vendor = "Lieferant " + std::to_string(i % 211);
  r.invoiceDate = "2026-" + bench::two_digits(i % 12 + 1) + "-1" + std::to_string(i % 9);
  r.category = "Software";
  r.status = "Bereit";
  r.notes = std::string(120, 'n');
  r.createdAt = "2026-12-01T10:00:00+00:00";
  return r;
}

void BM_SaveReceipts(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  double first_thousand = 0;
  double last_thousand = 0;
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto workspace = std::make_unique<bench::BenchWorkspace>("receipts");
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      const auto start = std::chrono::steady_clock::now();
      auto saved =
          receipts::save_receipt(*workspace->storage, {.receipt = receipt_number(i), .archive = i % 2 == 0});
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!saved) {
        state.SkipWithError(saved.error().c_str());
        return;
      }
      total += seconds;
      if (i < 1000) first_thousand += seconds;
      if (i >= count - 1000) last_thousand += seconds;
    }
    state.PauseTiming();
    workspace.reset();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["receipts_per_s"] = benchmark::Counter(count * runs / total);
  state.counters["us_per_save_first_1000"] = first_thousand / runs / 1000 * 1e6;
  state.counters["us_per_save_last_1000"] = last_thousand / runs / 1000 * 1e6;
}
BENCHMARK(BM_SaveReceipts)->Arg(10'000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ListLiveReceipts(benchmark::State& state) {
  bench::BenchWorkspace workspace("receipts");
  for (int i = 0; i < state.range(0); ++i)
    if (!receipts::save_receipt(*workspace.storage, {.receipt = receipt_number(i)})) std::abort();
  for (auto _ : state) {
    auto guard = workspace.storage->lock_workspace_connection();
    auto listed = receipts::list_live_receipts(guard->connection());
    if (!listed || listed->size() != static_cast<std::size_t>(state.range(0))) std::abort();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["receipts_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListLiveReceipts)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
