/*
 * Merges a verified vault into the local database and brings the receipt, settings and master data
 * tables in line with the stored events. apply_vault_to_database first stores the received events
 * and checks the histories in one transaction, then writes the original files, and after that
 * rebuilds the affected rows from the whole stored history. For a receipt this means loading its
 * events, working out which ones are accepted, choosing one head among those that no accepted
 * event follows, and writing that version. Other modules can install their own steps for receipt
 * and master rows; where those are not set, plain versions here do the work.
 */
#include "vault/apply.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "bank_statements/event_log.hpp"
#include "core/installed.hpp"
#include "database/query.hpp"
#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "settlements/history.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"
#include "tax/document_chain.hpp"
#include "tax/receipt_class.hpp"
#include "tax_events/tax_event_store.hpp"
#include "vault/layout.hpp"
#include "vault/stored_events.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/settings.hpp"

namespace moraven::vault {

namespace fs = std::filesystem;
using records::Value;

namespace {

// The pointer leads into the object and is valid only as long as the object is unchanged. A
// missing key and a value that is not text both give null.
const std::string* text_of(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// Clears the quiet flag and accounts for the merge's changes whatever way it
// ends: a statement the change hook did not see (a whole-table delete) must
// not leave the read cache behind.
class QuietMerge {
 public:
  explicit QuietMerge(storage::Storage& storage) : storage_(storage) { storage_.tracking().events_quiet.store(true); }
  ~QuietMerge() {
    // The revision rises before the flag clears, so a reader that sees the flag cleared by this
    // merge also finds the new revision.
    storage_.tracking().revision.fetch_add(1);
    storage_.tracking().events_quiet.store(false);
  }

 private:
  storage::Storage& storage_;
};

core::Installed<ReceiptRowSteps> receipt_steps;

ReceiptRowSteps installed_receipt_steps() { return receipt_steps.get(); }

// An absent value and one that does not read as a receipt give the same empty result; callers that
// must tell them apart have to look at the value themselves.
std::optional<records::Receipt> receipt_of(const std::optional<Value>& value) {
  if (!value) return std::nullopt;
  auto receipt = records::read_value<records::Receipt>(*value);
  if (!receipt) return std::nullopt;
  return std::move(*receipt);
}

enum class FileState { missing, regular };

// Does not follow symbolic links: a link, like a folder, is an error here and not a missing file.
// Callers use missing as a normal answer and look elsewhere, while an error ends the whole
// operation.
Result<FileState> check_file(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  // A missing file may be reported as an error code or as the type not_found; both have to end as
  // missing.
  if (error && error != std::errc::no_such_file_or_directory) {
    return fail(i18n::translate("core-storage.receiptFileUnchecked", {{"error", storage::describe_io_error(error)}}));
  }
  if (error || status.type() == fs::file_type::not_found) return FileState::missing;
  if (status.type() != fs::file_type::regular) return fail(i18n::translate("core-storage.receiptPathUnexpectedType"));
  return FileState::regular;
}

std::string extension_for(const Value& receipt) {
  const std::string* name = text_of(receipt, "originalFileName");
  std::string extension = name != nullptr ? original_extension_of(*name) : std::string();
  return extension.empty() ? std::string("bin") : extension;
}

// The name is built from the content hash and the extension of the receipt's original file name,
// with "bin" when there is none. Without a hash there is nothing to look for, and a file that has
// not arrived gives an empty result, not an error.
Result<std::optional<fs::path>> synced_original_path(const fs::path& root, const Value& receipt,
                                                    const std::optional<std::string>& hash) {
  if (!hash) return std::optional<fs::path>();
  fs::path path = synced_originals_dir(root) / (*hash + "." + extension_for(receipt));
  if (TRY(check_file(path)) == FileState::regular) return std::optional<fs::path>(path);
  return std::optional<fs::path>();
}


database::SqlValue text_or(const Value& receipt, std::string_view key, std::string_view fallback) {
  const std::string* text = text_of(receipt, key);
  return text != nullptr ? *text : std::string(fallback);
}
database::SqlValue text_or_null(const Value& receipt, std::string_view key) {
  const std::string* text = text_of(receipt, key);
  if (text == nullptr) return std::monostate{};
  return *text;
}
database::SqlValue amount(const Value& receipt, std::string_view key) {
  const Value* v = receipt.find(key);
  return v != nullptr && v->is_number() ? v->as_double() : 0.0;
}

struct ReceiptRow {
  bool exists = false;
  std::optional<std::string> content_hash;
  std::optional<std::string> original_path;
  std::optional<std::string> deleted_at;
  std::optional<std::string> current_event_id;
  std::optional<std::string> filed_path;
};

// A receipt without a row is no failure: the result then has exists set to false and its other
// fields empty.
Result<ReceiptRow> read_row(database::Connection& connection, const std::string& id) {
  auto statement = TRY(connection.prepare(
      "SELECT content_hash, original_path, deleted_at, current_event_id, filed_path FROM receipts WHERE id = ?1"));
  TRY(statement.bind_all({id}));
  ReceiptRow row;
  if (!TRY(statement.step())) return row;
  row.exists = true;
  row.content_hash = TRY(statement.optional_text(0));
  row.original_path = TRY(statement.optional_text(1));
  row.deleted_at = TRY(statement.optional_text(2));
  row.current_event_id = TRY(statement.optional_text(3));
  row.filed_path = TRY(statement.optional_text(4));
  return row;
}

// Writes the main columns of one version into its row, while the receipts
// module's writer is not installed. The row keeps `deleted_at` as given, so
// re-applying a deletion does not move the time it went to the trash.
Status write_plain_receipt_row(database::Connection& connection, const Value& receipt, const std::string& event_id,
                         const std::optional<std::string>& hash, const std::optional<fs::path>& original,
                         const std::optional<std::string>& deleted_at) {
  const std::string* id = text_of(receipt, "id");
  if (id == nullptr) return fail(i18n::translate("core-storage.vaultReceiptEventInvalid"));
  // Inserts the row or overwrites its columns on an existing id. The content hash is the
  // exception: a version without one keeps the stored hash through COALESCE. original_path is
  // replaced even by null, so the caller has to search for the file first, and filed_path is not
  // touched.
  return connection.run(
      "INSERT INTO receipts(id, kind, vendor, invoice_date, invoice_number, net_amount, vat_amount, gross_amount, "
      "currency, category, status, notes, original_file_name, original_path, created_at, content_hash, "
      "current_event_id, deleted_at, document_type, purpose) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20) "
      "ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, vendor = excluded.vendor, "
      "invoice_date = excluded.invoice_date, invoice_number = excluded.invoice_number, "
      "net_amount = excluded.net_amount, vat_amount = excluded.vat_amount, gross_amount = excluded.gross_amount, "
      "currency = excluded.currency, category = excluded.category, status = excluded.status, "
      "notes = excluded.notes, original_file_name = excluded.original_file_name, "
      "original_path = excluded.original_path, created_at = excluded.created_at, "
      "content_hash = COALESCE(excluded.content_hash, receipts.content_hash), "
      "current_event_id = excluded.current_event_id, deleted_at = excluded.deleted_at, "
      "document_type = excluded.document_type, purpose = excluded.purpose",
      {*id, text_or(receipt, "kind", "expense"), text_or(receipt, "vendor", ""), text_or(receipt, "invoiceDate", ""),
       text_or(receipt, "invoiceNumber", ""), amount(receipt, "netAmount"), amount(receipt, "vatAmount"),
       amount(receipt, "grossAmount"), text_or(receipt, "currency", "EUR"), text_or(receipt, "category", "Sonstiges"),
       text_or(receipt, "status", "Zu prüfen"), text_or(receipt, "notes", ""),
       text_or_null(receipt, "originalFileName"),
       original ? database::SqlValue(original->string()) : database::SqlValue(), text_or(receipt, "createdAt", ""),
       hash ? database::SqlValue(*hash) : database::SqlValue(), event_id,
       deleted_at ? database::SqlValue(*deleted_at) : database::SqlValue(), text_or_null(receipt, "documentType"),
       text_or_null(receipt, "purpose")});
}

// Before a row's original gives way to another version, a copy of it is kept
// among the received originals, so the older version stays complete.
Status preserve_replaced_original(const fs::path& root, const ReceiptRow& row) {
  // Nothing to keep when the row names no content or no file, or when the file is gone. A copy
  // already present under the same hash is enough, too.
  if (!row.content_hash || !row.original_path) return {};
  fs::path original = *row.original_path;
  if (TRY(check_file(original)) != FileState::regular) return {};
  std::string extension = original_extension_of(original.filename().string());
  if (extension.empty()) extension = "bin";
  fs::path copy = synced_originals_dir(root) / (*row.content_hash + "." + extension);
  if (TRY(check_file(copy)) == FileState::regular) return {};
  auto bytes = TRY(storage::read_regular_file(original, kOriginalSizeLimit * 4,
                                              i18n::translate("core-storage.localOriginalDamaged")));
  // The copy's name states its content, so the bytes must match the hash before they are stored
  // under it. A local file that was changed stops the operation with an error instead of being
  // filed as the older version.
  if (storage::sha256_hex(bytes) != *row.content_hash) return fail(i18n::translate("core-storage.localOriginalDamaged"));
  if (auto error = storage::create_folder(copy.parent_path())) return fail(storage::describe_io_error(error));
  return storage::write_file_atomically(copy, bytes);
}

Result<std::optional<std::string>> existing_file(const std::optional<std::string>& path) {
  if (path && TRY(check_file(*path)) == FileState::regular) return path;
  return std::optional<std::string>();
}

Status check_local_original_plain(database::Connection& connection, const fs::path& root, const GraphEvent& event,
                                  const std::optional<std::string>& hash,
                                  const std::optional<std::string>& keep_deleted_at) {
  const Value& receipt = *event.receipt;
  const std::string id = *text_of(receipt, "id");
  ReceiptRow row = TRY(read_row(connection, id));
  // The original is searched in three places in turn: the file the row already uses, if its hash
  // is the version's; then the received originals; then the file of another receipt with the same
  // content. If none has it, the path is stored as null, and a later merge that brings the file
  // can fill it in.
  std::optional<fs::path> original;
  if (hash && row.content_hash == hash && row.original_path &&
      TRY(check_file(*row.original_path)) == FileState::regular) {
    original = fs::path(*row.original_path);
  } else {
    TRY(preserve_replaced_original(root, row));
  }
  if (!original) original = TRY(synced_original_path(root, receipt, hash));
  if (!original && hash) original = TRY(find_local_original(connection, *hash));
  std::optional<std::string> stored_path = original ? std::optional<std::string>(original->string()) : std::nullopt;
  // A row already at this version stays as it is.
  if (row.exists && row.current_event_id == event.id && row.deleted_at == keep_deleted_at &&
      row.original_path == stored_path)
    return {};
  return write_plain_receipt_row(connection, receipt, event.id, hash, original, keep_deleted_at);
}

// Writes one accepted version into the receipt's row with the files that
// belong to it; the caller sets current_event_id and deleted_at afterwards.
// A filed copy that has to move joins the undo list.
Status check_local_original(database::Connection& connection, const fs::path& root, const GraphEvent& event,
                            const std::optional<std::string>& hash, const std::optional<std::string>& keep_deleted_at,
                            std::vector<database::FileMove>& undo_moves) {
  ReceiptRowSteps steps = installed_receipt_steps();
  // A version that is no complete receipt keeps to the main columns.
  auto version = records::read_value<records::Receipt>(*event.receipt);
  if (!steps.write_row || !steps.load_row || !version)
    return check_local_original_plain(connection, root, event, hash, keep_deleted_at);
  records::Receipt v = std::move(*version);
  // Paths inside an event are not used here; both are cleared and filled again only with files
  // that check_file finds on this machine.
  v.originalPath.reset();
  v.filedPath.reset();
  ReceiptRow row = TRY(read_row(connection, v.id));
  // With unchanged content the row's own files stay in use. With other content the old original is
  // copied aside first, and the filed copy is not carried over, since it belongs to the replaced
  // document.
  if (hash && row.content_hash == hash) {
    v.originalPath = TRY(existing_file(row.original_path));
    v.filedPath = TRY(existing_file(row.filed_path));
  } else {
    TRY(preserve_replaced_original(root, row));
  }
  if (!v.originalPath) {
    auto found = TRY(synced_original_path(root, *event.receipt, hash));
    if (!found && hash) found = TRY(find_local_original(connection, *hash));
    if (found) v.originalPath = found->string();
  }
  // A live row that already shows this version stays as it is.
  if (row.exists && !row.deleted_at && (!hash || hash == row.content_hash)) {
    // The two fields copied over from the new version are left out of the comparison this way: a
    // row that differs only in its creation time or version id is not written again. The caller
    // still sets current_event_id afterwards.
    if (auto live = TRY(steps.load_row(connection, v.id))) {
      live->createdAt = v.createdAt;
      live->versionEventId = v.versionEventId;
      if (*live == v) return {};
    }
  }
  // The move is put on the undo list as soon as it has happened, before the row is written, so a
  // failure in write_row or in a later receipt can still be answered by moving the file back.
  if (v.filedPath && steps.refile)
    if (auto undo = TRY(steps.refile(connection, root, v))) undo_moves.push_back(std::move(*undo));
  TRY(steps.write_row(connection, v, hash));
  // The condition leaves a row that already has a deletion time alone, so applying the same
  // deletion twice keeps the first time.
  if (keep_deleted_at)
    TRY(connection.run("UPDATE receipts SET deleted_at = ?1 WHERE id = ?2 AND deleted_at IS NULL",
                       {*keep_deleted_at, v.id}));
  return {};
}

// The rule for edits of final issued documents: the edit is refused when it
// changes the original or more than the volatile invoice data.
bool edits_final_document(const GraphEvent& edit, const std::optional<records::Receipt>& edited,
                          const std::optional<Value>& parent_receipt, const std::optional<std::string>& parent_hash,
                          const ReceiptRowSteps& steps) {
  auto parent = receipt_of(parent_receipt);
  if (!parent || !steps.is_final_issued_document(*parent)) return false;
  if (edit.content_hash && edit.content_hash != parent_hash) return true;
  return !edited || receipts_differ_ignoring_volatile(*parent, *edited);
}

// Compares as receipts when both sides can be read as such, so differences that do not survive
// reading play no part; otherwise the raw JSON values must be equal.
bool same_receipt(const Value& a, const Value& b) {
  auto left = receipt_of(a);
  auto right = receipt_of(b);
  if (left && right) return *left == *right;
  return a == b;
}

}  // namespace

fs::path synced_originals_dir(const fs::path& root) { return root / "originals" / "sync"; }

// Goes through the rows in id order, so the same database and files give the same answer. Relative
// paths and missing files are passed over, but a path that is a link or a folder ends the search
// with an error.
Result<std::optional<fs::path>> find_local_original(database::Connection& connection, const std::string& hash) {
  auto statement = TRY(connection.prepare(
      "SELECT original_path FROM receipts WHERE content_hash = ?1 AND original_path IS NOT NULL ORDER BY id"));
  TRY(statement.bind_all({hash}));
  while (TRY(statement.step())) {
    fs::path path = TRY(statement.text(0));
    if (path.is_absolute() && TRY(check_file(path)) == FileState::regular) return std::optional<fs::path>(path);
  }
  return std::optional<fs::path>();
}

// Returns how many files were newly written. A path in the map that does not classify as an
// original is an error, while content that is already here, or does not match its extension, is
// just skipped.
Result<std::uint64_t> store_vault_object(storage::Storage& storage, const fs::path& root,
                                         const std::map<std::string, std::string>& originals) {
  if (originals.empty()) return std::uint64_t{0};
  const fs::path folder = synced_originals_dir(root);
  if (auto created = storage::create_folder(folder)) return fail(storage::describe_io_error(created));
  std::uint64_t written = 0;
  for (const auto& [path, bytes] : originals) {
    const auto entry = TRY(classify_vault_path(path));
    const auto* original = std::get_if<OriginalEntry>(&entry);
    if (original == nullptr) return fail(i18n::translate("core-storage.vaultObjectInvalid"));
    {
      // The lock covers the lookup alone and ends with this block, so the database is free while
      // the file is written.
      auto guard = storage.lock_connection_for_swap();
      if (TRY(find_local_original(guard.connection(), original->hash))) continue;
    }
    // Bytes that are not what their extension says are no document to keep.
    if (!storage::content_matches_file_type(original->extension, bytes)) continue;
    const fs::path target = folder / (original->hash + "." + original->extension);
    if (TRY(check_file(target)) == FileState::regular) continue;
    TRY(storage::write_file_atomically(target, bytes));
    ++written;
  }
  return written;
}

// Collects the receipts whose rows may change: those with a received event, those whose content
// hash equals a received original, and those linked to either through versions or deletion groups.
// It reads sync_events, so the received events have to be stored before the call; otherwise their
// own links are not seen.
Result<std::set<std::string>> receipts_affected_by_merge(database::Connection& connection,
                                                        const VerifiedVault& vault) {
  const auto& received = vault.of(EventKind::receipt);
  std::set<std::string> affected;
  for (const auto& [id, event] : received)
    if (const std::string* receipt = text_of(event, "receiptId")) affected.insert(*receipt);
  for (const auto& [path, bytes] : vault.originals) {
    const auto entry = TRY(classify_vault_path(path));
    const auto* original = std::get_if<OriginalEntry>(&entry);
    if (original == nullptr) continue;
    // These receipts may have no received event at all; they are included so that a row whose
    // original was missing can now point to the file.
    for (auto& id : TRY(database::query_rows(connection, "SELECT id FROM receipts WHERE content_hash = ?1",
                                             {original->hash})))
      affected.insert(std::move(id));
  }
  // The stored graph: a received event links to other receipts' events by
  // its parents and its deletion group's versions, and stored events link to
  // received ones the same way.
  struct Link {
    // links holds event ids, from the parents and from the versions named in a deletion; group
    // holds receipt ids. The two must not be mixed, as they are looked up in different sets below.
    std::string event_id, receipt_id;
    std::vector<std::string> links;
    std::vector<std::string> group;  // the receipts of its deletion group
  };
  std::vector<Link> graph;
  std::unordered_map<std::string, std::string> receipt_of_event;
  {
    auto statement =
        TRY(connection.prepare("SELECT event_id, receipt_id, parent_event_ids_json, deletion_json FROM sync_events"));
    while (TRY(statement.step())) {
      Link link{TRY(statement.text(0)), TRY(statement.text(1)), {}, {}};
      Value parents, deletion;
      std::string error;
      // Unreadable parents are an error, because the history cannot be followed without them. An
      // absent or unreadable deletion just leaves the group empty.
      if (!records::parse_json_to(TRY(statement.text(2)), parents, error) || !parents.is_array())
        return fail(i18n::translate("core-storage.vaultReceiptParentsInvalid"));
      for (const Value& parent : parents.as_array())
        if (parent.is_string()) link.links.push_back(parent.as_string());
      if (auto text = TRY(statement.optional_text(3)); text && records::parse_json_to(*text, deletion, error) &&
                                                        deletion.is_object()) {
        link.group.push_back(link.receipt_id);
        if (const std::string* source = text_of(deletion, "sourceId")) link.group.push_back(*source);
        if (const Value* members = deletion.find("members"); members != nullptr && members->is_array())
          for (const Value& member : members->as_array()) {
            if (!member.is_object()) continue;
            if (const std::string* id = text_of(member, "id")) link.group.push_back(*id);
            if (const std::string* version = text_of(member, "versionEventId")) link.links.push_back(*version);
          }
      }
      receipt_of_event.emplace(link.event_id, link.receipt_id);
      graph.push_back(std::move(link));
    }
  }
  // Links are followed one step from a received event, in both directions. If received event e2
  // names e1 of another receipt, that receipt is added; if a stored event e3 names e2, so is the
  // receipt of e3. Collecting them apart from affected keeps the received events the sole starting
  // point.
  std::set<std::string> linked;
  for (const Link& link : graph) {
    if (received.contains(link.event_id)) {
      for (const auto& other : link.links)
        if (auto it = receipt_of_event.find(other); it != receipt_of_event.end()) linked.insert(it->second);
    } else if (std::any_of(link.links.begin(), link.links.end(),
                           [&](const std::string& other) { return received.contains(other); })) {
      linked.insert(link.receipt_id);
    }
  }
  affected.insert(linked.begin(), linked.end());
  // One affected member brings in its whole deletion group, since a deletion is applied to all
  // members it lists.
  for (const Link& link : graph)
    if (std::any_of(link.group.begin(), link.group.end(), [&](const std::string& id) { return affected.contains(id); }))
      affected.insert(link.group.begin(), link.group.end());
  return affected;
}

// Reads leniently: a field that is missing or has another type leaves the default, so an event
// without a usable receipt simply has no content. The revision is taken only from an unsigned
// integer and is otherwise left as GraphEvent sets it.
GraphEvent graph_event_of(const Value& event) {
  GraphEvent g;
  if (const std::string* id = text_of(event, "eventId")) g.id = *id;
  if (const Value* r = event.find("revision"); r != nullptr && r->kind() == Value::Kind::unsigned_integer)
    g.revision = r->as_unsigned();
  if (const Value* parents = event.find("parentEventIds"); parents != nullptr && parents->is_array())
    for (const Value& p : parents->as_array())
      if (p.is_string()) g.parents.push_back(p.as_string());
  const std::string* kind = text_of(event, "kind");
  g.is_delete = kind != nullptr && *kind == "delete";
  if (const Value* payload = event.find("payload"); payload != nullptr && payload->is_object()) {
    if (const Value* receipt = payload->find("receipt"); receipt != nullptr && receipt->is_object())
      g.receipt = *receipt;
    if (const std::string* hash = text_of(*payload, "contentHash")) g.content_hash = *hash;
  }
  if (const Value* deletion = event.find("deletion"); deletion != nullptr && deletion->is_object())
    if (const Value* members = deletion->find("members"); members != nullptr && members->is_array())
      for (const Value& m : members->as_array())
        if (const std::string* id = m.is_object() ? text_of(m, "id") : nullptr) g.deletion_members.push_back(*id);
  return g;
}

// Decides which events of one receipt count, working from parents to children. An id in the result
// means accepted, and its value is the content hash in force at that event; an id that is absent
// was refused. Refusal passes on: if A is a final document, B changes it and C builds on B, then A
// alone is accepted.
std::map<std::string, std::optional<std::string>> accepted_receipt_versions(const std::vector<GraphEvent>& events) {
  struct Version {
    const GraphEvent* event = nullptr;
    std::optional<std::string> hash;
  };
  const ReceiptRowSteps steps = installed_receipt_steps();
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < events.size(); ++i) index.emplace(events[i].id, i);
  std::vector<std::vector<std::size_t>> children(events.size());
  // Counts only parents that are in the list, so an event whose parents are unknown starts like a
  // first version. Events on a cycle do not reach zero, get no version and are therefore not
  // accepted.
  std::vector<std::size_t> pending(events.size(), 0);
  for (std::size_t i = 0; i < events.size(); ++i)
    for (const auto& parent : events[i].parents)
      if (auto it = index.find(parent); it != index.end()) {
        children[it->second].push_back(i);
        ++pending[i];
      }
  std::vector<std::size_t> stack;
  for (std::size_t i = 0; i < events.size(); ++i)
    if (pending[i] == 0) stack.push_back(i);
  // Three states: no value means refused or not reached; a Version with a null event means
  // accepted but without content, such as a deletion with no known parent; otherwise the event
  // holds the content in force.
  std::vector<std::optional<Version>> versions(events.size());
  while (!stack.empty()) {
    std::size_t i = stack.back();
    stack.pop_back();
    // The children are only pushed here. They are popped in a later turn, when the version of this
    // event and of their other parents is settled.
    for (std::size_t child : children[i])
      if (--pending[child] == 0) stack.push_back(child);
    const GraphEvent& event = events[i];
    std::vector<Version> parents;
    bool rejected_parent = false;
    for (const auto& parent : event.parents) {
      auto it = index.find(parent);
      if (it == index.end()) continue;
      if (!versions[it->second]) rejected_parent = true;
      else parents.push_back(*versions[it->second]);
    }
    if (rejected_parent) continue;
    if (event.is_delete || !event.receipt) {
      // A deletion passes on the content of its first parent, so a later edit is still measured
      // against the document that was deleted.
      versions[i] = parents.empty() ? Version{} : parents.front();
      continue;
    }
    if (steps.is_final_issued_document) {
      auto edited = receipt_of(event.receipt);
      bool refused = std::any_of(parents.begin(), parents.end(), [&](const Version& p) {
        return p.event != nullptr && edits_final_document(event, edited, p.event->receipt, p.hash, steps);
      });
      // Restating a parent's document unchanged is allowed.
      if (refused) {
        // An event that joins two branches may repeat one of them. With parents X, a final
        // document, and Y, an accepted version that differs, a join equal to Y would be refused
        // because of X, but passes here since it restates Y with the same hash.
        bool restated = std::any_of(event.parents.begin(), event.parents.end(), [&](const std::string& parent) {
          auto it = index.find(parent);
          if (it == index.end()) return false;
          const GraphEvent& p = events[it->second];
          return p.receipt && p.content_hash == event.content_hash && same_receipt(*p.receipt, *event.receipt);
        });
        if (!restated) continue;
      }
    }
    Version version{&event, event.content_hash};
    // An edit that names no content keeps the hash of the first parent that has one: if the import
    // carried hash h and the edit changes just the notes, the edit counts with h.
    if (!version.hash)
      for (const auto& p : parents)
        if (p.hash) {
          version.hash = p.hash;
          break;
        }
    versions[i] = version;
  }
  std::map<std::string, std::optional<std::string>> accepted;
  // Versions without an event have no content, so they appear as accepted with an empty hash.
  for (std::size_t i = 0; i < events.size(); ++i)
    if (versions[i]) accepted[events[i].id] = versions[i]->event != nullptr ? versions[i]->hash : std::nullopt;
  return accepted;
}

// Heads are accepted events that no accepted event names as a parent. A refused event does not
// hide what it builds on: if B follows A and is refused, A remains a head. Two devices that edited
// the same version leave two heads. The pointers lead into the list passed in, which has to stay
// alive and unchanged.
std::vector<const GraphEvent*> receipt_event_heads(const std::vector<GraphEvent>& events) {
  auto accepted = accepted_receipt_versions(events);
  std::set<std::string> named;
  for (const auto& e : events)
    if (accepted.contains(e.id)) named.insert(e.parents.begin(), e.parents.end());
  std::vector<const GraphEvent*> heads;
  for (const auto& e : events)
    if (accepted.contains(e.id) && !named.contains(e.id)) heads.push_back(&e);
  return heads;
}

Result<std::vector<GraphEvent>> load_events_of_receipt(database::Connection& connection, std::string_view receipt_id) {
  // The ids are read to the end before load_event is called for them, in a fixed order that does
  // not depend on when events arrived.
  auto ids = TRY(connection.prepare("SELECT event_id FROM sync_events WHERE receipt_id = ?1 ORDER BY event_id"));
  TRY(ids.bind_all({std::string(receipt_id)}));
  std::vector<std::string> event_ids;
  while (TRY(ids.step())) event_ids.push_back(TRY(ids.text(0)));
  std::vector<GraphEvent> events;
  for (const auto& id : event_ids)
    if (auto event = TRY(load_event(connection, EventKind::receipt, id))) events.push_back(graph_event_of(*event));
  return events;
}

void undo_file_moves(const std::vector<database::FileMove>& undo_moves) {
  // Last move first, because a later move may start where an earlier one ended. Failures are
  // ignored, as this already runs on the way out of an error.
  for (auto it = undo_moves.rbegin(); it != undo_moves.rend(); ++it) (void)database::apply_file_move(*it);
}

// Wraps apply_receipt_heads in a transaction of its own. Rows and files have to agree, and the
// transaction covers just the rows, so the files moved on the way are put back by hand when a step
// fails. The undo list also goes along with the result of the commit, which can fail after all
// moves were made.
Status apply_receipt_events(database::Connection& connection, const fs::path& root,
                            const std::set<std::string>& receipt_ids) {
  auto transaction = TRY(database::Transaction::begin(connection));
  std::vector<database::FileMove> undo_moves;
  auto applied = apply_receipt_heads(connection, root, receipt_ids, undo_moves);
  if (!applied) {
    undo_file_moves(undo_moves);
    return applied;
  }
  return database::rows_or_error_text(transaction.commit(), undo_moves);
}

// Opens no transaction and does not undo moves itself: on an error it returns at once, and
// undo_moves holds what was moved up to then for the caller to reverse. Receipts without an
// accepted event are left as they are.
Status apply_receipt_heads(database::Connection& connection, const fs::path& root,
                           const std::set<std::string>& receipt_ids, std::vector<database::FileMove>& undo_moves) {
  // One time for the whole run, so the receipts trashed by it share the same deletion time.
  const std::string now = utc_now_text();
  std::vector<std::string> group_members;
  for (const auto& receipt_id : receipt_ids) {
    auto events = TRY(load_events_of_receipt(connection, receipt_id));
    auto heads = receipt_event_heads(events);
    if (heads.empty()) continue;
    auto accepted = accepted_receipt_versions(events);
    // Among several heads the greatest event id wins: of "a1", "c7" and "b3" it is "c7". The
    // choice depends on the set of events and not on their order of arrival, so devices with the
    // same events choose the same head.
    const GraphEvent* head = *std::max_element(heads.begin(), heads.end(),
                                               [](const GraphEvent* a, const GraphEvent* b) { return a->id < b->id; });
    // Members are gathered from all heads, not just the chosen one, and trashed after the loop.
    // Done inside it, a member handled later could be written back as a live row.
    for (const GraphEvent* h : heads)
      group_members.insert(group_members.end(), h->deletion_members.begin(), h->deletion_members.end());
    if (!head->is_delete && head->receipt) {
      TRY(check_local_original(connection, root, *head, accepted[head->id], std::nullopt, undo_moves));
      // IS NOT also holds when the stored id is null, where <> would not match. A row that already
      // names the head is not written again.
      TRY(connection.run("UPDATE receipts SET current_event_id = ?1 WHERE id = ?2 AND current_event_id IS NOT ?1",
                         {head->id, receipt_id}));
      continue;
    }
    // A deletion: the row keeps the content it removed, and goes to the trash.
    const GraphEvent* last = nullptr;
    // The content a deletion leaves behind is the accepted edit with the highest revision, and on
    // a tie the greater id: of (3, "a"), (4, "b") and (4, "c") it is the last.
    for (const auto& e : events)
      if (accepted.contains(e.id) && !e.is_delete && e.receipt &&
          (last == nullptr || e.revision > last->revision || (e.revision == last->revision && e.id > last->id)))
        last = &e;
    ReceiptRow row = TRY(read_row(connection, receipt_id));
    // A missing or already trashed row is written anew with that content and keeps its old
    // deletion time, if it had one. A live row already holds content, so just a missing original
    // path is filled in before it goes to the trash below.
    if (last != nullptr && (!row.exists || row.deleted_at)) {
      GraphEvent as_deleted = *last;
      // The content comes from the last edit, but the version written is the deletion, so the
      // plain writer stores the deletion's id in current_event_id.
      as_deleted.id = head->id;
      TRY(check_local_original(connection, root, as_deleted, accepted[last->id], row.deleted_at, undo_moves));
    } else if (last != nullptr) {
      // IS compares null with null as equal, so a row without a hash matches a version without
      // one.
      if (auto synced = TRY(synced_original_path(root, *last->receipt, accepted[last->id])))
        TRY(connection.run("UPDATE receipts SET original_path = ?1 WHERE id = ?2 AND original_path IS NULL AND "
                           "content_hash IS ?3",
                           {synced->string(), receipt_id,
                            accepted[last->id] ? database::SqlValue(*accepted[last->id]) : database::SqlValue()}));
    }
    // The first deletion time is kept and the version id follows the head. A row trashed at t1 by
    // e5 keeps t1 and takes e9 when e9 becomes the head; running it again changes nothing, because
    // the condition no longer holds.
    TRY(connection.run("UPDATE receipts SET deleted_at = COALESCE(deleted_at, ?1), current_event_id = ?2 "
                       "WHERE id = ?3 AND (deleted_at IS NULL OR current_event_id IS NOT ?2)",
                       {now, head->id, receipt_id}));
  }
  // A member that is still live goes to the trash without a new current_event_id, as the deletion
  // event belongs to another receipt.
  for (const auto& member : group_members)
    TRY(connection.run("UPDATE receipts SET deleted_at = COALESCE(deleted_at, ?1) WHERE id = ?2 AND deleted_at IS NULL",
                       {now, member}));
  return {};
}

void set_receipt_row_steps(ReceiptRowSteps steps) { receipt_steps.set(std::move(steps)); }

// Finds receipts that were imported twice and are otherwise untouched, and hands the later copies
// to the installed trash step. Without that step it does nothing.
Status trash_duplicate_imports(database::Connection& connection) {
  ReceiptRowSteps steps = installed_receipt_steps();
  if (!steps.trash) return {};
  static const std::string sql = [] {
    constexpr std::string_view kCompared[] = {
        "kind",          "cancels_receipt_id", "partner_id",       "vendor",          "purpose",
        "invoice_date",  "due_date",           "service_date",     "service_end_date", "invoice_number",
        "net_amount",    "vat_rate",           "vat_amount",       "deductible_vat_amount",
        "vat_amount_eur", "vat_splits_json",   "tax_case",         "gross_amount",    "currency",
        "category",      "tax_payment_json",   "asset_json",       "private_percent", "gift_recipients_json",
        "entertainment_json", "travel_json",   "breakfast_json",   "recurring",       "notes"};
    std::string same;
    for (auto column : kCompared) {
      if (!same.empty()) same += " AND ";
      // IS treats two nulls as equal; with "=" two copies that both lack a due date would not
      // match.
      same += fmt::format("later.{0} IS earlier.{0}", column);
    }
    // Of copies r1, r2 and r3 the query returns r2 and r3, and DISTINCT keeps r3 from appearing
    // twice for its two partners. A copy is left alone once a payment event mentions its id. The
    // last condition takes only receipts whose first event comes from this device, so two devices
    // do not both trash the same copy.
    return fmt::format(
        "WITH pairs AS MATERIALIZED (SELECT DISTINCT later.id AS id, later.current_event_id AS current_event_id "
        "FROM receipts later JOIN receipts earlier ON earlier.content_hash = later.content_hash "
        "AND earlier.id < later.id WHERE later.deleted_at IS NULL AND earlier.deleted_at IS NULL "
        "AND later.status = 'Zu prüfen' AND earlier.status = 'Zu prüfen' AND later.invoice_json IS NULL "
        "AND earlier.invoice_json IS NULL AND {}) "
        "SELECT id, current_event_id FROM pairs WHERE NOT EXISTS (SELECT 1 FROM payment_events "
        "WHERE instr(payment_events.payload_json, pairs.id) > 0) AND (SELECT device_id FROM sync_events "
        "WHERE sync_events.receipt_id = pairs.id ORDER BY revision, event_id LIMIT 1) = ?1",
        same);
  }();
  std::string device = TRY(database::local_device_id(connection));
  // The list is complete before the first receipt is trashed, because trashing changes the rows
  // the query reads.
  std::vector<std::pair<std::string, std::optional<std::string>>> copies;
  {
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all({device}));
    while (TRY(statement.step())) copies.emplace_back(TRY(statement.text(0)), TRY(statement.optional_text(1)));
  }
  for (const auto& [id, version] : copies) TRY(steps.trash(connection, id, version));
  return {};
}

// The list of ignored keys is taken from the final version and applied to both sides, so an edit
// cannot widen it through its own data. Each side is a copy, and the removal concerns invoiceData
// alone; a difference in other fields still counts.
bool receipts_differ_ignoring_volatile(const records::Receipt& final_version, const records::Receipt& edit) {
  std::vector<std::string_view> volatile_keys = tax::quote_workflow_fields(final_version);
  volatile_keys.push_back("deliveryHistory");
  auto strip = [&](records::Receipt receipt) {
    if (receipt.invoiceData && receipt.invoiceData->is_object()) {
      records::Object kept;
      for (const auto& member : receipt.invoiceData->as_object())
        if (std::find(volatile_keys.begin(), volatile_keys.end(), member.key) == volatile_keys.end())
          kept.push_back(member.key, member.value);
      receipt.invoiceData = Value(std::move(kept));
    }
    return receipt;
  };
  return !(strip(final_version) == strip(edit));
}

namespace {
core::Installed<MasterDataSteps> master_steps;

MasterDataSteps installed_master_steps() { return master_steps.get(); }
}  // namespace

void set_master_data_steps(MasterDataSteps steps) { master_steps.set(std::move(steps)); }

// Rebuilds the customers and services tables from the stored master events, unless an installed
// step does it. Both tables are emptied and filled within one transaction, so a failure does not
// commit half a list.
Status rebuild_master_data(database::Connection& connection) {
  if (auto installed = installed_master_steps().rebuild) return installed(connection);
  auto transaction = TRY(database::Transaction::begin(connection));
  struct Latest {
    std::string kind, payload, occurred_at;
  };
  std::map<std::pair<std::string, std::string>, Latest> latest;
  {
    auto statement = TRY(connection.prepare(
        "SELECT entity_type, entity_id, kind, payload_json, occurred_at FROM master_events ORDER BY revision, event_id"));
    // Rows come in revision order, so a later event overwrites an earlier one under the same key.
    // An entity created at 1, changed at 2 and deleted at 3 ends as its deletion and gets no row.
    while (TRY(statement.step()))
      latest[{TRY(statement.text(0)), TRY(statement.text(1))}] =
          Latest{TRY(statement.text(2)), TRY(statement.text(3)), TRY(statement.text(4))};
  }
  // The condition matches the rows with an id but makes SQLite remove them one by one. A DELETE
  // without WHERE may empty the table at once, and the change hook would not be called for its
  // rows.
  TRY(connection.run("DELETE FROM customers WHERE id IS NOT NULL"));
  TRY(connection.run("DELETE FROM services WHERE id IS NOT NULL"));
  for (const auto& [key, entry] : latest) {
    if (entry.kind == "delete") continue;
    Value payload;
    std::string error;
    // The entity id stands in as the key when the payload cannot be read or has no name.
    std::string normalized = key.second;
    if (records::parse_json_to(entry.payload, payload, error) && payload.is_object())
      if (const std::string* name = text_of(payload, "name")) normalized = *name;
    // Lowers ASCII letters only and leaves the bytes of other characters alone: "Ärzte GmbH"
    // becomes "Ärzte gmbh".
    std::transform(normalized.begin(), normalized.end(), normalized.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::string sql = key.first == "service"
                          ? "INSERT INTO services(id, normalized_key, data_json, updated_at) VALUES(?1, ?2, ?3, ?4)"
                          : "INSERT INTO customers(id, normalized_key, data_json, updated_at) VALUES(?1, ?2, ?3, ?4)";
    TRY(connection.run(sql, {key.second, normalized, entry.payload, entry.occurred_at}));
  }
  return transaction.commit();
}

namespace {

// Makes target agree with source at one path. With the path company, name the source's value is
// copied over; if the source has no such value, the name is removed from the target. An empty path
// changes nothing, and neither does a path that runs through something other than an object.
void set_json_path(Value& target, const std::vector<std::string>& path, const Value& source) {
  if (path.empty()) return;
  const Value* found = &source;
  for (const auto& key : path) {
    found = found->is_object() ? found->find(key) : nullptr;
    if (found == nullptr) break;
  }
  Value* at = &target;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (!at->is_object()) return;
    Value* next = at->as_object().find(path[i]);
    // Missing objects on the way are created, as the last key needs one to be set in.
    if (next == nullptr) next = &at->as_object().set(path[i], Value(records::Object{}));
    at = next;
  }
  if (!at->is_object()) return;
  if (found != nullptr) {
    at->as_object().set(path.back(), *found);
  } else {
    // Removal is done by building the object again without the key; the other members keep their
    // order.
    records::Object kept;
    for (const auto& member : at->as_object())
      if (member.key != path.back()) kept.set(member.key, member.value);
    *at = Value(std::move(kept));
  }
}

}  // namespace

// Replays the stored workspace events from the start and stores the settings they end in. Events
// that list changed paths touch those paths alone, so changes made on two devices to different
// settings both survive. If the event before set the name and the address, and the next lists just
// the address, the name stays. No events, or none that count, leave the settings as they are.
Status apply_merged_workspace_events(database::Connection& connection, const fs::path& root) {
  struct Row {
    std::string id;
    std::uint64_t revision;
    std::string occurred_at, device_id;
    Value payload, changed;
  };
  std::vector<Row> rows;
  {
    auto statement = TRY(connection.prepare(
        "SELECT event_id, revision, occurred_at, device_id, payload_json, changed_json FROM workspace_events "
        "ORDER BY revision, event_id"));
    while (TRY(statement.step())) {
      Row row{TRY(statement.text(0)), TRY(statement.non_negative(1)), TRY(statement.text(2)), TRY(statement.text(3)),
              {}, {}};
      std::string error;
      if (!records::parse_json_to(TRY(statement.text(4)), row.payload, error) ||
          !records::parse_json_to(TRY(statement.text(5)), row.changed, error))
        return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) return {};
  std::vector<WorkspaceEventStamp> stamps;
  for (const auto& row : rows) stamps.push_back({row.id, row.revision, row.occurred_at, row.device_id});
  // Several devices may each have written a setup event with revision 0. One of them counts and
  // the others are skipped in the replay, or a later setup would replace the whole settings. The
  // pointer into rows stays valid because no row is added after this.
  auto setup_index = counted_setup_event(stamps);
  const Row* setup = setup_index ? &rows[*setup_index] : nullptr;
  std::optional<Value> current;
  const Value* last_payload = nullptr;
  for (const auto& row : rows) {
    if (row.revision == 0 && &row != setup) continue;
    // An event without a list of paths replaces everything, and so does the first one that counts,
    // since there is nothing yet to change in part.
    bool partial = row.changed.is_array() && !row.changed.as_array().empty();
    if (current && partial) {
      for (const Value& path : row.changed.as_array()) {
        std::vector<std::string> keys;
        if (path.is_array())
          for (const Value& key : path.as_array())
            if (key.is_string()) keys.push_back(key.as_string());
        set_json_path(*current, keys, row.payload);
      }
    } else {
      current = row.payload;
    }
    last_payload = &row.payload;
  }
  if (!current) return {};
  // Settings pieced together from several devices' changes that do not hold
  // as a whole give way to the last event's complete payload; the next change
  // made here then travels as whole settings.
  auto state = records::read_value<workspace::WorkspaceState>(*current);
  if (!state || !validate_workspace_settings(*state)) {
    state = records::read_value<workspace::WorkspaceState>(*last_payload);
    if (!state || !validate_workspace_settings(*state))
      return fail(i18n::translate("core-storage.vaultWorkspaceEventInvalid"));
    TRY(database::write_setting(connection, kWorkspaceReplayFallback, "1"));
  }
  return store_replayed_settings(connection, root, *state);
}

// Decides whether the workspace may still take over another vault's identity. Local workspace
// events exist before any sync, so they count only once exported; for the other kinds a single
// stored row is enough.
Result<bool> workspace_has_synced(database::Connection& connection) {
  if (auto bound = TRY(database::read_setting(connection, "vault_bound")); bound && *bound == "1") return true;
  for (EventKind kind : kEventKinds) {
    std::string sql = kind == EventKind::workspace
                          ? "SELECT EXISTS(SELECT 1 FROM workspace_events WHERE exported_at IS NOT NULL)"
                          : fmt::format("SELECT EXISTS(SELECT 1 FROM {})", kind_info(kind).table);
    auto statement = TRY(connection.prepare(sql));
    if (TRY(statement.step()) && TRY(statement.boolean(0))) return true;
  }
  return false;
}

namespace {

// Payment, tax and master events are stored through their own modules,
// which check them as their own; the other kinds go straight into the outbox.
Result<bool> store_vault_event(database::Connection& connection, const Event& event, const std::string& import_time) {
  if (event.kind == EventKind::master)
    if (auto import = installed_master_steps().import_event) return import(connection, event.value, import_time);
  if (event.kind == EventKind::tax) {
    auto tax_event = records::read_value<tax_events::TaxEvent>(event.value);
    if (!tax_event) return fail(i18n::translate(kind_info(EventKind::tax).invalid_key));
    return tax_events::import_tax_event(connection, *tax_event, import_time);
  }
  if (event.kind != EventKind::payment) return store_event(connection, event, import_time);
  auto payment = records::read_value<records::PaymentEvent>(event.value);
  if (!payment) return fail(i18n::translate(kind_info(EventKind::payment).invalid_key));
  return settlements::store_payment_event(connection, *payment, import_time);
}

}  // namespace

Result<MergeCount> apply_vault_to_database(storage::Storage& storage, const fs::path& root, const VerifiedVault& vault,
                                           MergeMode mode) {
  // Lives until the function returns, so the flag is cleared and the revision raised on the error
  // paths as well.
  QuietMerge quiet(storage);
  MergeCount count;
  const std::string import_time = utc_now_text();
  std::set<std::string> affected;
  bool master_delete = false;
  {
    auto guard = storage.lock_connection_for_swap();
    auto& connection = guard.connection();
    auto transaction = TRY(database::Transaction::begin(connection));
    std::string local_id = TRY(ensure_vault_id(connection));
    // A vault with another id is accepted only by a workspace that has not synced yet; joining two
    // histories would mix the data of two workspaces.
    if (vault.vault_id && *vault.vault_id != local_id) {
      if (!is_canonical_uuid(*vault.vault_id)) return fail(i18n::translate("core-storage.cloudVaultIdentityInvalid"));
      if (TRY(workspace_has_synced(connection)))
        return fail(i18n::translate("core-storage.vaultOfOtherWorkspace",
                                    {{"vault", short_id(*vault.vault_id)}, {"local", short_id(local_id)}}));
      // A workspace that never synced takes the vault's identity over; one
      // setup event carries its current settings into the vault.
      TRY(connection.run("DELETE FROM workspace_events WHERE event_id IS NOT NULL"));
      const auto defaults = workspace::default_workspace_settings(root);
      const auto current = TRY(workspace::load_workspace_state(connection, root));
      TRY(append_workspace_event(connection, defaults.state(), current.state(), 0));
      TRY(database::write_setting(connection, "vault_id", *vault.vault_id));
    }
    // Bank events are left out of this list because they need sorting by revision first; the other
    // kinds are stored in the order of the vault's map.
    for (EventKind kind : {EventKind::receipt, EventKind::workspace, EventKind::master, EventKind::payment,
                           EventKind::filing, EventKind::tax}) {
      for (const auto& [id, value] : vault.of(kind)) {
        if (TRY(store_vault_event(connection, Event{kind, id, value}, import_time))) {
          ++count.events;
          if (kind == EventKind::master)
            if (const std::string* k = text_of(value, "kind"); k != nullptr && *k == "delete") master_delete = true;
        }
      }
    }
    // Bank events in revision order, then by id.
    std::vector<std::pair<std::uint64_t, const std::string*>> bank;
    for (const auto& [id, value] : vault.of(EventKind::bank)) {
      const Value* r = value.find("revision");
      // A revision that is missing or no unsigned integer sorts as 0, ahead of the numbered ones.
      // The pairs (2, "b"), (1, "c") and (2, "a") are recorded as c, a, b.
      bank.push_back({r != nullptr && r->kind() == Value::Kind::unsigned_integer ? r->as_unsigned() : 0, &id});
    }
    std::stable_sort(bank.begin(), bank.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    for (const auto& [revision, id] : bank) {
      auto event = records::read_value<bank_statements::BankEvent>(vault.of(EventKind::bank).at(*id));
      if (!event) return fail(i18n::translate("core-storage.vaultBankEventInvalid"));
      if (TRY(bank_statements::record_bank_event(connection, *event, import_time))) ++count.events;
    }
    // The payment histories with what arrived must form no cycle either.
    if (!vault.of(EventKind::payment).empty()) {
      // Loads the stored payments together with the new ones, because a cycle can close through an
      // event that was already here. The ordered histories are not used further; what counts is
      // whether ordering them fails.
      const auto payments = TRY(settlements::load_payment_events(connection));
      settlements::SettlementState histories;
      TRY(settlements::order_payment_history(payments, histories));
    }
    // The receipts the merge touches, with those linked to them; their
    // versions must still form no cycle.
    affected = TRY(receipts_affected_by_merge(connection, vault));
    std::vector<VersionLink> links;
    for (const auto& receipt : affected)
      for (auto& event : TRY(load_events_of_receipt(connection, receipt)))
        links.push_back(VersionLink{std::move(event.id), receipt, std::move(event.parents)});
    TRY(check_receipt_version_links(links));
    // A check returns here, after all events passed but before the commit and before any file is
    // written. Its count holds the events that would be new and no originals.
    if (mode == MergeMode::check_only) return count;
    TRY(transaction.commit());
  }
  // Originals the workspace lacks: written once, named by their content.
  count.originals = TRY(store_vault_object(storage, root, vault.originals));
  // The first guard ended with its block, since store_vault_object takes this lock itself. The
  // files are written before the rows so that the rows can point to them. The events are committed
  // by now: if a step below fails, merging the same vault again covers the same receipts, because
  // they are derived from what the vault holds and not from what was new.
  auto guard = storage.lock_connection_for_swap();
  if (!affected.empty()) TRY(apply_receipt_events(guard.connection(), root, affected));
  TRY(trash_duplicate_imports(guard.connection()));
  if (!vault.of(EventKind::workspace).empty()) TRY(apply_merged_workspace_events(guard.connection(), root));
  if (!vault.of(EventKind::master).empty()) {
    TRY(rebuild_master_data(guard.connection()));
    // The data of deleted partners leaves the database file, the log included.
    if (master_delete) TRY(database::compact_database(guard.connection()));
  }
  if (count.events > 0 || count.originals > 0) {
    // The merge's own inserts were quiet; the journal watcher hears of the
    // batch once. The signal keeps its permit until the watcher waits again,
    // so a batch applied while it is busy is not missed.
    storage.tracking().event_signal.notify();
  }
  return count;
}

}  // namespace moraven::vault
