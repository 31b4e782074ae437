// Opening an existing workspace (migration check, structure and integrity
// check included) and one settings read and write, on a database of a few
// thousand rows.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "database/settings.hpp"
#include "database/sqlite.hpp"
#include "database/workspace_database.hpp"
#include "storage/opening.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

// A workspace with 3,000 receipts, 3,000 receipt events and 200 settings.
struct BenchWorkspace {
  fs::path home;
  storage::StartupFolders folders;

  BenchWorkspace() {
    // mkdtemp writes the folder's final name over the six X's, so it needs a writable string and
    // not a literal.
    std::string pattern = (fs::temp_directory_path() / "moraven-bench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    folders = {home / "Documents" / "Moraven", home / "Moraven", home / ".config" / "moraven"};
    auto storage = storage::open_storage_at_startup(folders);
    if (!storage) std::abort();
    // The connection is reached through the guard, so the guard stays alive until the constructor
    // ends; as a later local, the transaction is destroyed before it.
    auto guard = (*storage)->lock_workspace_connection();
    auto& connection = guard->connection();
    // One transaction spans all 6,000 inserts and 200 settings; in SQLite, a statement run outside
    // a transaction commits on its own, which would make the filling far slower.
    auto transaction = database::Transaction::begin(connection);
    for (int i = 0; i < 3000; ++i) {
      // The id ties each event to its receipt. Vendors repeat after 97 names: receipt 100 gets
      // "Vendor 3".
      const std::string id = "receipt-" + std::to_string(i);
      (void)connection.run(
          "INSERT INTO receipts(id, vendor, invoice_date, created_at, notes) VALUES(?1, ?2, '2025-03-01', 'now', ?3)",
          {id, std::string("Vendor ") + std::to_string(i % 97), std::string(200, 'n')});
      (void)connection.run(
          "INSERT INTO sync_events(event_id, receipt_id, revision, occurred_at, device_id, kind, payload_json, "
          "format_version, parent_event_ids_json) VALUES(?1, ?2, 1, 'now', 'd', 'upsert', ?3, 39, '[]')",
          {"event-" + std::to_string(i), id, std::string(400, 'p')});
    }
    // Gives bench_0 to bench_199; settings_read_and_write looks up bench_17 among them.
    for (int i = 0; i < 200; ++i) {
      (void)database::write_setting(connection, "bench_" + std::to_string(i), std::string(100, 'v'));
    }
    (void)transaction->commit();
  }
  ~BenchWorkspace() {
    std::error_code ignored;
    // The error_code overload reports a failed removal instead of throwing, which in a destructor
    // would end the process.
    fs::remove_all(home, ignored);
  }
};

BenchWorkspace& workspace() {
  // Built on the first call and shared by both benchmarks, so the filling runs once and the folder
  // is removed at process exit.
  static BenchWorkspace instance;
  return instance;
}

void open_existing_workspace(benchmark::State& state) {
  // Fetched before the loop, because timing starts with the loop and the filling must not count.
  auto& w = workspace();
  for (auto _ : state) {
    // The result is destroyed at the end of each pass, so releasing it is timed along with the
    // opening.
    auto storage = storage::open_storage_at_startup(w.folders);
    if (!storage) state.SkipWithError(storage.error().c_str());
    benchmark::DoNotOptimize(storage);
  }
}
BENCHMARK(open_existing_workspace)->Unit(benchmark::kMillisecond);

void settings_read_and_write(benchmark::State& state) {
  auto& w = workspace();
  auto storage = storage::open_storage_at_startup(w.folders);
  if (!storage) {
    state.SkipWithError(storage.error().c_str());
    return;
  }
  // Locked once before the loop, so the figure holds the read and the write but not the locking.
  auto guard = (*storage)->lock_workspace_connection();
  auto& connection = guard->connection();
  std::int64_t n = 0;
  for (auto _ : state) {
    auto value = database::read_setting(connection, "bench_17");
    benchmark::DoNotOptimize(value);
    // The counter changes the stored text with each pass, so no write repeats the value of the
    // pass before.
    if (!database::write_setting(connection, "bench_counter", std::to_string(++n))) state.SkipWithError("write failed");
  }
}
BENCHMARK(settings_read_and_write)->Unit(benchmark::kMicrosecond);

}  // namespace
