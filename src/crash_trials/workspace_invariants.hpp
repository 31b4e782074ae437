#pragma once
// What must hold of a workspace after a program was killed in the middle of
// a write and started again.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace moraven::crash_trials {

struct WorkspaceFacts {
  std::set<std::string> receipts;       // ids of the receipts not in the trash
  std::map<std::string, std::string> vendors;  // the vendor each of them shows, by id
  std::set<std::string> conflicted;     // ids of the receipts whose versions are in conflict
  // (receipt, other receipt) for every entry of a receipt's settlement that
  // offsets it against the other receipt
  std::set<std::pair<std::string, std::string>> offsets;
  std::set<std::string> partners;       // names of the partners
  std::set<std::string> originals;      // file names below originals/
  std::size_t bank_lines = 0;           // statement lines of every bank account
  std::vector<std::string> filings;     // "kind period" of every recorded tax filing
  // The vault entries the workspace accounts for, once it has a vault: the
  // SHA-256 of the bytes it writes for each, by vault path.
  std::map<std::string, std::string> vault_entries;
};

struct Inspection {
  std::vector<std::string> findings;    // what is broken, one sentence each
  bool interrupted_restore = false;     // the start refused with "core-storage.restoreInterrupted"
  WorkspaceFacts facts;
};

// Starts the workspace of `home` as the program does and checks it: the start
// works (or refuses an interrupted restore with its text), the database
// passes `integrity_check`, every receipt has its journal event, and every
// original a receipt names is there, whole (a content-named file matches its
// hash) and inside the workspace, and every filing's protocol is among the originals.
Inspection inspect_workspace(const std::filesystem::path& home);

// The folder an interrupted restore left in a workspace folder, if any.
std::optional<std::filesystem::path> interrupted_rollback(const std::filesystem::path& root);

// The workspace folder of a home with the default location.
std::filesystem::path workspace_root(const std::filesystem::path& home);

}  // namespace moraven::crash_trials
