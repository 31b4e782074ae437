#pragma once
// Taking another device's events over: every new event is stored through the
// outbox's protocol in one transaction, then the derived state follows:
// received originals, the receipts rebuilt from their event graphs, the
// master data and the workspace settings. Applying the same events twice,
// or in another order, leaves the same workspace.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "database/query.hpp"
#include "database/sqlite.hpp"
#include "records/receipt.hpp"
#include "storage/storage.hpp"
#include "vault/reading.hpp"

namespace moraven::vault {

struct MergeCount {
  std::uint64_t events = 0;     // events newly stored
  std::uint64_t originals = 0;  // originals newly written
};

// `check_only` stores the events in a transaction that is rolled back: it
// tells whether they would be taken over, and changes nothing.
enum class MergeMode { apply, check_only };

// The caller holds the workspace write guard.
[[nodiscard]] Result<MergeCount> apply_vault_to_database(storage::Storage& storage, const std::filesystem::path& root,
                                                         const VerifiedVault& vault,
                                                         MergeMode mode = MergeMode::apply);

// The folder of originals received from the vault.
std::filesystem::path synced_originals_dir(const std::filesystem::path& root);
// The stored original of any receipt with this content hash whose file is
// there; none when there is none.
[[nodiscard]] Result<std::optional<std::filesystem::path>> find_local_original(database::Connection& connection,
                                                                               const std::string& hash);
// Writes the received originals the workspace lacks into the synced
// originals folder: one that a receipt's file already holds, one whose bytes
// do not fit its extension's file type and one already in the folder are
// passed over. Answers how many it wrote. The caller holds the workspace
// write guard; the connection is taken only around each lookup.
[[nodiscard]] Result<std::uint64_t> store_vault_object(storage::Storage& storage, const std::filesystem::path& root,
                                                       const std::map<std::string, std::string>& originals);
// The receipts a merge re-applies: those of the received events, those whose
// content hash a received original carries, those linked to a received event
// (by parents or deletion-group versions, in either direction), and the whole
// deletion group of any of them.
[[nodiscard]] Result<std::set<std::string>> receipts_affected_by_merge(database::Connection& connection,
                                                                      const VerifiedVault& vault);

// --- Receipt event graphs.
struct GraphEvent {
  std::string id;
  std::uint64_t revision = 0;
  std::vector<std::string> parents;
  bool is_delete = false;
  std::optional<records::Value> receipt;     // the upsert's receipt
  std::optional<std::string> content_hash;   // the upsert's own hash
  std::vector<std::string> deletion_members; // receipts a deletion group removes
};

GraphEvent graph_event_of(const records::Value& event);
// Accepted events, each with its effective content hash.
std::map<std::string, std::optional<std::string>> accepted_receipt_versions(const std::vector<GraphEvent>& events);
std::vector<const GraphEvent*> receipt_event_heads(const std::vector<GraphEvent>& events);

[[nodiscard]] Result<std::vector<GraphEvent>> load_events_of_receipt(database::Connection& connection,
                                                                     std::string_view receipt_id);
// Rebuilds the rows of the given receipts from their heads, in one transaction.
[[nodiscard]] Status apply_receipt_events(database::Connection& connection, const std::filesystem::path& root,
                                          const std::set<std::string>& receipt_ids);
// The same inside the caller's transaction: the filed copies it moves join
// `undo_moves`, which the caller undoes (`undo_file_moves`) when it rolls back.
[[nodiscard]] Status apply_receipt_heads(database::Connection& connection, const std::filesystem::path& root,
                                         const std::set<std::string>& receipt_ids,
                                         std::vector<database::FileMove>& undo_moves);
// Moves the files back, the last move first.
void undo_file_moves(const std::vector<database::FileMove>& undo_moves);

// Replays master events into `customers` and `services`: the master-data
// module's replay once start-up installed it, a plain one before.
[[nodiscard]] Status rebuild_master_data(database::Connection& connection);
// The master-data module's part in a merge, installed at start-up (master
// data builds on the vault). Its import stores a master event from the vault
// and purges what a partner's deletion leaves behind; without it the event
// goes into the outbox as it is.
struct MasterDataSteps {
  std::function<Status(database::Connection&)> rebuild;
  std::function<Result<bool>(database::Connection&, const records::Value& event, const std::string& import_time)>
      import_event;
};
void set_master_data_steps(MasterDataSteps steps);
// When two devices imported the same document, the device that recorded the
// later copy (the larger id) moves it to the trash, as long as both copies are
// unchecked, without invoice data and without payments. Needs the trash step.
[[nodiscard]] Status trash_duplicate_imports(database::Connection& connection);

// Replays workspace events into the settings; nothing when there are none.
[[nodiscard]] Status apply_merged_workspace_events(database::Connection& connection, const std::filesystem::path& root);

// The receipts module's parts of re-applying a receipt, installed at
// start-up: the one writer of a receipt row (it leaves current_event_id alone
// and clears deleted_at), the loader of a row, the rule of which documents are
// final once issued, and the re-filing of a filed copy whose folder changed
// (answering the move that undoes it). Without them a plain row of the
// receipt's main columns is written and no document counts as final.
struct ReceiptRowSteps {
  std::function<Status(database::Connection&, const records::Receipt&, const std::optional<std::string>&)> write_row;
  std::function<Result<std::optional<records::Receipt>>(database::Connection&, std::string_view)> load_row;
  std::function<bool(const records::Receipt&)> is_final_issued_document;
  std::function<Result<std::optional<database::FileMove>>(database::Connection&, const std::filesystem::path&,
                                                          records::Receipt&)>
      refile;
  // Moves a live receipt to the trash with its delete event, refusing one
  // whose current event is no longer the expected one.
  std::function<Status(database::Connection&, const std::string&, const std::optional<std::string>&)> trash;
};
void set_receipt_row_steps(ReceiptRowSteps steps);

// Whether an edit of a final issued document changes more than what may
// still change after issuing: the delivery history, and by document kind the
// quote's decision, the order confirmation's cancellation or the invoice's
// recurrence.
bool receipts_differ_ignoring_volatile(const records::Receipt& final_version, const records::Receipt& edit);

// True once the workspace took part in syncing.
[[nodiscard]] Result<bool> workspace_has_synced(database::Connection& connection);

}  // namespace moraven::vault
