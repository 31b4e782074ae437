#pragma once
// What must hold of a workspace after a program was killed in the middle of
// a write and started again.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace moraven::crash_trials {

struct WorkspaceFacts {
  std::set<std::string> receipts;       // ids of the receipts not in the trash
  std::set<std::string> partners;       // names of the partners
  std::set<std::string> originals;      // file names below originals/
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
// hash) and inside the workspace.
Inspection inspect_workspace(const std::filesystem::path& home);

// The folder an interrupted restore left in a workspace folder, if any.
std::optional<std::filesystem::path> interrupted_rollback(const std::filesystem::path& root);

// The workspace folder of a home with the default location.
std::filesystem::path workspace_root(const std::filesystem::path& home);

}  // namespace moraven::crash_trials
