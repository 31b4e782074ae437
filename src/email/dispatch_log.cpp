/*
 * Decides from a stored log whether a document mail may go out, and records how each attempt
 * ended. begin_dispatch writes a "sending" record before the mail leaves; later calls turn it into
 * "accepted", "uncertain" or "unsent". The functions that take the storage hold the workspace
 * connection from reading the log to writing it back, so that the whole step runs under one lock.
 * The log is one JSON setting, read and rewritten as a whole.
 */
#include "email/dispatch_log.hpp"

#include <algorithm>
#include <vector>

#include "database/settings.hpp"
#include "i18n/translate.hpp"
#include "mail_message/mailbox.hpp"
#include "master_data/keys.hpp"

namespace moraven::email {

namespace {

bool is_finished(const EmailDispatchRecord& record) {
  return record.status == "accepted" || record.status == "unsent";
}

// Any status other than the two finished ones counts as open, even an unknown one, so an
// unexpected value blocks a sending instead of permitting it.
bool is_open(const EmailDispatchRecord& record) { return !is_finished(record); }

std::string now() { return master_data::rfc3339_text(std::chrono::system_clock::now()); }

EmailDispatchRecord unsent_record() { return {.fingerprint = "", .result = std::nullopt, .status = "unsent", .updatedAt = now()}; }

}  // namespace

Result<DispatchLog> load_dispatch_log(database::Connection& connection) {
  const auto text = TRY(database::read_setting(connection, kDispatchLogKey));
  if (!text) return DispatchLog{};
  auto log = records::read_json<DispatchLog>(*text);
  // A damaged log must not pass for an empty one: that would lift all blocks, and the next save
  // would overwrite the records.
  if (!log) return fail(i18n::translate("core-mail.dispatchesDamaged"));
  return std::move(*log);
}

Status save_dispatch_log(database::Connection& connection, const DispatchLog& log) {
  return database::write_setting(connection, kDispatchLogKey, records::write_json(log));
}

void prune_dispatch_log(DispatchLog& log) {
  if (log.size() <= kMaxDispatchRecords) return;
  std::vector<DispatchLog::const_iterator> order;
  for (auto it = log.begin(); it != log.end(); ++it) order.push_back(it);
  // false sorts before true, so finished records come first, then the older time, then the smaller
  // key. Times are compared as text, which follows the clock only while they share one format and
  // offset.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return std::tuple(is_open(a->second), a->second.updatedAt, a->first) <
           std::tuple(is_open(b->second), b->second.updatedAt, b->first);
  });
  // With 201 records, one of them open, the surplus is 1 and a finished record goes. Open records
  // are dropped only when the finished ones do not cover the surplus.
  const std::size_t surplus = log.size() - kMaxDispatchRecords;
  // Erasing from the map leaves the other iterators valid.
  for (std::size_t i = 0; i < surplus; ++i) log.erase(order[i]);
}

Result<DispatchStart> begin_dispatch(storage::Storage& storage, std::string_view key, std::string_view fingerprint,
                                     bool confirmed_unsent, bool repeat) {
  if (!mail_message::is_dispatch_key(key)) return fail(i18n::translate("core-mail.dispatchIdInvalid"));
  auto guard = TRY(storage.lock_workspace_connection());
  DispatchLog log = TRY(load_dispatch_log(guard.connection()));
  // The confirmation clears the records of this content under whatever key, except accepted ones.
  // The removal is stored only if the function reaches the save at its end.
  if (confirmed_unsent)
    std::erase_if(log, [&](const auto& entry) {
      return entry.second.status != "accepted" && entry.second.fingerprint == fingerprint;
    });
  const auto unconfirmed = [] { return fail(i18n::translate("core-mail.dispatchUnconfirmed")); };
  if (const auto found = log.find(std::string(key)); found != log.end()) {
    if (found->second.status == "accepted") {
      if (!found->second.result) return fail(i18n::translate("core-mail.dispatchResultMissing"));
      return DispatchStart(*found->second.result);
    }
    if (found->second.status != "unsent") return unconfirmed();
  } else if (repeat) {
    // A repeat refers to an earlier attempt; without a record of it, nothing tells whether that
    // mail went out.
    return unconfirmed();
  }
  // Open records block the same content under another key too. Accepted ones do not, so an
  // identical mail can be sent again under a new key.
  for (const auto& [other, record] : log)
    if (is_open(record) && record.fingerprint == fingerprint) return unconfirmed();
  log[std::string(key)] = {.fingerprint = std::string(fingerprint), .result = std::nullopt, .status = "sending",
                           .updatedAt = now()};
  prune_dispatch_log(log);
  // Saving comes before Proceed, so a crash during the sending leaves a "sending" record that
  // blocks the content.
  TRY(save_dispatch_log(guard.connection(), log));
  return DispatchStart(Proceed{});
}

Status mark_dispatch_unsent(storage::Storage& storage, std::string_view key, bool repeat, bool after_sending) {
  auto guard = TRY(storage.lock_workspace_connection());
  DispatchLog log = TRY(load_dispatch_log(guard.connection()));
  const auto found = log.find(std::string(key));
  if (found != log.end()) {
    // Only a "sending" record may become "unsent", and only after the sending began; accepted and
    // uncertain ones stay as they are.
    if (!after_sending || found->second.status != "sending") return {};
    found->second = unsent_record();
  } else {
    // Storing "unsent" here would let the next begin_dispatch with this key pass its check for
    // repeats.
    if (repeat) return {};
    log[std::string(key)] = unsent_record();
  }
  prune_dispatch_log(log);
  return save_dispatch_log(guard.connection(), log);
}

// Works on a connection its caller has already locked. It never adds a record, so no pruning is
// needed, and passing no result clears the one stored.
Status update_dispatch_status(database::Connection& connection, std::string_view key, std::string_view status,
                              std::optional<records::EmailSendResult> result) {
  DispatchLog log = TRY(load_dispatch_log(connection));
  const auto found = log.find(std::string(key));
  if (found == log.end()) return fail(i18n::translate("core-mail.dispatchNotFound"));
  found->second.status = std::string(status);
  found->second.updatedAt = now();
  found->second.result = std::move(result);
  return save_dispatch_log(connection, log);
}

Status record_dispatch_accepted(storage::Storage& storage, std::string_view key,
                                const records::EmailSendResult& result) {
  auto guard = TRY(storage.lock_workspace_connection());
  return update_dispatch_status(guard.connection(), key, "accepted", result);
}

// The fingerprint stays in the record, so the content remains blocked until begin_dispatch is
// called with the confirmation.
Status record_dispatch_uncertain(storage::Storage& storage, std::string_view key) {
  auto guard = TRY(storage.lock_workspace_connection());
  return update_dispatch_status(guard.connection(), key, "uncertain", std::nullopt);
}

}  // namespace moraven::email
