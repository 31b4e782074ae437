/*
 * Builds one Inspection by handing it through a chain of read steps, which append sentences to the
 * findings and fill in the facts. The database check comes first, because the journal step walks
 * the receipt ids it collected. The originals come before the filings, because protocols are
 * looked up among the file names gathered there. A step that fails midway leaves its remaining
 * facts unfilled and the later steps still run, whereas a workspace that cannot be opened, read or
 * locked ends the inspection at once.
 */
#include "crash_trials/workspace_invariants.hpp"

#include <fmt/format.h>

#include "crash_trials/child_process.hpp"
#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "receipts/settlement_reads.hpp"
#include "settlements/replay.hpp"
#include "storage/files.hpp"
#include "storage/opening.hpp"
#include "storage/storage.hpp"
#include "vault/conflicts.hpp"
#include "vault/filing_events.hpp"
#include "vault/publishing.hpp"

namespace moraven::crash_trials {

namespace fs = std::filesystem;

namespace {

// Tells a content name, the 64 lower-case hex digits of a SHA-256, from other file names.
// Upper-case digits do not count, so such a file is listed but its hash is not compared.
bool is_hex_name(std::string_view stem) {
  return stem.size() == 64 && stem.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Fills the receipts, vendors, partners and bank line count while checking each receipt row. A
// query that cannot be prepared ends the check, so the facts after it stay empty.
void check_database(database::Connection& connection, const fs::path& root, Inspection& inspection) {
  auto& findings = inspection.findings;
  {
    auto statement = connection.prepare("PRAGMA integrity_check");
    // SQLite answers a sound database with the single text "ok" and a damaged one with
    // descriptions of the damage. A failed step counts as damage too, and the tables are then not
    // read at all.
    if (!statement || !statement->step().value_or(false) || statement->text(0).value_or("") != "ok") {
      findings.push_back("the database fails integrity_check");
      return;
    }
  }
  // Column 3 is true for a receipt in the trash. Column 4 is true when the receipt has no event or
  // its event is stored, so it is false just for a reference that leads nowhere.
  auto rows = connection.prepare(
      "SELECT id, original_path, current_event_id, deleted_at IS NOT NULL,"
      " current_event_id IS NULL OR EXISTS (SELECT 1 FROM sync_events WHERE event_id = current_event_id), vendor,"
      " filed_path FROM receipts");
  if (!rows) {
    findings.push_back("the receipts cannot be read: " + rows.error());
    return;
  }
  // Resolved once, so that a symbolic link in the path of the root does not make its own files
  // seem to lie outside.
  const fs::path inside = fs::weakly_canonical(root);
  while (rows->step().value_or(false)) {
    const std::string id = rows->text(0).value_or("");
    const auto original = rows->optional_text(1).value_or(std::nullopt);
    const auto event = rows->optional_text(2).value_or(std::nullopt);
    const bool trashed = rows->integer(3).value_or(0) != 0;
    if (!trashed) {
      inspection.facts.receipts.insert(id);
      inspection.facts.vendors[id] = rows->text(5).value_or("");
    }
    if (!event) findings.push_back(fmt::format("receipt {} has no journal event", id));
    else if (rows->integer(4).value_or(0) == 0) findings.push_back(fmt::format("receipt {} names a journal event that is not stored", id));
    // A receipt in the trash still needs its journal event, checked above, but its files are not
    // looked for.
    if (trashed) continue;
    const auto filed = rows->optional_text(6).value_or(std::nullopt);
    std::error_code missing;
    // symlink_status does not follow links, so a symbolic link in place of the document counts as
    // not there. Unlike the original, a filed document may lie outside the workspace.
    if (filed && !filed->empty() && !fs::is_regular_file(fs::symlink_status(fs::path(*filed), missing)))
      findings.push_back(fmt::format("receipt {} names the filed document {}, which is not there", id, *filed));
    if (!original || original->empty()) continue;
    const fs::path file(*original);
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
      findings.push_back(fmt::format("receipt {} names the original {}, which is not there", id, *original));
      continue;
    }
    const fs::path canonical = fs::weakly_canonical(file, error);
    // The added slash keeps a sibling folder from passing: /home/a/Moraven2/x.pdf starts with
    // /home/a/Moraven but not with /home/a/Moraven/.
    if (!canonical.string().starts_with(inside.string() + "/"))
      findings.push_back(fmt::format("the original of receipt {} lies outside the workspace: {}", id, *original));
  }
  // The names go into a set, so partners of the same name count once, and a partner without a name
  // appears as the empty text.
  auto partners = connection.prepare("SELECT json_extract(data_json, '$.name') FROM customers");
  if (!partners) {
    findings.push_back("the partners cannot be read: " + partners.error());
    return;
  }
  while (partners->step().value_or(false)) inspection.facts.partners.insert(partners->text(0).value_or(""));
  auto lines = connection.prepare("SELECT COUNT(*) FROM bank_lines");
  // COUNT(*) gives one row even for an empty table, so a missing row means the read failed.
  if (!lines || !lines->step().value_or(false)) {
    findings.push_back("the bank lines cannot be read");
    return;
  }
  inspection.facts.bank_lines = static_cast<std::size_t>(lines->integer(0).value_or(0));
}

// The open conflicts and the offsets between the settlements of the live receipts.
void read_journal_state(database::Connection& connection, Inspection& inspection) {
  auto conflicted = vault::conflicted_receipt_ids(connection);
  if (!conflicted) {
    inspection.findings.push_back("the conflicts cannot be read: " + conflicted.error());
    return;
  }
  inspection.facts.conflicted = std::move(*conflicted);
  // Needs the receipt ids check_database has put into the facts; receipts in the trash are not
  // among them.
  for (const std::string& id : inspection.facts.receipts) {
    auto settlement = settlements::settlement_of_receipt(connection, id, receipts::settlement_reads());
    if (!settlement) {
      inspection.findings.push_back(fmt::format("the settlement of receipt {} cannot be read: {}", id, settlement.error()));
      return;
    }
    // The outer result says whether the read worked, the inner one whether the receipt has a
    // settlement; having none is no finding.
    if (!*settlement) continue;
    for (const auto& entry : (*settlement)->entries)
      if (entry.offsetReceiptId) inspection.facts.offsets.emplace(id, *entry.offsetReceiptId);
  }
}

// Records a hash per entry rather than its bytes, which is enough to compare two inspections. An
// entry that cannot be read becomes a finding and the others are still read.
void read_vault_entries(database::Connection& connection, const fs::path& root, Inspection& inspection) {
  // A workspace that never synced has no vault to account for.
  auto paths = vault::list_workspace_vault_paths(connection, root);
  if (!paths) return;
  for (const std::string& path : *paths) {
    auto bytes = vault::read_local_vault_entry(connection, root, path);
    if (!bytes) inspection.findings.push_back(fmt::format("the vault entry {} cannot be read: {}", path, bytes.error()));
    else inspection.facts.vault_entries[path] = storage::sha256_hex(*bytes);
  }
}

// Lists the files below originals/ by bare file name, without their subfolder, which is the form
// check_filings looks up. A folder that is missing or cannot be opened sets the error and ends the
// loop without a finding.
void check_originals(const fs::path& root, Inspection& inspection) {
  std::error_code error;
  const fs::path folder = root / "originals";
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const std::string stem = it->path().stem().string();
    inspection.facts.originals.insert(it->path().filename().string());
    // The stem leaves out the extension, so a file named by 64 hex digits and .pdf is compared by
    // the digits alone. A file cut short by the kill no longer matches its name.
    if (is_hex_name(stem) && storage::sha256_hex(file_text(it->path())) != stem)
      inspection.findings.push_back("the original " + it->path().string() + " does not match its content name");
  }
}

// The recorded filings; each protocol a filing names must be among the originals.
void check_filings(storage::Storage& storage, Inspection& inspection) {
  auto filings = vault::load_workspace_filings(storage);
  if (!filings) {
    inspection.findings.push_back("the filings cannot be read: " + filings.error());
    return;
  }
  for (const records::Filing& filing : *filings) {
    inspection.facts.filings.push_back(filing.kind + " " + filing.period);
    if (filing.protocolFile && !inspection.facts.originals.contains(*filing.protocolFile))
      inspection.findings.push_back(fmt::format("the filing {} {} names the protocol {}, which is not there",
                                                filing.kind, filing.period, *filing.protocolFile));
  }
}

}  // namespace

// Takes the first match in directory order, which is unspecified if there are several. A folder
// that cannot be read gives none.
std::optional<fs::path> interrupted_rollback(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error))
    if (entry.path().filename().string().starts_with(".restore-rollback-")) return entry.path();
  return std::nullopt;
}

fs::path workspace_root(const fs::path& home) { return home / "Documents" / "Moraven"; }

// Returns early with empty facts when the workspace does not open, so a caller has to look at
// interrupted_restore and the findings before it compares facts.
Inspection inspect_workspace(const fs::path& home) {
  Inspection inspection;
  const fs::path documents = workspace_root(home);
  auto storage = storage::open_stored_workspace(documents, home / ".config" / "moraven");
  if (!storage) {
    // The stored location may point elsewhere (after a move); the rollback is looked for where the start looked.
    const auto rollback = interrupted_rollback(documents);
    // The whole text is compared, with the rollback folder and the backup folder filled in. A
    // rollback folder beside a different error is therefore still reported as a failed start.
    if (rollback && storage.error() == i18n::translate("core-storage.restoreInterrupted",
                                                       {{"rollback", rollback->string()},
                                                        {"backups", (documents / "Sicherungen").string()}})) {
      inspection.interrupted_restore = true;
      return inspection;
    }
    inspection.findings.push_back("the next start fails: " + storage.error());
    return inspection;
  }
  auto workspace = (*storage)->read_workspace();
  if (!workspace) {
    inspection.findings.push_back("the started workspace cannot be read: " + workspace.error());
    return inspection;
  }
  // The root comes from the opened workspace, since it may differ from the default folder after a
  // move.
  const fs::path root = workspace->root();
  {
    // The guard lives just for this block; check_filings below goes through the storage itself and
    // not through this connection.
    auto guard = (*storage)->lock_workspace_connection();
    if (!guard) {
      inspection.findings.push_back("the workspace database is not open: " + guard.error());
      return inspection;
    }
    check_database(guard->connection(), root, inspection);
    read_journal_state(guard->connection(), inspection);
    read_vault_entries(guard->connection(), root, inspection);
  }
  check_originals(root, inspection);
  check_filings(**storage, inspection);
  return inspection;
}

}  // namespace moraven::crash_trials
