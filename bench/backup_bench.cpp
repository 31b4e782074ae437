// Backing up and restoring workspaces of 2,500 and 10,000 receipts with 20 kB
// of originals each (50 and 200 MB), beside `zip -r` and `unzip` of the same
// folder in the same run. Restoring into a new home compares with `unzip`;
// restoring over the open workspace, which first writes a safety backup,
// compares with `zip -r` followed by `unzip`. Most originals are PDF files of
// random bytes (stored as they are), a fifth are XML text (deflated). The
// data lives in temporary folders removed at exit.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "backup/archive.hpp"
#include "backup/restore.hpp"
#include "database/sqlite.hpp"
#include "storage/files.hpp"
#include "storage/opening.hpp"

namespace {

namespace fs = std::filesystem;
using namespace moraven;

constexpr std::size_t kBytesPerOriginal = 20'000;

struct BenchWorkspace {
  fs::path home;
  storage::StartupFolders folders;
  std::shared_ptr<storage::Storage> storage;
  fs::path archive;

  explicit BenchWorkspace(int receipts) {
    std::string pattern = (fs::temp_directory_path() / "moraven-backup-bench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    folders = {home / "Documents" / "Moraven", home / "Moraven", home / ".config" / "moraven"};
    auto opened = storage::open_storage_at_startup(folders);
    if (!opened) std::abort();
    storage = *opened;
    std::mt19937_64 random(42);
    const std::size_t per_file = kBytesPerOriginal;
    auto guard = storage->lock_workspace_connection();
    auto& connection = guard->connection();
    auto transaction = database::Transaction::begin(connection);
    for (int i = 0; i < receipts; ++i) {
      const bool pdf = i % 5 != 0;
      std::string bytes;
      bytes.reserve(per_file);
      if (pdf) {
        bytes = "%PDF-1.7\n";
        while (bytes.size() < per_file) {
          const std::uint64_t word = random();
          bytes.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
      } else {
        while (bytes.size() < per_file)
          bytes += "<line amount=\"" + std::to_string(random() % 100000) + "\"/>\n";
      }
      bytes.resize(per_file);
      const fs::path file = folders.documents / "originals" / std::to_string(2020 + i % 6) /
                            (std::to_string(i) + (pdf ? ".pdf" : ".xml"));
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      const std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + i);
      (void)connection.run(
          "INSERT INTO receipts(id, vendor, invoice_date, created_at, notes, original_path, content_hash, "
          "status)"
          " VALUES(?1, ?2, '2025-03-01', 'now', ?3, ?4, ?5, 'Abgelegt')",
          {id, std::string("Vendor ") + std::to_string(i % 97), std::string(200, 'n'), file.string(),
           storage::sha256_hex(bytes)});
    }
    (void)transaction->commit();
    archive = home / "backup.zip";
  }
  ~BenchWorkspace() {
    storage.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
};

// One workspace per size; made once, on first use.
BenchWorkspace& workspace(const benchmark::State& state) {
  static std::map<std::int64_t, std::unique_ptr<BenchWorkspace>> made;
  auto& slot = made[state.range(0)];
  if (!slot) slot = std::make_unique<BenchWorkspace>(static_cast<int>(state.range(0)));
  return *slot;
}

bool zip_folder(const BenchWorkspace& ws, const fs::path& out) {
  fs::remove(out);
  const std::string command = "cd '" + ws.folders.documents.string() + "' && zip -qr '" + out.string() +
                              "' moraven.sqlite3 originals Belege";
  return std::system(command.c_str()) == 0;
}

bool unzip_archive(const fs::path& archive, const fs::path& folder) {
  fs::remove_all(folder);
  const std::string command = "unzip -qo '" + archive.string() + "' -d '" + folder.string() + "'";
  return std::system(command.c_str()) == 0;
}

void BM_backup(benchmark::State& state) {
  auto& ws = workspace(state);
  for (auto _ : state) {
    if (!backup::export_backup_to_file(*ws.storage, ws.archive)) state.SkipWithError("backup failed");
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(ws.archive)) / 1e6;
}

// Over the open workspace: this includes the safety backup of the replaced
// workspace, so it writes one archive and unpacks another.
void BM_restore(benchmark::State& state) {
  auto& ws = workspace(state);
  if (!fs::exists(ws.archive) && !backup::export_backup_to_file(*ws.storage, ws.archive)) std::abort();
  for (auto _ : state) {
    auto restored = backup::restore_backup_archive(*ws.storage, ws.archive, backup::MissingOriginals::refused,
                                                   std::nullopt);
    if (!restored) state.SkipWithError("restore failed");
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(ws.folders.documents / "Sicherungen", ignored);
    state.ResumeTiming();
  }
}

// Into a new home, as after a failed start: no safety backup is written.
void BM_restore_new_home(benchmark::State& state) {
  auto& ws = workspace(state);
  if (!fs::exists(ws.archive) && !backup::export_backup_to_file(*ws.storage, ws.archive)) std::abort();
  const fs::path home = ws.home / "new-home";
  const storage::StartupFolders folders = {home / "Documents" / "Moraven", home / "Moraven",
                                           home / ".config" / "moraven"};
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    auto failed = storage::storage_without_workspace(folders, std::string("start failed"));
    if (!failed) std::abort();
    state.ResumeTiming();
    auto restored =
        backup::restore_backup_archive(**failed, ws.archive, backup::MissingOriginals::refused, std::nullopt);
    if (!restored) state.SkipWithError("restore failed");
  }
}

void BM_zip_r(benchmark::State& state) {
  auto& ws = workspace(state);
  for (auto _ : state)
    if (!zip_folder(ws, ws.home / "zip-r.zip")) state.SkipWithError("zip failed");
}

// The baseline of restoring into a new home.
void BM_unzip(benchmark::State& state) {
  auto& ws = workspace(state);
  const fs::path out = ws.home / "zip-r.zip";
  if (!fs::exists(out) && !zip_folder(ws, out)) std::abort();
  for (auto _ : state)
    if (!unzip_archive(out, ws.home / "unzipped")) state.SkipWithError("unzip failed");
}

// The baseline of restoring over the open workspace: the safety backup,
// then unpacking the other archive.
void BM_zip_r_then_unzip(benchmark::State& state) {
  auto& ws = workspace(state);
  const fs::path out = ws.home / "zip-r.zip";
  if (!fs::exists(out) && !zip_folder(ws, out)) std::abort();
  for (auto _ : state) {
    if (!zip_folder(ws, ws.home / "safety.zip")) state.SkipWithError("zip failed");
    if (!unzip_archive(out, ws.home / "unzipped")) state.SkipWithError("unzip failed");
  }
}

BENCHMARK(BM_zip_r)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_backup)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_unzip)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_restore_new_home)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_zip_r_then_unzip)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_restore)->Arg(2'500)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
