#pragma once
// Change tracking on the workspace connection and the read cache that it
// keeps honest. The update hook moves a revision counter on every row change
// of the tables the cached reads depend on, notes which rows of the receipts
// and of the payment events changed, and wakes the journal watcher on new
// event rows; the cache empties itself whenever the counter moved, keeping
// the live settlements it held aside together with the rows changed since,
// so that a reader can bring them up to date instead of making them anew,
// and keeping the results of queries over the receipts alone while no
// receipt row changed.

#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"

namespace moraven::database {

// A one-permit wake-up: a notify while nobody waits is kept for the next wait.
class EventSignal {
 public:
  void notify();
  void wait();
  // True when woken, false when the time ran out.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool permit_ = false;
};

// The rows changed since the cache last looked: the row ids of the changed
// or new receipts and payment events, whether the receipt journal changed,
// and whether the change cannot be told row by row (a deleted row, a
// partner, a workspace event, a rollback, a new connection, or too many rows).
struct RowChanges {
  std::vector<std::int64_t> receipts;
  std::vector<std::int64_t> paymentEvents;
  bool journal = false;
  bool unbounded = false;

  // Past this many rows a change is no longer told row by row.
  static constexpr std::size_t kMostRows = 256;
  void add(const RowChanges& later);
  void note_row(std::vector<std::int64_t>& rows, std::int64_t rowid);
  void make_unbounded();
};

// Shared between the storage state and the hooks of its current connection.
struct ChangeTracking {
  std::atomic<std::uint64_t> revision{0};
  // Written by the hooks and taken by the cache, both on the thread that
  // holds the connection; the mutex keeps any other look consistent.
  std::mutex changes_mutex;
  RowChanges changes;
  std::atomic<bool> events_quiet{false};
  EventSignal event_signal;
  // Used only on the thread that holds the connection, while a DROP is prepared.
  std::string dropping_table;
};

// The tables whose changes make cached reads stale.
bool is_revision_table(std::string_view table);
// The seven outbox tables of the vault.
bool is_event_table(std::string_view table);

// Installs the update, rollback and authorizer hooks on the connection and
// moves the revision once. `tracking` must outlive the connection.
[[nodiscard]] Status install_change_hooks(ChangeTracking& tracking, Connection& connection);

// The slots of the expensive cached results; their types belong to the
// modules that compute them.
enum class CachedRead : std::uint8_t {
  receipt_snapshot,
  trash_listing,
  receipt_conflicts,
  live_settlements,
  small_business_ends,
  count
};

struct ReadCache {
  std::uint64_t counter_seen = 0;
  std::array<std::any, static_cast<std::size_t>(CachedRead::count)> slots;
  std::unordered_map<std::string, std::vector<std::string>> query_results;
  // The results of queries that read the receipts table alone: kept until a
  // receipt row changes or a change cannot be told row by row.
  std::unordered_map<std::string, std::vector<std::string>> receipt_query_results;
  // Moves whenever those results are dropped.
  std::uint64_t receipt_changes = 0;
  // The live settlements the cache held before the rows in `changed` changed.
  std::any stale_live;
  RowChanges changed;
  // Kept across every change, as each use checks what it holds against the
  // values it was made from; its type belongs to the workspace snapshot.
  std::any payment_texts;
  // The same for the turnover of each year; its type belongs to the
  // small-business years.
  std::any turnover_years;

  std::any& slot(CachedRead which) { return slots[static_cast<std::size_t>(which)]; }
};

// The cache and its mutex, owned by the storage state.
struct ReadCacheParts {
  ChangeTracking* tracking = nullptr;
  std::mutex* mutex = nullptr;
  ReadCache* cache = nullptr;
};

// The locked cache, or nothing (a bypass) while a transaction is open.
class ReadCacheLock {
 public:
  bool bypass() const { return !lock_.owns_lock(); }
  ReadCache& cache() { return *cache_; }

 private:
  friend ReadCacheLock lock_read_cache(const ReadCacheParts& parts, Connection& connection);
  std::unique_lock<std::mutex> lock_;
  ReadCache* cache_ = nullptr;
};

[[nodiscard]] ReadCacheLock lock_read_cache(const ReadCacheParts& parts, Connection& connection);

// A shared read-only result, computed once per revision. `compute` gets the
// cache (nullptr on a bypass) so that a computation can reuse another slot.
template <class T>
Result<std::shared_ptr<const T>> memoized_read(const ReadCacheParts& parts, Connection& connection, CachedRead which,
                                               const std::function<Result<T>(ReadCache*)>& compute) {
  auto lock = lock_read_cache(parts, connection);
  if (lock.bypass()) return std::make_shared<const T>(TRY(compute(nullptr)));
  auto& slot = lock.cache().slot(which);
  if (const auto* held = std::any_cast<std::shared_ptr<const T>>(&slot)) return *held;
  auto value = std::make_shared<const T>(TRY(compute(&lock.cache())));
  lock.cache().slot(which) = value;
  return value;
}

// query_rows through the cache, keyed by the SQL text and the parameters.
[[nodiscard]] Result<std::vector<std::string>> memoized_query_rows(const ReadCacheParts& parts,
                                                                   Connection& connection, std::string_view sql,
                                                                   const SqlValues& values);

// The same for a query that reads the receipts table alone: its rows stay
// cached across changes of other tables, such as a new payment event.
[[nodiscard]] Result<std::vector<std::string>> memoized_receipt_query_rows(const ReadCacheParts& parts,
                                                                           Connection& connection,
                                                                           std::string_view sql,
                                                                           const SqlValues& values);

// A count that moves whenever a receipt row may have changed; none while a
// transaction is open.
[[nodiscard]] std::optional<std::uint64_t> receipt_changes_seen(const ReadCacheParts& parts, Connection& connection);

// The cache key of a query: SQL, NUL, and each parameter's kind and value.
std::string query_cache_key(std::string_view sql, const SqlValues& values);

}  // namespace moraven::database
