/*
 * Follows database changes through SQLite hooks and decides from them how long cached results may
 * be reused. The update hook notes a changed row and then raises a revision counter.
 * lock_read_cache compares that counter with the one the cache last saw and, when they differ,
 * takes the noted changes and drops what they make stale. Memoised queries run under the lock it
 * returns, while reads inside a transaction go past the cache. Inserts into event tables also wake
 * a waiting thread unless signals are quiet.
 */
#include "database/read_cache.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

#include "database/query.hpp"

namespace moraven::database {

// The permit stays set when nobody is waiting, so the next wait returns at once. Several calls
// before that wait count as one.
void EventSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    permit_ = true;
  }
  condition_.notify_one();
}

void EventSignal::wait() {
  std::unique_lock lock(mutex_);
  condition_.wait(lock, [&] { return permit_; });
  permit_ = false;
}

bool EventSignal::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A timeout leaves the permit unset, so a later notify still gets through.
  if (!condition_.wait_for(lock, timeout, [&] { return permit_; })) return false;
  permit_ = false;
  return true;
}

bool is_revision_table(std::string_view table) {
  return table == "receipts" || table == "sync_events" || table == "payment_events" || table == "customers" ||
         table == "workspace_events";
}

bool is_event_table(std::string_view table) {
  return table == "sync_events" || table == "workspace_events" || table == "master_events" ||
         table == "payment_events" || table == "filing_events" || table == "bank_events" || table == "tax_events";
}

// Gives up row lists for "anything may have changed"; the journal flag keeps its value.
void RowChanges::make_unbounded() {
  unbounded = true;
  receipts = {};
  paymentEvents = {};
}

void RowChanges::note_row(std::vector<std::int64_t>& rows, std::int64_t rowid) {
  if (unbounded) return;
  // Drops direct repeats alone: 7, 7, 8, 7 is kept as 7, 8, 7.
  if (!rows.empty() && rows.back() == rowid) return;
  // The limit covers both lists together, and reaching it empties them, so memory stays bounded
  // during large writes.
  if (receipts.size() + paymentEvents.size() >= kMostRows) return make_unbounded();
  rows.push_back(rowid);
}

void RowChanges::add(const RowChanges& later) {
  // Merged before the early return, or an unbounded later change would lose its journal flag.
  journal = journal || later.journal;
  if (later.unbounded) return make_unbounded();
  for (std::int64_t rowid : later.receipts) note_row(receipts, rowid);
  for (std::int64_t rowid : later.paymentEvents) note_row(paymentEvents, rowid);
}

namespace {

// Inserts and updates in receipts and payment_events are noted by row, those in sync_events by the
// journal flag. Deletions and the other revision tables make the changes unbounded.
void note_change(ChangeTracking& tracking, int operation, std::string_view table, std::int64_t rowid) {
  std::lock_guard lock(tracking.changes_mutex);
  RowChanges& changes = tracking.changes;
  if (table == "sync_events") {
    changes.journal = true;
    if (operation == SQLITE_DELETE) changes.make_unbounded();
  } else if (operation == SQLITE_DELETE || (table != "receipts" && table != "payment_events")) {
    changes.make_unbounded();
  } else {
    changes.note_row(table == "receipts" ? changes.receipts : changes.paymentEvents, rowid);
  }
}

void update_hook(void* data, int operation, const char* /*database*/, const char* table, sqlite3_int64 rowid) {
  auto* tracking = static_cast<ChangeTracking*>(data);
  const std::string_view name = table != nullptr ? table : "";
  if (is_revision_table(name)) {
    // The row is noted before the counter rises. The other way round, a reader could see the new
    // count, take the changes without this row and regard itself as current.
    note_change(*tracking, operation, name, rowid);
    tracking->revision.fetch_add(1);
  }
  // Quiet mode holds back the wake-up alone; the revision above has already been raised.
  if (operation == SQLITE_INSERT && is_event_table(name) && !tracking->events_quiet.load()) {
    tracking->event_signal.notify();
  }
}

void unbounded_change(ChangeTracking& tracking) {
  {
    std::lock_guard lock(tracking.changes_mutex);
    tracking.changes.make_unbounded();
  }
  tracking.revision.fetch_add(1);
}

// A rollback takes rows back without update hook calls for them, so no list of rows could describe
// it.
void rollback_hook(void* data) { unbounded_change(*static_cast<ChangeTracking*>(data)); }

// SQLite skips the update hook when it empties a whole table at once (a
// DELETE without WHERE). Answering "ignore" for row deletions of our own
// tables makes it delete row by row, so every deleted row reaches the hook.
// A DROP asks about deleting the schema rows and the dropped table itself;
// there "ignore" would silently skip the DROP, so those pass unchanged.
int authorizer(void* data, int action, const char* table, const char* /*column*/, const char* /*database*/,
               const char* /*trigger*/) {
  auto* tracking = static_cast<ChangeTracking*>(data);
  const std::string_view name = table != nullptr ? table : "";
  switch (action) {
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VTABLE:
      tracking->dropping_table = name;
      return SQLITE_OK;
    case SQLITE_DELETE:
      if (name.empty() || sqlite3_strnicmp(name.data(), "sqlite_", 7) == 0) return SQLITE_OK;
      // This request belongs to the DROP noted just before. Clearing the name makes a later DELETE
      // on a new table of the same name go row by row again.
      if (name == tracking->dropping_table) {
        tracking->dropping_table.clear();
        return SQLITE_OK;
      }
      return SQLITE_IGNORE;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

Status install_change_hooks(ChangeTracking& tracking, Connection& connection) {
  sqlite3* db = connection.handle();
  if (db == nullptr) return fail(sqlite_error_text(SQLITE_MISUSE));
  // SQLite keeps this bare pointer, so the tracking object must stay in place for as long as the
  // hooks are installed.
  sqlite3_update_hook(db, &update_hook, &tracking);
  sqlite3_rollback_hook(db, &rollback_hook, &tracking);
  if (sqlite3_set_authorizer(db, &authorizer, &tracking) != SQLITE_OK) return fail(connection.last_error());
  // Changes made before the hooks were set went unnoticed, so whatever was cached until now must
  // count as stale.
  unbounded_change(tracking);
  return {};
}

ReadCacheLock lock_read_cache(const ReadCacheParts& parts, Connection& connection) {
  ReadCacheLock lock;
  // Uncommitted rows must not enter the shared cache, so the lock returned here holds neither
  // mutex nor cache.
  if (connection.in_transaction()) return lock;
  lock.lock_ = std::unique_lock<std::mutex>(*parts.mutex);
  lock.cache_ = parts.cache;
  // Read before the changes are taken: a write arriving in between leaves the counter ahead of
  // this value and causes another refresh next time.
  const std::uint64_t now = parts.tracking->revision.load();
  if (now != parts.cache->counter_seen) {
    ReadCache& cache = *parts.cache;
    RowChanges since;
    {
      std::lock_guard changes_lock(parts.tracking->changes_mutex);
      since = std::exchange(parts.tracking->changes, {});
    }
    // Payment and journal entries alone leave the receipt results in place.
    if (since.unbounded || !since.receipts.empty()) {
      cache.receipt_query_results = {};
      ++cache.receipt_changes;
    }
    // What the cache held was current until now: the changes count from it.
    // Without it, the live settlements kept aside earlier age further.
    auto& live = cache.slot(CachedRead::live_settlements);
    // If live settlements were current and payment row 5 changed, they become the stale copy with
    // row 5 as its difference. Should row 6 change before they are rebuilt, the difference grows
    // to 5 and 6.
    if (live.has_value()) {
      cache.stale_live = std::move(live);
      cache.changed = std::move(since);
    } else if (cache.stale_live.has_value()) {
      cache.changed.add(since);
    }
    // Must come after the move above, because it empties the live slot as well.
    for (auto& slot : cache.slots) slot.reset();
    cache.query_results = {};
    cache.counter_seen = now;
  }
  return lock;
}

// Two equal answers mean no receipt change was noted in between; inside a transaction there is no
// answer.
std::optional<std::uint64_t> receipt_changes_seen(const ReadCacheParts& parts, Connection& connection) {
  auto lock = lock_read_cache(parts, connection);
  if (lock.bypass()) return std::nullopt;
  return lock.cache().receipt_changes;
}

std::string query_cache_key(std::string_view sql, const SqlValues& values) {
  std::string key(sql);
  key += '\0';
  for (const auto& value : values) {
    if (std::holds_alternative<std::monostate>(value)) {
      key += "Null;";
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      key += fmt::format("Integer({});", *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
      key += fmt::format("Real({});", *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      // The length keeps values apart: texts a and b give Text(1:a);Text(1:b); while the one text
      // a);Text(1:b starts with Text(11:. The type name likewise separates integer 1 from text 1.
      key += fmt::format("Text({}:{});", s->size(), *s);
    } else if (const auto* b = std::get_if<Blob>(&value)) {
      key += fmt::format("Blob({}:", b->size());
      for (auto byte : *b) key += fmt::format("{:02x}", byte);
      key += ");";
    }
  }
  return key;
}

namespace {

// The member pointer chooses the map. The lock is held during the query too, so threads sharing
// the cache do not run the same one side by side.
Result<std::vector<std::string>> memoized_rows_in(const ReadCacheParts& parts, Connection& connection,
                                                  std::string_view sql, const SqlValues& values,
                                                  std::unordered_map<std::string, std::vector<std::string>> ReadCache::*held) {
  auto lock = lock_read_cache(parts, connection);
  if (lock.bypass()) return query_rows(connection, sql, values);
  std::string key = query_cache_key(sql, values);
  auto& results = lock.cache().*held;
  if (auto it = results.find(key); it != results.end()) return it->second;
  // An error returns before the insertion, so failures are not remembered and the next call
  // queries again.
  auto rows = TRY(query_rows(connection, sql, values));
  results.emplace(std::move(key), rows);
  return rows;
}

}  // namespace

Result<std::vector<std::string>> memoized_query_rows(const ReadCacheParts& parts, Connection& connection,
                                                     std::string_view sql, const SqlValues& values) {
  return memoized_rows_in(parts, connection, sql, values, &ReadCache::query_results);
}

// Meant for queries whose rows do not depend on payment_events or sync_events, since inserts and
// updates there do not clear these results.
Result<std::vector<std::string>> memoized_receipt_query_rows(const ReadCacheParts& parts, Connection& connection,
                                                             std::string_view sql, const SqlValues& values) {
  return memoized_rows_in(parts, connection, sql, values, &ReadCache::receipt_query_results);
}

}  // namespace moraven::database
