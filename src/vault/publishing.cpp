#include "vault/publishing.hpp"

#include <fmt/format.h>

#include <array>
#include <set>
#include <unordered_set>

#include "database/settings.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "records/json_value.hpp"
#include "storage/files.hpp"
#include "vault/apply.hpp"
#include "vault/events.hpp"
#include "vault/layout.hpp"

namespace moraven::vault {

namespace fs = std::filesystem;

namespace {

int rank(const VaultEntryClass& entry) {
  if (std::holds_alternative<IdentityEntry>(entry)) return 0;
  if (std::holds_alternative<ManifestEntry>(entry)) return 1;
  if (std::holds_alternative<CompatibilityEntry>(entry)) return 2;
  return 3;
}

std::string relative_text(const fs::path& root, const fs::path& path) {
  std::error_code error;
  auto relative = fs::relative(path, root, error);
  if (error || relative.empty() || *relative.begin() == "..") return path.generic_string();
  return relative.generic_string();
}

Result<std::string> read_original(database::Connection& connection, const fs::path& root, const OriginalEntry& entry,
                                  const std::string& path) {
  std::optional<fs::path> file;
  std::string vendor, date, number;
  std::optional<std::string> stored_path;
  {
    auto statement = TRY(connection.prepare(
        "SELECT original_path, vendor, invoice_date, invoice_number FROM receipts WHERE content_hash = ?1 "
        "ORDER BY deleted_at IS NOT NULL, id"));
    TRY(statement.bind_all({entry.hash}));
    bool first = true;
    while (TRY(statement.step())) {
      auto original = TRY(statement.optional_text(0));
      if (first) {
        vendor = TRY(statement.text(1));
        date = TRY(statement.text(2));
        number = TRY(statement.text(3));
        stored_path = original;
        first = false;
      }
      std::error_code error;
      if (!file && original && fs::is_regular_file(fs::symlink_status(*original, error))) file = fs::path(*original);
    }
  }
  fs::path synced = synced_originals_dir(root) / (entry.hash + "." + entry.extension);
  std::error_code error;
  if (!file && fs::is_regular_file(fs::symlink_status(synced, error))) file = synced;
  auto missing = [&](bool changed) -> std::unexpected<std::string> {
    if (vendor.empty() && !stored_path)
      return fail(i18n::translate(
          "core-storage.syncedOriginalOrphaned",
          {{"hash", entry.hash.substr(0, 12)}, {"folder", relative_text(root, synced_originals_dir(root))}}));
    std::string receipt =
        number.empty()
            ? i18n::translate("core-receipts.describe", {{"vendor", vendor}, {"date", date}})
            : i18n::translate("core-receipts.describeWithNumber", {{"vendor", vendor}, {"date", date}, {"number", number}});
    if (stored_path)
      return fail(i18n::translate(changed ? "core-receipts.originalChanged" : "core-receipts.originalGone",
                                  {{"receipt", receipt}, {"file", relative_text(root, *stored_path)}}));
    return fail(i18n::translate(changed ? "core-receipts.originalChangedUnnamed" : "core-receipts.originalGoneUnnamed",
                                {{"receipt", receipt}}));
  };
  if (!file) return missing(false);
  // An original the vault cannot take is refused here, before it is written,
  // rather than written and then refused by every device that lists the vault.
  std::uint64_t size = fs::file_size(*file, error);
  if (error) return fail(storage::describe_io_error(error));
  if (size > kOriginalSizeLimit)
    return fail(i18n::translate("core-storage.localEntryTooLarge", {{"path", short_vault_path(path)}}));
  auto bytes = TRY(storage::read_regular_file(*file, kOriginalSizeLimit,
                                              i18n::translate("core-storage.localEntryTooLarge",
                                                              {{"path", short_vault_path(path)}})));
  if (storage::sha256_hex(bytes) != entry.hash) return missing(true);
  return bytes;
}

}  // namespace

Result<std::vector<std::string>> list_workspace_vault_paths(database::Connection& connection, const fs::path& root) {
  std::vector<std::string> paths = {std::string(kIdentityPath), std::string(kManifestPath),
                                    formats::compatibility_policy_json().name};
  std::set<std::string> seen(paths.begin(), paths.end());
  auto add = [&](std::string path) {
    if (seen.insert(path).second) paths.push_back(std::move(path));
  };
  for (EventKind kind : kEventKinds) {
    auto statement =
        TRY(connection.prepare(fmt::format("SELECT event_id FROM {} ORDER BY event_id", kind_info(kind).table)));
    while (TRY(statement.step()))
      add(fmt::format("{}/{}.json", kind_info(kind).folder, TRY(statement.text(0))));
  }
  {
    auto statement = TRY(connection.prepare(
        "SELECT content_hash, original_file_name FROM receipts WHERE content_hash IS NOT NULL AND original_path IS "
        "NOT NULL"));
    while (TRY(statement.step())) {
      auto name = TRY(statement.optional_text(1));
      if (!name) continue;
      std::string extension = original_extension_of(*name);
      if (extension.empty()) continue;
      std::string path = "objects/" + TRY(statement.text(0)) + "." + extension;
      TRY(classify_vault_path(path));
      add(std::move(path));
    }
  }
  fs::path synced = synced_originals_dir(root);
  std::error_code error;
  if (fs::exists(fs::symlink_status(synced, error))) {
    for (fs::directory_iterator it(synced, error), end; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (is_ignored_vault_file(name)) continue;
      if (!it->is_regular_file(error) || it->is_symlink(error))
        return fail(i18n::translate("core-storage.syncedOriginalsUnexpectedType"));
      std::string path = "objects/" + name;
      TRY(classify_vault_path(path));
      add(std::move(path));
    }
    if (error) return fail(storage::describe_io_error(error));
  }
  return paths;
}

Result<std::string> read_local_vault_entry(database::Connection& connection, const fs::path& root,
                                           const std::string& path) {
  auto entry = TRY(classify_vault_path(path));
  std::string bytes;
  if (std::holds_alternative<ManifestEntry>(entry)) {
    bytes = manifest_bytes();
  } else if (std::holds_alternative<IdentityEntry>(entry)) {
    bytes = identity_bytes(TRY(ensure_vault_id(connection)));
  } else if (std::holds_alternative<CompatibilityEntry>(entry)) {
    auto policy = formats::compatibility_policy_json();
    if (policy.name != path) return fail(i18n::translate("core-storage.compatibilityFileUnknown"));
    bytes = std::move(policy.bytes);
  } else if (const auto* event = std::get_if<EventEntry>(&entry)) {
    auto stored = TRY(load_event(connection, event->kind, event->id));
    if (!stored) return fail(i18n::translate("core-storage.vaultEventMissingLocally"));
    bytes = event_text(*stored);
  } else {
    return read_original(connection, root, std::get<OriginalEntry>(entry), path);
  }
  if (bytes.size() > entry_size_limit(entry))
    return fail(i18n::translate("core-storage.localEntryTooLarge", {{"path", short_vault_path(path)}}));
  return bytes;
}

Status check_entry_unchanged(const std::string& path, std::string_view local, std::string_view found) {
  if (local == found) return {};
  return fail(divergent_event_error(i18n::translate("core-storage.divergentEntry", {{"path", short_vault_path(path)}}),
                                    local, found));
}

Status mark_events_exported(storage::Storage& storage, database::Connection& connection,
                            const std::vector<std::string>& published_paths,
                            const std::optional<std::string>& sync_location) {
  std::array<std::unordered_set<std::string>, 7> ids;
  for (const auto& path : published_paths) {
    auto entry = TRY(classify_vault_path(path));
    if (const auto* event = std::get_if<EventEntry>(&entry)) ids[static_cast<std::size_t>(event->kind)].insert(event->id);
  }
  const std::string now = utc_now_text();
  auto transaction = TRY(database::Transaction::begin(connection));
  for (EventKind kind : kEventKinds) {
    const auto& wanted = ids[static_cast<std::size_t>(kind)];
    if (wanted.empty()) continue;
    auto waiting = TRY(connection.prepare(
        fmt::format("SELECT event_id FROM {} WHERE exported_at IS NULL", kind_info(kind).table)));
    std::vector<std::string> marked;
    while (TRY(waiting.step()))
      if (auto id = TRY(waiting.text(0)); wanted.contains(id)) marked.push_back(std::move(id));
    auto update = TRY(connection.prepare(fmt::format(
        "UPDATE {} SET exported_at = ?1 WHERE event_id = ?2 AND exported_at IS NULL", kind_info(kind).table)));
    for (const auto& id : marked) {
      TRY(update.bind_all({now, id}));
      TRY(update.step());
      TRY(update.reset());
    }
  }
  TRY(database::write_setting(connection, "last_sync_at", now));
  TRY(database::write_setting(connection, "vault_bound", "1"));
  if (sync_location) {
    TRY(database::write_setting(connection, "sync_location", *sync_location));
    TRY(connection.run("DELETE FROM settings WHERE key = ?1", {std::string("sync_provider")}));
  }
  TRY(transaction.commit());
  // The marks are not changes a cached read depends on.
  storage.merged_since_snapshot.store(false);
  return {};
}

}  // namespace moraven::vault
