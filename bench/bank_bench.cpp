// The bank side at size: matching 200 and 2,000 open lines against 10,000
// receipts. The counters give the time per line, so the two sizes compare
// at a glance; the goal is linear growth. Importing statements is measured
// beside aqbanking-cli in statement_files_bench.

#include <benchmark/benchmark.h>

#include <string>

#include "bank/matching.hpp"
#include "bench_workspace.hpp"
#include "database/uuid.hpp"

namespace {

using namespace moraven;

void per_line(benchmark::State& state) {
  state.counters["s_per_line"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_MatchLines(benchmark::State& state) {
  const int lines_count = static_cast<int>(state.range(0));
  std::vector<records::Receipt> receipts;
  for (int i = 0; i < 10'000; ++i) {
    records::Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = i % 2 == 0 ? "income" : "expense";
    r.vendor = "Partner " + std::to_string(i % 211);
    r.invoiceNumber = "RE-" + std::to_string(100000 + i);
    r.invoiceDate = "2025-" + bench::two_digits(i % 12 + 1) + "-" + bench::two_digits(i % 27 + 1);
    r.currency = "EUR";
    r.status = "Abgelegt";
    r.grossAmount = 10 + i % 900;
    receipts.push_back(std::move(r));
  }
  std::vector<bank::MatchLine> lines;
  for (int i = 0; i < lines_count; ++i) {
    const auto& r = receipts[static_cast<std::size_t>(i * 3 % 10'000)];
    const std::int64_t cents = static_cast<std::int64_t>(r.grossAmount * 100);
    lines.push_back({r.invoiceDate, r.vendor, "Zahlung " + r.invoiceNumber, r.kind == "income" ? cents : -cents});
  }
  const settlements::SettlementState settlements;
  for (auto _ : state) {
    auto result = bank::match_bank_lines(lines, std::nullopt, receipts, settlements, {}, {});
    benchmark::DoNotOptimize(result);
  }
  per_line(state);
}
BENCHMARK(BM_MatchLines)->Arg(200)->Arg(2'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
