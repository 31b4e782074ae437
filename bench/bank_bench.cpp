// The bank side at size: importing a CSV statement of 2,000 and of 20,000
// lines into an account (reading, line ids, events and their projection with
// the duplicate grouping), and matching 2,000 open lines against 10,000
// receipts. The counters give the time per line, so the two sizes compare
// at a glance; the goal is linear growth.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bank/accounts.hpp"
#include "bank/matching.hpp"
#include "bank/statement_import.hpp"
#include "database/sqlite.hpp"
#include "database/uuid.hpp"
#include "statement_files/statement_file.hpp"
#include "storage/opening.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A German bank's CSV export of `count` lines over one year.
std::string csv_of(int count) {
  std::string csv =
      "Buchungstag;Valutadatum;Buchungstext;Verwendungszweck;Beguenstigter/Zahlungspflichtiger;Kontonummer/IBAN;"
      "Betrag;Waehrung\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string date = two_digits(i % 28 + 1) + "." + two_digits(i % 12 + 1) + ".2025";
    csv += fmt::format("{0};{0};LASTSCHRIFT;RE-{1} Kunde {2};Partner {2};;-{3},{4};EUR\r\n", date, i, i % 211,
                       10 + i % 900, two_digits(i % 100));
  }
  return csv;
}

struct Workspace {
  fs::path home;
  std::shared_ptr<storage::Storage> storage;
  std::string account;

  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "moraven-bank-bench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    auto opened = storage::open_storage_at_startup(
        {home / "Documents" / "Moraven", home / "Moraven", home / ".config" / "moraven"});
    if (!opened) std::abort();
    storage = std::move(*opened);
    auto guard = storage->lock_workspace_connection();
    auto saved = bank::save_bank_account(guard->connection(),
                                         bank::AccountDraft{.name = "Giro", .startDate = "2025-01-01"});
    if (!saved) std::abort();
    account = saved->id;
  }
  ~Workspace() {
    storage.reset();
    std::error_code error;
    fs::remove_all(home, error);
  }
};

void per_line(benchmark::State& state) {
  state.counters["s_per_line"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ImportCsvStatement(benchmark::State& state) {
  const std::string csv = csv_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto workspace = std::make_unique<Workspace>();
    state.ResumeTiming();
    auto statement = statement_files::parse_statement(csv);
    if (!statement) return state.SkipWithError(statement.error().c_str());
    auto guard = workspace->storage->lock_workspace_connection();
    auto transaction = database::Transaction::begin(guard->connection());
    auto imported = bank::import_statement(guard->connection(), workspace->account, *statement,
                                           bank_statements::LineSource::csvFile);
    if (!imported || imported->added != static_cast<std::uint64_t>(state.range(0)))
      return state.SkipWithError("the import did not add every line");
    if (!transaction->commit()) return state.SkipWithError("commit");
    state.PauseTiming();
    workspace.reset();
    state.ResumeTiming();
  }
  per_line(state);
}
BENCHMARK(BM_ImportCsvStatement)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MatchLines(benchmark::State& state) {
  const int lines_count = static_cast<int>(state.range(0));
  std::vector<records::Receipt> receipts;
  for (int i = 0; i < 10'000; ++i) {
    records::Receipt r;
    r.id = database::new_uuid_v4();
    r.kind = i % 2 == 0 ? "income" : "expense";
    r.vendor = "Partner " + std::to_string(i % 211);
    r.invoiceNumber = "RE-" + std::to_string(100000 + i);
    r.invoiceDate = "2025-" + two_digits(i % 12 + 1) + "-" + two_digits(i % 27 + 1);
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
