/*
 * Decides which folder can hold a workspace, copies a workspace to another folder and rewrites the
 * document paths stored with the receipts. relocate_workspace expects a target that passed
 * ensure_relocation_target: it copies the documents, then the database, and changes paths and
 * settings in the copy alone, leaving the source untouched. On failure remove_relocation_copy
 * deletes by fixed names, which is right only because the target was empty before. A workspace
 * that was moved as a whole goes through adopt_workspace_root, which rewrites the paths in place.
 */
#include "workspace/folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/settings.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "storage/computer_binding.hpp"
#include "storage/files.hpp"
#include "workspace/settings.hpp"

namespace moraven::workspace {

namespace fs = std::filesystem;
using storage::describe_io_error;

Status ensure_folder_empty(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail(describe_io_error(error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(describe_io_error(error));
    // The macOS Finder leaves this file in folders it has shown, so it does not count as content.
    if (it->path().filename() != ".DS_Store") return fail(i18n::translate("core-storage.targetNotEmpty"));
  }
  // A failed increment turns the iterator into the end iterator, so its error surfaces here and
  // not in the loop. Without this line a folder read only in part would pass as empty.
  if (error) return fail(describe_io_error(error));
  return {};
}

Result<fs::path> resolve_new_workspace_folder(const fs::path& chosen_text, const std::vector<fs::path>& protected_folders) {
  std::error_code error;
  const fs::path chosen = fs::canonical(chosen_text, error);
  if (error) return fail(describe_io_error(error));
  bool protected_hit = false;
  // A protected folder that cannot be resolved, for instance because it does not exist, is passed
  // over.
  for (const auto& folder : protected_folders) {
    std::error_code canonical_error;
    const fs::path canonical = fs::canonical(folder, canonical_error);
    if (!canonical_error && storage::same_path_components(chosen, canonical)) protected_hit = true;
  }
  // An existing database settles the choice at once, even in a protected folder.
  if (fs::exists(chosen / database::kDatabaseFileName, error)) return chosen;
  // Only an empty, unprotected folder is used directly. With other files in "/d/Docs" the
  // workspace goes into a fixed subfolder, which need not exist yet and is not created here.
  if (!protected_hit && ensure_folder_empty(chosen)) return chosen;
  const fs::path sub = chosen / "Moraven";
  if (!fs::exists(sub, error)) return sub;
  // An existing subfolder is accepted if it holds a database or is empty; otherwise it belongs to
  // something else and is refused.
  if (!fs::exists(sub / database::kDatabaseFileName, error) && !ensure_folder_empty(sub)) {
    return fail(i18n::translate("core-storage.pickedFolderOccupied",
                                {{"folder", sub.string()}, {"file", database::kDatabaseFileName}}));
  }
  return sub;
}

Status ensure_relocation_target(const fs::path& current, const fs::path& target) {
  // Both directions are refused. With a target inside the current root, the copy could walk into
  // its own output.
  if (storage::path_starts_with(target, current) || storage::path_starts_with(current, target)) {
    return fail(i18n::translate("core-storage.relocationTargetInside"));
  }
  return ensure_folder_empty(target);
}

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

Status copy_one_file(const fs::path& source, const fs::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return fail(describe_io_error(errno_code()));
  // O_EXCL makes the call fail if the file exists, so a copy does not overwrite anything.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved before the close, which may change errno.
    const auto error = errno_code();
    ::close(in);
    return fail(describe_io_error(error));
  }
  storage::OutputFile file(out);
  std::error_code failure;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      // The read was interrupted by a signal before it delivered data, so it is simply repeated.
      if (errno == EINTR) continue;
      failure = errno_code();
      break;
    }
    if (got == 0) break;
    if ((failure = file.write_raw(std::string_view(buffer, static_cast<std::size_t>(got))))) break;
  }
  // Forces the data to disk before success is reported, because the workspace is switched to this
  // copy afterwards. It needs the descriptor still open.
  if (!failure && ::fsync(out) != 0) failure = errno_code();
  ::close(out);
  ::close(in);
  if (failure) return fail(describe_io_error(failure));
  return {};
}

}  // namespace

Status copy_folder_tree(const fs::path& source, const fs::path& target) {
  struct stat info {};
  // lstat does not follow links, so a source that is itself a link is refused by the directory
  // check below.
  if (::lstat(source.c_str(), &info) != 0) {
    return fail(i18n::translate("core-storage.workspaceNotTransferred", {{"error", errno_code().message()}}));
  }
  if (!S_ISDIR(info.st_mode)) return fail(i18n::translate("core-storage.transferSpecialFiles"));
  // Must accept a folder that already exists: relocate_workspace creates the top folders before it
  // calls this.
  if (auto error = storage::create_folder(target)) return fail(describe_io_error(error));
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return fail(describe_io_error(error));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(describe_io_error(error));
    // Reports on the entry itself and not on a link's destination, so links are caught before the
    // directory case could follow them out of the workspace.
    const auto status = it->symlink_status(error);
    if (error) return fail(describe_io_error(error));
    const fs::path to = target / it->path().filename();
    if (fs::is_symlink(status)) return fail(i18n::translate("core-storage.transferSpecialFiles"));
    if (fs::is_directory(status)) {
      TRY(copy_folder_tree(it->path(), to));
    } else {
      TRY(copy_one_file(it->path(), to));
    }
  }
  // As in ensure_folder_empty, a failed increment ends the loop, and only this check keeps a
  // partial copy from passing as complete.
  if (error) return fail(describe_io_error(error));
  return {};
}

namespace {

// The part of `path` below `root`, component by component; none outside.
std::optional<fs::path> below(const fs::path& path, const fs::path& root) {
  if (!storage::path_starts_with(path, root)) return std::nullopt;
  fs::path rest;
  // Counts the parts of the root to drop from the path. "/a/W" has three ("/", "a", "W"), so
  // "/a/W/Belege/x.pdf" leaves "Belege/x.pdf". Empty parts and "." are left out on both sides, so
  // a trailing slash does not shift the count.
  std::size_t skip = 0;
  for (const auto& part : root) {
    if (part.empty() || part == ".") continue;
    ++skip;
  }
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    rest /= part;
  }
  return rest;
}

}  // namespace

RebasedPath rebase_stored_path(const std::optional<std::string>& path, const OldRoots& roots, const fs::path& new_root,
                               std::string_view anchor) {
  // An absent path stays absent and is not an error, unlike Outside, which makes the caller stop.
  if (!path) return std::monostate{};
  auto rest = below(*path, roots.first);
  if (!rest) rest = below(*path, roots.second);
  if (!rest || rest->empty()) return Outside{};
  bool first = true;
  for (const auto& part : *rest) {
    // The first part below the root must be the anchor. With anchor "originals",
    // "/a/W/originals/x.pdf" moved to "/b" becomes "/b/originals/x.pdf", while "/a/W/other/x.pdf"
    // is Outside.
    if (first && part != anchor) return Outside{};
    first = false;
    // A ".." could lead out of the new root again, and a part with a root of its own would replace
    // it when joined.
    if (part == ".." || part == "." || part.has_root_name() || part.has_root_directory()) return Outside{};
  }
  return (new_root / *rest).string();
}

Status relink_receipt_paths(database::Connection& connection, const OldRoots& roots, const fs::path& new_root) {
  // All rows share one transaction that is committed at the end, so a single path outside the
  // workspace leaves the table as it was.
  auto transaction = TRY(database::Transaction::begin(connection));
  struct Row {
    std::string id;
    std::optional<std::string> original, filed;
  };
  // Rows are collected and the statement is finished before the updates start, because SQLite does
  // not define whether an open SELECT sees rows changed meanwhile.
  std::vector<Row> rows;
  {
    auto statement = TRY(connection.prepare("SELECT id, original_path, filed_path FROM receipts"));
    while (TRY(statement.step())) {
      rows.push_back({TRY(statement.text(0)), TRY(statement.optional_text(1)), TRY(statement.optional_text(2))});
    }
  }
  const auto as_value = [](const RebasedPath& path) -> database::SqlValue {
    if (const auto* text = std::get_if<std::string>(&path)) return *text;
    return std::monostate{};
  };
  for (const auto& row : rows) {
    const RebasedPath original = rebase_stored_path(row.original, roots, new_root, "originals");
    const RebasedPath filed = rebase_stored_path(row.filed, roots, new_root, "Belege");
    // Has to come before the update: as_value would turn Outside into NULL and lose the path.
    if (std::holds_alternative<Outside>(original) || std::holds_alternative<Outside>(filed)) {
      return fail(i18n::translate("core-storage.receiptOutsideWorkspace", {{"id", row.id}}));
    }
    TRY(connection.run("UPDATE receipts SET original_path = ?1, filed_path = ?2 WHERE id = ?3",
                       {as_value(original), as_value(filed), row.id}));
  }
  return transaction.commit();
}

Status adopt_workspace_root(database::Connection& connection, const fs::path& old_root, const fs::path& new_root) {
  // The new root is also passed as the second old root, so paths already below it stay valid. A
  // repeated run therefore works if the setting, written last, was not stored the first time.
  TRY(relink_receipt_paths(connection, {old_root, new_root}, new_root));
  return database::write_setting(connection, "storage_root", new_root.string());
}

Result<std::optional<fs::path>> former_workspace_root(database::Connection& connection) {
  auto statement =
      TRY(connection.prepare("SELECT original_path FROM receipts WHERE original_path IS NOT NULL LIMIT 1"));
  if (!TRY(statement.step())) return std::optional<fs::path>{};
  fs::path path = TRY(statement.text(0));
  // Climbs from one receipt's path to the nearest folder named "originals" and answers its parent:
  // "/a/W/originals/inbox/x.pdf" gives "/a/W". Reaching the top without finding it gives none.
  while (true) {
    if (path.filename() == "originals") return std::optional<fs::path>(path.parent_path());
    if (!path.has_relative_path()) return std::optional<fs::path>{};
    const fs::path parent = path.parent_path();
    if (parent == path) return std::optional<fs::path>{};
    path = parent;
  }
}

Result<database::Connection> relocate_workspace(database::Connection& connection, const OldRoots& roots,
                                                const fs::path& target) {
  const fs::path& root = roots.first;
  std::optional<database::Connection> copy;
  auto steps = [&]() -> Status {
    if (auto error = storage::create_folder(target / "originals" / "inbox")) return fail(describe_io_error(error));
    if (auto error = storage::create_folder(target / "Belege")) return fail(describe_io_error(error));
    TRY(copy_folder_tree(root / "originals", target / "originals"));
    TRY(copy_folder_tree(root / "Belege", target / "Belege"));
    std::error_code error;
    // Optional, unlike the two folders above, whose absence makes copy_folder_tree fail.
    if (fs::exists(root / "Einkommensteuer", error)) {
      TRY(copy_folder_tree(root / "Einkommensteuer", target / "Einkommensteuer"));
    }
    const fs::path database_file = target / database::kDatabaseFileName;
    const int created = ::open(database_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created < 0) return fail(describe_io_error(errno_code()));
    ::close(created);
    // Copied through the open connection, since a plain file copy could miss changes that are
    // still in SQLite's write-ahead log.
    copy = TRY(database::copy_database_to(connection, database_file));
    TRY(relink_receipt_paths(*copy, roots, target));
    WorkspaceSettings settings = TRY(load_workspace_state(*copy, target));
    // The loaded settings came over with the copied database, so the root and kind are set for the
    // new folder before they are stored.
    settings.storageRoot = target.string();
    settings.storageKind = "custom";
    TRY(store_workspace_settings(*copy, settings));
    TRY(database::migrate_database(*copy));
    return {};
  };
  if (auto done = steps(); !done) {
    if (copy) copy->close();
    return fail(remove_relocation_copy(target, done.error()));
  }
  return std::move(*copy);
}

std::string remove_relocation_copy(const fs::path& target, const std::string& failure) {
  bool leftovers = false;
  for (const char* folder : {"originals", "Belege", "Einkommensteuer"}) {
    std::error_code error;
    fs::remove_all(target / folder, error);
    // A folder or file that was never created is no leftover; only a deletion that really failed
    // is reported.
    if (error && error != std::errc::no_such_file_or_directory) leftovers = true;
  }
  for (const char* file : {"moraven.sqlite3", "moraven.sqlite3-journal", "moraven.sqlite3-wal", "moraven.sqlite3-shm"}) {
    std::error_code error;
    fs::remove(target / file, error);
    if (error && error != std::errc::no_such_file_or_directory) leftovers = true;
  }
  // The original failure stays part of the message, so the cause is not hidden by the failed
  // clean-up.
  if (leftovers) return i18n::translate("core-storage.relocationLeftovers", {{"error", failure}});
  return failure;
}

}  // namespace moraven::workspace
