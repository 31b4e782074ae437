/*
 * Turns changes of the workspace settings into events, checks such events and stores settings
 * rebuilt from them. A change is described by key paths: two states are written as JSON, compared
 * member by member, and the differing paths go into the event beside the full new settings.
 * `descends` fixes how deep these paths go, both when they are made and when an event is checked.
 * Revisions are milliseconds raised where needed to keep rising, and zero marks a setup event.
 * `install_vault_steps` hooks these functions into the storage and settings code, and until it has
 * run no refiling step is available here.
 */
#include "vault/workspace_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/installed.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "storage/opening.hpp"
#include "vault/events.hpp"
#include "vault/layout.hpp"

namespace moraven::vault {

using records::Value;

namespace {

// Tells whether the members below a path are compared one by one; anything else is reported as a
// whole. `check_workspace_event_body` applies the same rule to the parent of each path, so a
// change here also changes which events are accepted.
bool descends(const std::vector<std::string>& path) {
  if (path.empty()) return true;
  if (path.size() == 1)
    return path[0] == "invoiceProfile" || path[0] == "accountingProfile" || path[0] == "cancelledRecurringCosts" ||
           path[0] == "settledRecurringReceipts" || path[0] == "unusedModules";
  if (path.size() == 2)
    return path[0] == "accountingProfile" &&
           (path[1] == "categoryAccounts" || path[1] == "caseAccounts" || path[1] == "taxKeys" ||
            path[1] == "euerFields" || path[1] == "years");
  return false;
}

// Walks both values together, with null standing for a missing member. An object present on one
// side only is reported by its own path, not by its members. `path` is shared by the whole
// recursion, so every push needs its pop.
void diff(const Value* before, const Value* after, std::vector<std::string>& path,
          std::vector<std::vector<std::string>>& out) {
  bool both_objects = before != nullptr && after != nullptr && before->is_object() && after->is_object();
  if (both_objects && descends(path)) {
    // The sorted union of both key sets finds added and removed members too, and makes the order
    // of the paths independent of the member order.
    std::vector<std::string> keys;
    for (const auto& m : before->as_object()) keys.push_back(m.key);
    for (const auto& m : after->as_object()) keys.push_back(m.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& key : keys) {
      path.push_back(key);
      diff(before->find(key), after->find(key), path, out);
      path.pop_back();
    }
    return;
  }
  bool same = (before == nullptr && after == nullptr) || (before != nullptr && after != nullptr && *before == *after);
  // The root has no path to report, so a difference there yields nothing unless both sides are
  // objects.
  if (!same && !path.empty()) out.push_back(path);
}

// If one member of a group changed, all of them are listed: a new `bic` alone gives `bankName`,
// `bic` and `iban`. Those already present are removed first, so none appears twice, and the group
// moves to the end of the list.
void expand_group(std::vector<std::vector<std::string>>& paths, const std::vector<std::vector<std::string>>& group) {
  bool any = std::any_of(paths.begin(), paths.end(),
                         [&](const auto& p) { return std::find(group.begin(), group.end(), p) != group.end(); });
  if (!any) return;
  std::erase_if(paths, [&](const auto& p) { return std::find(group.begin(), group.end(), p) != group.end(); });
  paths.insert(paths.end(), group.begin(), group.end());
}

Result<Value> settings_json(const workspace::WorkspaceState& state) {
  Value value;
  std::string error;
  workspace::WorkspaceState copy = state;
  // A missing profile and the default one then compare as equal, and a first edit is reported
  // member by member rather than as a new `accountingProfile`.
  if (!copy.accountingProfile) copy.accountingProfile = workspace::default_accounting_profile();
  if (!records::parse_json_to(records::write_json(copy), value, error)) return fail(std::move(error));
  return value;
}

}  // namespace

std::vector<std::vector<std::string>> changed_settings_paths(const Value& before, const Value& after) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> path;
  diff(&before, &after, path, out);
  expand_group(out, {{"invoiceProfile", "bankName"}, {"invoiceProfile", "bic"}, {"invoiceProfile", "iban"}});
  expand_group(out, {{"invoiceProfile", "logoDataUrl"}, {"invoiceProfile", "logoFile"}});
  return out;
}

// Picks the earliest event with revision 0, the smaller id deciding between equal times. A
// readable time wins over an unreadable one, and two unreadable times count as equal. Returns an
// index into `events`, or nothing if there is no such event or it no longer counts.
std::optional<std::size_t> counted_setup_event(const std::vector<WorkspaceEventStamp>& events) {
  std::optional<std::size_t> setup;
  std::optional<std::int64_t> setup_millis;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].revision != 0) continue;
    auto millis = parse_rfc3339_millis(events[i].occurred_at);
    if (!setup || (millis && (!setup_millis || *millis < *setup_millis)) ||
        (millis == setup_millis && events[i].id < events[*setup].id)) {
      setup = i;
      setup_millis = millis;
    }
  }
  // The setup event is dropped once another device has a change whose revision, read as
  // milliseconds, is not later than the setup time. Changes of the same device never drop it, and
  // a setup without a readable time is kept.
  if (setup)
    for (const auto& event : events)
      if (event.revision > 0 && event.device_id != events[*setup].device_id && setup_millis &&
          static_cast<std::int64_t>(event.revision) <= *setup_millis)
        return std::nullopt;
  return setup;
}

namespace {

// Appends nothing and still succeeds if the two states do not differ. The paths are left out for
// revision 0 and when `whole` is set, so the event then stands for all settings.
Status append_event(database::Connection& connection, const workspace::WorkspaceState& before,
                    const workspace::WorkspaceState& after, std::uint64_t revision, bool whole) {
  Value old_json = TRY(settings_json(before));
  Value new_json = TRY(settings_json(after));
  auto paths = changed_settings_paths(old_json, new_json);
  if (paths.empty()) return {};
  Value payload;
  std::string error;
  // The payload is written from `after` itself, without the default profile that was filled in for
  // the comparison.
  if (!records::parse_json_to(records::write_json(after), payload, error)) return fail(std::move(error));
  records::Array changed;
  for (const auto& path : paths) {
    records::Array keys;
    for (const auto& key : path) keys.emplace_back(key);
    changed.emplace_back(std::move(keys));
  }
  // Kept in a variable because the event body and the record around it must carry the same id.
  std::string id = database::new_uuid_v4();
  records::Object event{{"formatVersion", std::uint64_t{41}},
                        {"eventId", id},
                        {"revision", revision},
                        {"occurredAt", utc_now_text()},
                        {"deviceId", TRY(database::local_device_id(connection))},
                        {"payload", std::move(payload)}};
  // A setup event carries the whole settings.
  if (revision > 0 && !whole) event.set("changed", Value(std::move(changed)));
  return append_local_event(connection, Event{EventKind::workspace, id, Value(std::move(event))});
}

}  // namespace

// The caller chooses the revision here; 0 makes it a setup event.
Status append_workspace_event(database::Connection& connection, const workspace::WorkspaceState& before,
                              const workspace::WorkspaceState& after, std::uint64_t revision) {
  return append_event(connection, before, after, revision, false);
}

Status record_workspace_change(database::Connection& connection, const workspace::WorkspaceState& before,
                               const workspace::WorkspaceState& after) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::int64_t highest = 0;
  {
    auto statement = TRY(connection.prepare("SELECT COALESCE(MAX(revision), 0) FROM workspace_events"));
    if (TRY(statement.step())) highest = TRY(statement.integer(0));
  }
  // Normally the current time, but always above the highest stored revision, so order holds even
  // when the clock runs behind: with 1005 stored and a clock at 1000, the result is 1006. An empty
  // table counts as 0.
  std::int64_t revision = std::max<std::int64_t>(now, highest + 1);
  const bool whole = TRY(database::read_setting(connection, kWorkspaceReplayFallback)).has_value();
  TRY(append_event(connection, before, after, static_cast<std::uint64_t>(revision), whole));
  // Reached only if the append succeeded, since TRY returns early otherwise and leaves the setting
  // for the next attempt.
  if (whole) TRY(database::delete_setting(connection, kWorkspaceReplayFallback));
  return {};
}

// A missing or null profile is accepted. One that cannot be read and one whose values fail the
// check give different messages.
Status check_event_accounting_profile(const Value& payload) {
  const Value* profile = payload.is_object() ? payload.find("accountingProfile") : nullptr;
  if (profile == nullptr || profile->is_null()) return {};
  auto read = records::read_value<records::AccountingProfile>(*profile);
  if (!read) return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
  if (!workspace::check_accounting_profile(*read))
    return fail(i18n::translate("core-storage.vaultAccountingProfileInvalid"));
  return {};
}

// The currency must be three capital ASCII letters, so `EUR` passes and `eur` does not, and the
// trash period runs from 1 to 3650 days inclusive. These are checked before the profile, which
// decides the message when both are wrong.
Status validate_workspace_settings(const workspace::WorkspaceState& settings) {
  const auto& currency = settings.defaultCurrency;
  bool valid = (settings.hierarchy == "year-month-category" || settings.hierarchy == "year-category" ||
                settings.hierarchy == "category-year") &&
               currency.size() == 3 &&
               std::all_of(currency.begin(), currency.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
               settings.trashRetentionDays >= 1 && settings.trashRetentionDays <= 3650;
  if (!valid) return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
  if (settings.accountingProfile && !workspace::check_accounting_profile(*settings.accountingProfile))
    return fail(i18n::translate("core-storage.vaultAccountingProfileInvalid"));
  return {};
}

// A missing or null `changed` is accepted. Otherwise each path must be a non-empty list of
// strings; the event must have a `payload`.
Status check_workspace_event_body(const Value& event) {
  if (const Value* changed = event.find("changed"); changed != nullptr && !changed->is_null()) {
    if (!changed->is_array()) return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
    for (const Value& path : changed->as_array()) {
      std::vector<std::string> keys;
      bool texts = path.is_array() && !path.as_array().empty();
      if (texts)
        for (const Value& key : path.as_array()) {
          if (!key.is_string()) texts = false;
          else keys.push_back(key.as_string());
        }
      // Dropping the last key leaves the parent, which must be one that `diff` goes into.
      // `accountingProfile`, `taxModel` passes, but a third key below `taxModel` is refused. The
      // list is known to be non-empty here, because `texts` is still true.
      if (texts) keys.pop_back();
      if (!texts || !descends(keys)) return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
    }
  }
  TRY(check_event_accounting_profile(*event.find("payload")));
  auto settings = records::read_value<workspace::WorkspaceState>(*event.find("payload"));
  if (!settings) return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
  return validate_workspace_settings(*settings);
}

Status check_workspace_formats(database::Connection& connection, const std::filesystem::path& root) {
  TRY(database::local_device_id(connection));
  TRY(ensure_vault_id(connection));
  for (EventKind kind : kEventKinds) {
    // These kinds have the format version in a column of its own; for the others it is taken from
    // the payload. DISTINCT limits the check to one call per version and kind.
    bool columns = kind == EventKind::receipt || kind == EventKind::workspace || kind == EventKind::master;
    std::string sql = fmt::format("SELECT DISTINCT {} FROM {}",
                                  columns ? "format_version" : "json_extract(payload_json, '$.formatVersion')",
                                  kind_info(kind).table);
    auto statement = TRY(connection.prepare(sql));
    while (TRY(statement.step()))
      TRY(formats::check_format_version(kind_info(kind).component, TRY(statement.non_negative(0))));
  }
  auto settings = TRY(workspace::load_workspace_state(connection, root));
  return workspace::validate_workspace_state(settings);
}

namespace {

core::Installed<DocumentRefiling> installed_refiling;

DocumentRefiling document_refiling() { return installed_refiling.get(); }

}  // namespace

Status store_replayed_settings(database::Connection& connection, const std::filesystem::path& root,
                               const workspace::WorkspaceState& replayed) {
  // Loaded before the save, so that the old hierarchy is still at hand for the comparison below.
  // Equal settings return without opening a transaction.
  const auto current = TRY(workspace::load_workspace_state(connection, root));
  if (current.state() == replayed) return {};
  auto transaction = TRY(database::Transaction::begin(connection));
  TRY(workspace::save_workspace_state(connection, replayed));
  // Filled only when the hierarchy changed and a refiling step is installed. Refiling comes after
  // the save because it is given the freshly loaded settings, and its moves are handed on together
  // with the outcome of the commit.
  std::vector<database::FileMove> undo;
  if (auto refile = document_refiling(); refile && replayed.hierarchy != current.hierarchy)
    undo = TRY(refile(connection, TRY(workspace::load_workspace_state(connection, root))));
  return database::rows_or_error_text(transaction.commit(), undo);
}

// Keeps the refiling step twice, once for `store_replayed_settings` and once for ordinary settings
// changes. The argument is moved only at its last use, as the first one still needs it intact.
void install_vault_steps(DocumentRefiling refile) {
  installed_refiling.set(refile);
  storage::set_workspace_format_check(check_workspace_formats);
  workspace::SettingsChangeSteps steps;
  steps.record_change = [](database::Connection& connection, const workspace::WorkspaceSettings& current,
                           const workspace::WorkspaceSettings& next) {
    return record_workspace_change(connection, current.state(), next.state());
  };
  steps.refile = std::move(refile);
  workspace::set_settings_change_steps(std::move(steps));
}

}  // namespace moraven::vault
