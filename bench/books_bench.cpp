// The books of one year: the EÜR preview, the report page, the review of the
// fiscal year and the DATEV batch over a year of 2,000 and of 20,000
// receipts, each paid in full. The goal is linear growth and an answer
// within a second for 20,000 receipts; the counters give the time per
// receipt, so the two sizes compare at a glance.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "accounting/chart_defaults.hpp"
#include "bench_workspace.hpp"
#include "accounting/datev_batch.hpp"
#include "accounting/euer_preview.hpp"
#include "accounting/period_review.hpp"
#include "database/settings.hpp"
#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "receipts/rows.hpp"
#include "receipts/settlement_reads.hpp"
#include "records/json.hpp"
#include "reports/report_data.hpp"
#include "settlements/event_log.hpp"
#include "settlements/replay.hpp"
#include "storage/opening.hpp"
#include "workspace/settings.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

// A workspace whose year 2025 holds `count` receipts, each paid in full a
// week after its date, under a complete DATEV profile.
struct YearOfBooks : bench::BenchWorkspace {
  explicit YearOfBooks(int count) : BenchWorkspace("books") {
    auto guard = storage->lock_workspace_connection();
    if (!guard) std::abort();
    auto& db = guard->connection();
    auto transaction = database::Transaction::begin(db);
    if (!transaction) std::abort();
    auto profile = workspace::default_accounting_profile();
    profile.advisorNumber = "1234567";
    profile.clientNumber = "10001";
    profile.accountLength = 4;
    profile.chartOfAccounts = "SKR03";
    profile.bankAccount = "1200";
    // The categories have their standard accounts, as the profile's editor fills them in.
    for (std::string_view category : {"Software", "Marketing", "Dienstleistungen"}) {
      if (auto account = accounting::category_default_account(category, 0))
        profile.categoryAccounts[std::string(category)] = std::string(*account);
    }
    if (!database::write_setting(db, "accounting_profile", records::write_json(profile))) std::abort();
    for (int i = 0; i < count; ++i) {
      const records::Receipt receipt = bench::sample_receipt(i);
      if (!receipts::write_receipt_row(db, receipt, std::nullopt)) std::abort();
      records::Entry entry{.id = database::new_uuid_v4(),
                           .kind = records::EntryKind::payment,
                           .date = receipt.invoiceDate.substr(0, 8) + bench::two_digits(i % 27 + 2),
                           .amountCents = static_cast<std::int64_t>(receipt.grossAmount * 100 + 0.5)};
      if (!settlements::append_payment_event(
              db, records::SettlementSet{.receiptId = receipt.id, .settlement = {.entries = {entry}}}))
        std::abort();
    }
    if (!transaction->commit()) std::abort();
  }
};

// One workspace per size, made once and shared by the cases.
YearOfBooks& books_of(int count) {
  static std::map<int, std::unique_ptr<YearOfBooks>> made;
  auto& slot = made[count];
  if (!slot) slot = std::make_unique<YearOfBooks>(count);
  return *slot;
}

// The time per receipt in seconds, printed with its SI prefix ("2.1m" is 2.1 ms).
void per_receipt(benchmark::State& state) {
  state.counters["s_per_receipt"] =
      benchmark::Counter(static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The readers' shared state, made outside the timing as the report page's
// first call makes it; the cases measure the calls that follow.
bool share_settlements(YearOfBooks& books) {
  auto guard = books.storage->lock_workspace_connection();
  return guard && settlements::cached_live_settlements(*books.storage, guard->connection(), receipts::settlement_reads());
}

void BM_EuerPreview(benchmark::State& state) {
  auto& books = books_of(static_cast<int>(state.range(0)));
  if (!share_settlements(books)) return state.SkipWithError("the settlements could not be read");
  for (auto _ : state) {
    auto preview = accounting::euer_preview(*books.storage, "2025");
    if (!preview) return state.SkipWithError(preview.error().c_str());
    benchmark::DoNotOptimize(preview);
  }
  per_receipt(state);
}
BENCHMARK(BM_EuerPreview)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_ReportData(benchmark::State& state) {
  auto& books = books_of(static_cast<int>(state.range(0)));
  // The readers' shared state is made by a first report, outside the timing.
  if (!reports::report_year_data(*books.storage, "2025")) return state.SkipWithError("the first report failed");
  for (auto _ : state) {
    auto report = reports::report_year_data(*books.storage, "2025");
    if (!report) return state.SkipWithError(report.error().c_str());
    benchmark::DoNotOptimize(report);
  }
  per_receipt(state);
}
BENCHMARK(BM_ReportData)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The first report after a change of the books: readers share the settlement
// state until the books change, so the state is made again here.
void BM_ReportDataAfterWrite(benchmark::State& state) {
  auto& books = books_of(static_cast<int>(state.range(0)));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto guard = books.storage->lock_workspace_connection();
      if (!guard || !guard->connection().run("UPDATE receipts SET notes = ?1 WHERE rowid = 1", {std::to_string(++round)}))
        return state.SkipWithError("the write failed");
    }
    state.ResumeTiming();
    auto report = reports::report_year_data(*books.storage, "2025");
    if (!report) return state.SkipWithError(report.error().c_str());
    benchmark::DoNotOptimize(report);
  }
  per_receipt(state);
}
BENCHMARK(BM_ReportDataAfterWrite)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_PeriodReview(benchmark::State& state) {
  auto& books = books_of(static_cast<int>(state.range(0)));
  if (!share_settlements(books)) return state.SkipWithError("the settlements could not be read");
  for (auto _ : state) {
    auto review = accounting::accounting_export_review(*books.storage, "2025");
    if (!review) return state.SkipWithError(review.error().c_str());
    benchmark::DoNotOptimize(review);
  }
  per_receipt(state);
}
BENCHMARK(BM_PeriodReview)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The review with the DATEV checks, as the accounting package makes it on
// a read snapshot of its own, followed by the batch file.
void BM_DatevBatch(benchmark::State& state) {
  auto& books = books_of(static_cast<int>(state.range(0)));
  if (!share_settlements(books)) return state.SkipWithError("the settlements could not be read");
  for (auto _ : state) {
    auto workspace = books.storage->read_workspace();
    if (!workspace) return state.SkipWithError("the workspace is not open");
    auto connection = storage::open_database_connection(workspace->root());
    if (!connection) return state.SkipWithError(connection.error().c_str());
    auto transaction = database::Transaction::begin(*connection);
    if (!transaction) return state.SkipWithError(transaction.error().c_str());
    auto review = accounting::review_accounting_snapshot(*books.storage, *connection, workspace->root(), "2025",
                                                         accounting::DatevChecks::run);
    if (!review) return state.SkipWithError(review.error().c_str());
    auto batch = accounting::write_datev_batch(*review);
    if (!batch || !*batch) return state.SkipWithError("no DATEV batch was written");
    benchmark::DoNotOptimize(batch);
  }
  per_receipt(state);
}
BENCHMARK(BM_DatevBatch)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
