// The vault both ways: one device publishes a workspace of N receipt events
// and N/10 originals into an empty directory vault; a second device joins
// that vault and applies everything. Run with N = 1,000 and N = 10,000; the
// counter "events/s" is the figure, and the ratio of the two times shows
// how the work grows with the size of the vault. Beside it, in the same
// iteration, the floor of publishing: copying the same files into an empty
// folder, each written through a temporary file that is flushed before it is
// renamed, as the vault writes its files; "publish/copy" is their ratio.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "records/json.hpp"
#include "records/json_value.hpp"
#include "records/receipt.hpp"
#include "storage/files.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/events.hpp"
#include "vault/folder_vault.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

records::Value receipt_event(const std::string& event_id, const std::string& receipt_id, std::int64_t revision,
                             const std::string& parent, const std::string& device,
                             const std::optional<std::string>& hash) {
  records::Receipt receipt;
  receipt.id = receipt_id;
  receipt.kind = "expense";
  receipt.vendor = fmt::format("Lieferant {}", receipt_id.substr(0, 6));
  receipt.invoiceDate = "2026-03-04";
  receipt.grossAmount = 119.0 + static_cast<double>(revision);
  receipt.netAmount = receipt.grossAmount;
  receipt.currency = "EUR";
  receipt.category = "Sonstiges";
  receipt.status = "Zu prüfen";
  receipt.createdAt = "2026-03-04T10:00:00+00:00";
  if (hash) receipt.originalFileName = "beleg.pdf";
  records::Object payload{{"receipt", records::to_value(receipt)},
                          {"contentHash", hash ? records::Value(*hash) : records::Value()}};
  records::Array parents;
  if (!parent.empty()) parents.emplace_back(parent);
  return records::Value(records::Object{{"formatVersion", std::uint64_t{39}},
                                        {"eventId", event_id},
                                        {"receiptId", receipt_id},
                                        {"revision", revision},
                                        {"parentEventIds", records::Value(std::move(parents))},
                                        {"occurredAt", "2026-03-04T10:00:00+00:00"},
                                        {"deviceId", device},
                                        {"kind", "upsert"},
                                        {"payload", records::Value(std::move(payload))}});
}

// N events: N/2 receipts with two versions each; every fifth receipt (N/10)
// has an original of 4 KiB.
void fill_workspace(testing::TempWorkspace& workspace, std::int64_t events) {
  auto guard = workspace.storage().lock_connection_for_swap();
  auto& connection = guard.connection();
  std::string device = database::local_device_id(connection).value();
  auto transaction = database::Transaction::begin(connection).value();
  fs::create_directories(workspace.root() / "originals");
  for (std::int64_t i = 0; i < events / 2; ++i) {
    std::string receipt_id = database::new_uuid_v4();
    std::optional<std::string> hash;
    if (i % 5 == 0) {
      std::string bytes = fmt::format("%PDF-1.7 {}\n", receipt_id) + std::string(4096, 'x');
      hash = storage::sha256_hex(bytes);
      fs::path file = workspace.root() / "originals" / (receipt_id + ".pdf");
      (void)storage::write_file_atomically(file, bytes);
      (void)connection.run(
          "INSERT INTO receipts(id, vendor, invoice_date, created_at, original_file_name, original_path, "
          "content_hash) VALUES(?1, '', '', '', 'beleg.pdf', ?2, ?3)",
          {receipt_id, file.string(), *hash});
    }
    std::string first = database::new_uuid_v4();
    std::string second = database::new_uuid_v4();
    (void)vault::store_event(connection,
                             {vault::EventKind::receipt, first, receipt_event(first, receipt_id, 1, "", device, hash)},
                             std::nullopt);
    (void)vault::store_event(
        connection, {vault::EventKind::receipt, second, receipt_event(second, receipt_id, 2, first, device, hash)},
        std::nullopt);
  }
  (void)transaction.commit();
}

// The floor of publishing: the files just published, copied into a sibling
// folder of the vault, each through a flushed temporary file and a rename.
// Beside the vault and right after it, the copy meets the same disk.
double copy_with_flush(const fs::path& vault, const fs::path& copy) {
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(vault))
    if (entry.is_regular_file())
      files.emplace_back(fs::relative(entry.path(), vault),
                         storage::read_regular_file(entry.path(), 64 * 1024 * 1024, "").value_or(""));
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [relative, bytes] : files) {
    const fs::path target = copy / relative;
    (void)storage::create_folder(target.parent_path());
    (void)storage::write_file_atomically(target, bytes);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void publish_and_apply(benchmark::State& state) {
  const std::int64_t events = state.range(0);
  double publish_seconds = 0;
  double copy_seconds = 0;
  double apply_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TempWorkspace a;
    testing::TempWorkspace b;
    testing::TempDir shared;
    fill_workspace(a, events);
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    auto published = vault::run_folder_vault_sync(a.storage(), nullptr, {shared.path().string(), true, true}, {});
    auto middle = std::chrono::steady_clock::now();
    if (published) copy_seconds += copy_with_flush(shared.path() / "Moraven-Vault", shared.path() / "Kopie");
    auto applying = std::chrono::steady_clock::now();
    auto applied = vault::run_folder_vault_sync(b.storage(), nullptr, {shared.path().string(), false, true}, {});
    auto end = std::chrono::steady_clock::now();
    if (!published || !applied) {
      state.SkipWithError((!published ? published.error() : applied.error()).c_str());
      break;
    }
    if (applied->importedEvents != static_cast<std::uint64_t>(events)) {
      state.SkipWithError("the joining device did not take every event over");
      break;
    }
    publish_seconds += std::chrono::duration<double>(middle - start).count();
    apply_seconds += std::chrono::duration<double>(end - applying).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["publish events/s"] = benchmark::Counter(static_cast<double>(events) * runs / publish_seconds);
  state.counters["apply events/s"] = benchmark::Counter(static_cast<double>(events) * runs / apply_seconds);
  state.counters["copy events/s"] = benchmark::Counter(static_cast<double>(events) * runs / copy_seconds);
  state.counters["publish s"] = publish_seconds / runs;
  state.counters["copy s"] = copy_seconds / runs;
  state.counters["apply s"] = apply_seconds / runs;
  state.counters["publish/copy"] = publish_seconds / copy_seconds;
}

BENCHMARK(publish_and_apply)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
