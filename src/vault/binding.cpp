/*
 * Takes entries read from a vault into the workspace database and, for a binding, records the
 * vault's channel in the settings. `bind_vault` runs `refresh_vault_binding` first and writes its
 * settings only when no entry was set aside. The refresh tries the verified entries as one batch
 * and falls back to trying them singly. Refusals caused by a newer format are gathered at the end,
 * where they get one translated message and may raise the storage's update flag.
 */
#include "vault/binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <set>

#include "database/settings.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "vault/events.hpp"
#include "workspace/bodies.hpp"

namespace moraven::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProviderKey = "sync_provider";
constexpr std::string_view kLocationKey = "sync_location";

// An update-required error is passed on as it is, so that `refresh_vault_binding` can still
// recognise it; other errors are wrapped in a message naming the file.
EntryProblem merge_problem(const std::string& path, std::string error) {
  if (formats::parse_update_required(error)) return {path, std::move(error), true};
  return {path,
          i18n::translate("core-storage.vaultFileAffected", {{"error", error}, {"file", short_vault_path(path)}}),
          false};
}

// Merges a verified batch; the caller holds the write guard. When the batch
// as a whole is refused (one event diverges, one is refused by its store),
// each entry is tried on its own without keeping anything, and the refused
// ones are set aside as long as nothing else depends on them (see
// `first_depended_on`); the others then arrive together. An identity that
// does not fit stops everything: nothing of that vault belongs here.
Result<MergeCount> merge_isolating(storage::Storage& storage, const fs::path& root, const VerifiedVault& vault,
                                   std::vector<EntryProblem>& problems) {
  auto whole = apply_vault_to_database(storage, root, vault);
  if (whole) return whole;
  {
    // Holds the vault id and no entries, so the identity is tested by itself. Each single-entry
    // batch below carries the same id and would otherwise run into the same refusal.
    VerifiedVault identity_only;
    identity_only.vault_id = vault.vault_id;
    TRY(apply_vault_to_database(storage, root, identity_only, MergeMode::check_only));
  }
  VerifiedVault rest;
  rest.vault_id = vault.vault_id;
  std::vector<EntryProblem> refused;
  // `fill` runs once for the trial batch and again for `rest` when the trial passes, so it must
  // copy its entry and not move it.
  auto one = [&](auto fill, const std::string& path, std::optional<std::string> receipt_id) {
    VerifiedVault part;
    part.vault_id = vault.vault_id;
    fill(part);
    if (auto tried = apply_vault_to_database(storage, root, part, MergeMode::check_only); !tried) {
      auto problem = merge_problem(path, tried.error());
      problem.receipt_id = std::move(receipt_id);
      refused.push_back(std::move(problem));
    } else {
      fill(rest);
    }
  };
  for (EventKind kind : kEventKinds)
    for (const auto& [id, value] : vault.of(kind)) {
      std::optional<std::string> receipt_id;
      if (const records::Value* r = value.find("receiptId"); kind == EventKind::receipt && r && r->is_string())
        receipt_id = r->as_string();
      one([&](VerifiedVault& part) { part.of(kind)[id] = value; }, fmt::format("{}/{}.json", kind_info(kind).folder, id),
          std::move(receipt_id));
    }
  for (const auto& [path, bytes] : vault.originals)
    one([&](VerifiedVault& part) { part.originals[path] = bytes; }, path, std::nullopt);
  // Each entry alone would go through: the batch fails as a whole.
  if (refused.empty()) return whole;
  // The message of an update-required problem is still the raw error here, which lets the caller
  // treat it as a newer format.
  if (auto depended = first_depended_on(rest, refused)) return fail(refused[*depended].message);
  auto merged = TRY(apply_vault_to_database(storage, root, rest));
  // Handed over only after the rest has been merged; a failure above leaves the caller's list as
  // it was.
  std::move(refused.begin(), refused.end(), std::back_inserter(problems));
  return merged;
}

}  // namespace

// Writes before it deletes, so a refused write leaves the previous channel's key in place.
Status set_sync_location(database::Connection& connection, const SyncSetting& setting) {
  const bool provider = setting.channel == SyncSetting::Channel::provider;
  TRY(database::write_setting(connection, provider ? kProviderKey : kLocationKey, setting.value));
  TRY(database::delete_setting(connection, provider ? kLocationKey : kProviderKey));
  return {};
}

// Whether a sync channel is configured; a read error counts as none.
bool sync_configured(storage::Storage& storage) {
  auto read = storage.read_workspace();
  if (!read) return false;
  auto connection = storage.lock_workspace_connection();
  if (!connection) return false;
  for (auto key : {kLocationKey, kProviderKey}) {
    auto value = database::read_setting(connection->connection(), key);
    if (value && *value) return true;
  }
  return false;
}

void forget_vault_location(storage::Storage& storage) {
  std::lock_guard lock(storage.vault_location_mutex);
  storage.vault_location.reset();
}

Result<VaultMerge> refresh_vault_binding(storage::Storage& storage, std::vector<VaultEntry> entries) {
  TRY(storage.workspace_root());
  auto verified = verify_vault_entries(std::move(entries));
  VaultMerge merge;
  Status merged;
  {
    auto guard = storage.write_workspace();
    // Asked again under the guard, because the workspace may have become unavailable while the
    // entries were verified without it.
    TRY(storage.workspace_root());
    if (!verified) {
      // Kept instead of returned at once, so a failed verification also passes the newer-format
      // handling below.
      merged = fail(verified.error());
    } else {
      merge.problems = std::move(verified->problems);
      auto count = merge_isolating(storage, guard.root(), *verified, merge.problems);
      if (count) merge.count = *count;
      else merged = fail(count.error());
    }
    // Only raised here, never lowered: a merge that brought nothing leaves an earlier mark
    // standing.
    if (merge.count.events + merge.count.originals > 0) storage.merged_since_snapshot.store(true);
  }
  bool update_required = !merged && formats::parse_update_required(merged.error());
  for (auto& problem : merge.problems) {
    if (!problem.update_required) continue;
    problem.message = i18n::translate("core-storage.newerVaultFormat");
    update_required = true;
  }
  // `sync_configured` opens the workspace for reading itself, so it is called after the block
  // above has released the write guard.
  if (update_required && sync_configured(storage)) storage.vault_needs_update.store(true);
  if (!merged) {
    if (formats::parse_update_required(merged.error())) return fail(i18n::translate("core-storage.newerVaultFormat"));
    return fail(merged.error());
  }
  // `accepted_paths` dates from the verification and still names entries the merge refused. With
  // three accepted and one refused, two paths are reported as applied.
  std::set<std::string> set_aside;
  for (const auto& problem : merge.problems) set_aside.insert(problem.path);
  for (auto& path : verified->accepted_paths)
    if (!set_aside.contains(path)) merge.applied_paths.push_back(std::move(path));
  return merge;
}

Result<std::string> bind_vault(storage::Storage& storage, std::vector<VaultEntry> entries,
                               const SyncSetting& setting) {
  const auto merge = TRY(refresh_vault_binding(storage, std::move(entries)));
  // The other entries are already merged at this point; only the first problem's message is
  // answered, and the settings stay untouched.
  if (!merge.problems.empty()) return fail(merge.problems.front().message);
  forget_vault_location(storage);
  // Opened only now, since the refresh needs the workspace exclusively. It is held until the
  // snapshot is loaded, while the connection lock ends with the block below.
  auto read = TRY(storage.read_workspace());
  {
    auto connection = TRY(storage.lock_workspace_connection());
    // Two writes of their own: a failing channel leaves the workspace bound.
    TRY(database::write_setting(connection.connection(), "vault_bound", "1"));
    TRY(set_sync_location(connection.connection(), setting));
  }
  return workspace::load_workspace_snapshot(storage, read.root());
}

}  // namespace moraven::vault
