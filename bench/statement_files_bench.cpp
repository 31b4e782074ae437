// Reading statements of 2,000 and 20,000 transactions (goal: linear growth):
// a semicolon CSV export, camt.053 as a ZIP of documents of 2,000 entries,
// and MT940 as the online fetch receives it; then importing each into a bank
// account of a fresh workspace (reading, line ids, the bank events and their
// projection with the duplicate grouping). Beside them, Debian's
// aqbanking-cli imports the same data from a file (when it is installed),
// timed as a whole process run; the camt entries reach it as one document,
// since it reads no archives.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bank/accounts.hpp"
#include "bank/statement_import.hpp"
#include "database/sqlite.hpp"
#include "statement_files/mt940.hpp"
#include "statement_files/statement_file.hpp"
#include "statement_files/test_support.hpp"
#include "storage/opening.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

// Dates run through days 1 to 28 of each month, so every month of 2025 can hold them, February
// too, and start over after 336 lines: `i` = 30 gives day 3 and month 2, "03.02.2025". The buffer
// takes exactly those ten characters and the closing zero.
std::string day_of(int i) {
  const int day = 1 + i % 28;
  const int month = 1 + (i / 28) % 12;
  char text[11];
  std::snprintf(text, sizeof text, "%02d.%02d.2025", day, month);
  return text;
}

// Cuts the day, month and year out of the fixed positions of `day_of`'s text, so "03.02.2025"
// becomes "2025-02-03". A change to the format there has to be followed here and in `mt940_of`.
std::string iso_day_of(int i) {
  const std::string d = day_of(i);
  return d.substr(6, 4) + "-" + d.substr(3, 2) + "-" + d.substr(0, 2);
}

// Amounts run from 1.00 to 2500.99 and carry no sign; each format states the direction in its own
// way. `i` = 1 gives 100 + 7919 = 8019 cents, "80.19", and `i` = 0 gives "1.00", where the padding
// zero is needed. 7919 shares no factor with 250000, so no amount repeats within 250,000 lines.
// The product stays within a 32-bit int up to `i` = 271,181, well above the 20,000 used here.
std::string cents_text(int i, char mark) {
  const int cents = 100 + (i * 7919) % 250000;
  return std::to_string(cents / 100) + mark + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
}

// Columns as a savings bank writes them; amounts with a decimal point so
// that aqbanking's profile below reads them too.
std::string csv_of(int count) {
  std::string out =
      "Buchungstag;Valutadatum;Beguenstigter/Zahlungspflichtiger;Verwendungszweck;Betrag;Waehrung\n";
  for (int i = 0; i < count; ++i) {
    out += day_of(i) + ";" + day_of(i) + ";Partner " + std::to_string(i % 500) + " GmbH;Rechnung RE-" +
           std::to_string(i) + " vom " + day_of(i) + ";" + (i % 3 ? "-" : "") + cents_text(i, '.') + ";EUR\n";
  }
  return out;
}

// `i` is the number of the entry in the whole statement, not in its document, so entries split
// over several documents keep the dates, amounts and partners that the CSV and MT940 texts give
// the same numbers. The amount has no sign; DBIT or CRDT tells the direction by the same rule of
// three.
std::string camt_entries(int first, int count) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    out += statement_files::test::camt_entry(iso_day_of(i), cents_text(i, '.'), i % 3 ? "DBIT" : "CRDT",
                                             "Partner " + std::to_string(i % 500) + " GmbH",
                                             "Rechnung RE-" + std::to_string(i));
  }
  return out;
}

// camt.053 documents of at most 2,000 entries each, as a bank splits a
// longer period.
std::vector<std::pair<std::string, std::string>> camt_documents(int count) {
  std::vector<std::pair<std::string, std::string>> files;
  // 20,000 entries make ten documents, the last starting at entry 18,000. The `min` below shortens
  // the last document when `count` is no multiple of 2,000, and `first` in the file name keeps the
  // names in the archive distinct.
  for (int first = 0; first < count; first += 2000) {
    std::string xml = statement_files::test::camt_document(statement_files::test::camt_statement(
        "DE89370400440532013000", camt_entries(first, std::min(2000, count - first))));
    files.push_back({"auszug-" + std::to_string(first) + ".xml", std::move(xml)});
  }
  return files;
}

std::string mt940_of(int count) {
  std::string out =
      ":20:STARTUMSE\r\n:25:37040044/0532013000\r\n:28C:00001/001\r\n:60F:C250101EUR1000,00\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string d = day_of(i);
    const std::string yymmdd = d.substr(8, 2) + d.substr(3, 2) + d.substr(0, 2);
    out += ":61:" + yymmdd + yymmdd.substr(2) + (i % 3 ? "D" : "C") + "R" + cents_text(i, ',') +
           "NTRFNONREF//REF" + std::to_string(i) + "\r\n:86:166?00UEBERWEISUNG?20SVWZ+Rechnung RE-" +
           std::to_string(i) + "?31DE02120300000000202051?32Partner " + std::to_string(i % 500) + " GmbH\r\n";
  }
  out += ":62F:C251231EUR1000,00\r\n-\r\n";
  return out;
}

// The text is made once before the loop, so only reading is timed. The line count is checked in
// every round, because a reader that stopped early or dropped lines would otherwise look fast.
void parse_csv(benchmark::State& state) {
  const std::string text = csv_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto statement = statement_files::parse_statement(text);
    if (!statement || statement->lines.size() != static_cast<std::size_t>(state.range(0))) std::abort();
  }
  state.SetComplexityN(state.range(0));
}

void parse_camt_archive(benchmark::State& state) {
  const std::string archive = statement_files::test::zip_of(camt_documents(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto statement = statement_files::parse_statement(archive);
    // The count covers the whole archive, so the lines of all its documents must arrive in one
    // statement: at 20,000 that is ten documents of 2,000.
    if (!statement || statement->lines.size() != static_cast<std::size_t>(state.range(0))) std::abort();
  }
  state.SetComplexityN(state.range(0));
}

void parse_mt940(benchmark::State& state) {
  const std::string text = mt940_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Calls the MT940 reader directly, whereas the CSV and the archive go through
    // `parse_statement`.
    auto statement = statement_files::parse_mt940(text);
    if (!statement || statement->lines.size() != static_cast<std::size_t>(state.range(0))) std::abort();
  }
  state.SetComplexityN(state.range(0));
}

// `Complexity` fits the times of both sizes to a straight line over the N that each function sets
// with `SetComplexityN`; without that call there would be nothing to fit against. The reported RMS
// shows how far the times stray from linear growth.
BENCHMARK(parse_csv)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(parse_camt_archive)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(parse_mt940)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A fresh workspace with one bank account, for one import.
struct AccountWorkspace {
  // Declared before `storage` so that it is destroyed after it: the workspace gives up its hold on
  // the storage before the directory beneath it is removed.
  testing::TempDir home;
  std::shared_ptr<storage::Storage> storage;
  std::string account;

  AccountWorkspace() {
    // All three directories lie under the temporary home, so the benchmark leaves the workspace
    // and settings of the user who runs it alone.
    auto opened = storage::open_storage_at_startup(
        {home / "Documents" / "Moraven", home / "Moraven", home / ".config" / "moraven"});
    if (!opened) std::abort();
    storage = std::move(*opened);
    auto guard = storage->lock_workspace_connection();
    // The start date is the earliest day that `day_of` yields, so no generated line is dated
    // before the account begins.
    auto saved = bank::save_bank_account(guard->connection(),
                                         bank::AccountDraft{.name = "Giro", .startDate = "2025-01-01"});
    if (!saved) std::abort();
    account = saved->id;
  }
};

// Reading the statement and importing every line of it in one transaction.
void import_lines(benchmark::State& state, const std::function<Result<statement_files::ParsedStatement>()>& read,
                  bank_statements::LineSource source) {
  // Opening and removing the workspace happen while the clock is paused; `read` is called with it
  // running, so the figure covers reading and importing together. Each round needs its own
  // workspace, since the check on `added` expects every line to be new to the account.
  for (auto _ : state) {
    state.PauseTiming();
    auto workspace = std::make_unique<AccountWorkspace>();
    state.ResumeTiming();
    auto statement = read();
    if (!statement) return state.SkipWithError(statement.error().c_str());
    {
      auto guard = workspace->storage->lock_workspace_connection();
      auto transaction = database::Transaction::begin(guard->connection());
      if (!transaction) return state.SkipWithError(transaction.error().c_str());
      auto imported = bank::import_statement(guard->connection(), workspace->account, *statement, source);
      if (!imported) return state.SkipWithError(imported.error().c_str());
      // Checked before the commit, so an import that left out lines is reported as an error and
      // not as a time.
      if (imported->added != static_cast<std::uint64_t>(state.range(0)))
        return state.SkipWithError("the import did not add every line");
      if (!transaction->commit()) return state.SkipWithError("commit");
    }
    state.PauseTiming();
    workspace.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}

void import_csv(benchmark::State& state) {
  const std::string text = csv_of(static_cast<int>(state.range(0)));
  // The lambda refers to `text` without copying it; that holds because `import_lines` makes all
  // its calls before it returns.
  import_lines(state, [&] { return statement_files::parse_statement(text); }, bank_statements::LineSource::csvFile);
}

void import_camt_archive(benchmark::State& state) {
  const std::string archive = statement_files::test::zip_of(camt_documents(static_cast<int>(state.range(0))));
  import_lines(state, [&] { return statement_files::parse_statement(archive); },
               bank_statements::LineSource::camtFile);
}

void import_mt940(benchmark::State& state) {
  const std::string text = mt940_of(static_cast<int>(state.range(0)));
  import_lines(state, [&] { return statement_files::parse_mt940(text); }, bank_statements::LineSource::fintsMt940);
}

// One fixed iteration keeps the library from repeating the import, and the untimed opening of a
// workspace with it, until its minimum time is reached.
BENCHMARK(import_csv)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(import_camt_archive)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(import_mt940)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

// aqbanking-cli: one import of a file into a context file, per iteration.

constexpr std::string_view kCsvProfile = R"(char name="bench"
char shortDescr="bench"
int import="1"
char type="csv"
char groupNames="transaction", "transfer", "debitnote", "line"
char dateFormat="DD.MM.YYYY"
int utc="0"
int usePosNegField="0"
int defaultIsPositive="1"
char valueFormat="float"
params {
  int ignoreLines="1"
  quote="0"
  title="0"
  delimiter=";"
  columns {
    1="localIban"
    2="date"
    3="valutadate"
    4="remoteName[0]"
    5="purpose[0]"
    6="value/value"
    7="value/currency"
  }
}
)";

// The shell's `command -v` ends with status 0 only when it finds the program, so nothing of
// aqbanking itself is started here.
bool have_aqbanking() { return std::system("command -v aqbanking-cli >/dev/null 2>&1") == 0; }

void run_aqbanking(benchmark::State& state, const std::string& input_name, const std::string& input,
                   const std::string& importer_arguments) {
  if (!have_aqbanking()) {
    state.SkipWithError("aqbanking-cli is not installed (Debian package aqbanking-tools)");
    return;
  }
  testing::TempDir dir;
  const fs::path file = dir / input_name;
  // Both streams are temporaries, closed and flushed at the end of their statements, so the files
  // are complete before the command starts. Binary mode keeps the CR LF line ends of MT940 as they
  // are.
  std::ofstream(file, std::ios::binary) << input;
  std::ofstream(dir / "profile.conf") << kCsvProfile;
  // The `cd` makes the relative names `cfg`, `profile.conf` and `out.ctx` land in the temporary
  // directory, so the tool works on a configuration of its own and not on the user's.
  const std::string command = "cd '" + dir.path().string() + "' && aqbanking-cli --cfgdir=cfg -n import " +
                              importer_arguments + " -f '" + file.string() + "' -c out.ctx >/dev/null 2>&1";
  for (auto _ : state) {
    // Removes the context file of the round before, so that each import starts from none; in the
    // first round there is nothing to remove, which is no error. It stands before the clock is
    // read and is not timed.
    fs::remove(dir / "out.ctx");
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("aqbanking-cli failed on the data");
      return;
    }
    // The time includes starting the shell and the process, not just the import, which weighs more
    // at 2,000 transactions than at 20,000.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // How many transactions it read, so that a figure of a run that read
  // nothing stands out.
  const std::string list =
      "cd '" + dir.path().string() +
      "' && aqbanking-cli --cfgdir=cfg listtrans -c out.ctx 2>/dev/null | wc -l > count.txt";
  // Lists the context left by the last round, outside the timing. The status is that of `wc`, the
  // last command in the pipe, so a listing that prints nothing appears as a count of 0 and does
  // not drop the counter.
  if (std::system(list.c_str()) == 0) {
    long lines = 0;
    std::ifstream(dir / "count.txt") >> lines;
    state.counters["lines"] = static_cast<double>(lines);
  }
  state.SetComplexityN(state.range(0));
}

void aqbanking_csv(benchmark::State& state) {
  // The profile is named without a directory because the command runs in the one where
  // `run_aqbanking` writes it.
  run_aqbanking(state, "umsaetze.csv", csv_of(static_cast<int>(state.range(0))),
                "--importer=csv --profile-file=profile.conf");
}

// aqbanking-cli reads no archives: it gets the same entries as one document.
void aqbanking_camt(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Starting at entry 0 with the full count gives the same entries as `camt_documents`, under one
  // statement of the same account.
  const std::string xml = statement_files::test::camt_document(
      statement_files::test::camt_statement("DE89370400440532013000", camt_entries(0, count)));
  run_aqbanking(state, "auszug.xml", xml, "--importer=xml --profile=camt_053_001_04");
}

void aqbanking_mt940(benchmark::State& state) {
  run_aqbanking(state, "auszug.sta", mt940_of(static_cast<int>(state.range(0))),
                "--importer=swift --profile=SWIFT-MT940");
}

// `UseManualTime` makes the library report what `SetIterationTime` was given; the three iterations
// are three separate runs of the process.
BENCHMARK(aqbanking_csv)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(aqbanking_camt)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(aqbanking_mt940)
    ->Arg(2000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

}  // namespace
