/*
 * Decides whether a path the user picked may receive an export, and writes the file once it may.
 * write_export_file holds the workspace for reading throughout, has the target compared with the
 * workspace's own data, then checks extension, size and file name, so a refused export has written
 * nothing. The comparison uses where the target leads on disk, so a symbolic link or ".." in the
 * picked path does not hide a protected place.
 */
#include "backup/export_guards.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"

namespace moraven::backup {

namespace fs = std::filesystem;

// A path that ends in a separator, such as "/tmp/out/", has no file name and is refused.
Result<fs::path> check_parent_folder(const fs::path& target) {
  if (!target.has_filename()) return fail(i18n::translate("core-storage.filePathInvalid"));
  return target.parent_path();
}

// Works upward by recursion. For "/home/u/new/a.pdf" without the folder "new", it fails on the
// file and on "new", makes "/home/u" canonical, then appends "new" and "a.pdf" on the way back.
Result<fs::path> resolve_export_target(const fs::path& target) {
  std::error_code error;
  fs::path canonical = fs::canonical(target, error);
  if (!error) return canonical;
  // Only a missing part lets the search climb to the parent. Any other error, such as a denied
  // permission, leaves open where the path leads and is answered as it is.
  if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return fail(storage::describe_io_error(error));
  }
  const fs::path name = target.filename();
  const fs::path parent = target.parent_path();
  // Ends the recursion where no parent is left to try: a bare missing name has an empty parent,
  // and a root folder is its own parent.
  if (name.empty() || parent.empty() || parent == target) {
    return fail(i18n::translate("core-storage.exportPathInvalid"));
  }
  fs::path resolved = TRY(resolve_export_target(parent));
  // A missing folder followed by ".." names its parent, not itself.
  return (resolved / name).lexically_normal();
}

namespace {

// The resolved target has its links followed, so a candidate that is itself a link matches only in
// its canonical form. A candidate that does not exist can match only as written.
bool same_or_canonical(const fs::path& resolved, const fs::path& candidate) {
  if (storage::same_path_components(resolved, candidate)) return true;
  std::error_code error;
  const fs::path canonical = fs::canonical(candidate, error);
  return !error && storage::same_path_components(resolved, canonical);
}

}  // namespace

Status refuse_export_into_workspace(const fs::path& root, const fs::path& target) {
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return fail(storage::describe_io_error(error));
  const fs::path resolved = TRY(resolve_export_target(target));
  const auto refused = [] {
    return fail(i18n::translate("core-storage.exportIntoWorkspace", {{"backups", "Sicherungen"}}));
  };
  // Both spellings of the root are compared, because the root as given may itself lead through a
  // link.
  for (const char* folder : {"originals", "Belege"}) {
    if (storage::path_within(resolved, canonical_root / folder) ||
        storage::path_within(resolved, root / folder)) {
      return refused();
    }
  }
  // SQLite keeps pending changes and its shared index in the side files, so overwriting one can
  // damage the database as much as overwriting the main file.
  constexpr std::array<const char*, 4> kDatabaseFiles = {"moraven.sqlite3", "moraven.sqlite3-journal",
                                                         "moraven.sqlite3-wal", "moraven.sqlite3-shm"};
  for (const char* file : kDatabaseFiles) {
    if (same_or_canonical(resolved, canonical_root / file) || same_or_canonical(resolved, root / file)) {
      return refused();
    }
  }
  if (storage::same_path_components(resolved, canonical_root)) return refused();
  return {};
}

}  // namespace moraven::backup

namespace moraven::backup {

Status write_export_file(storage::Storage& storage, const std::filesystem::path& target,
                         std::string_view bytes) {
  auto guard = TRY(storage.read_workspace());
  TRY(refuse_export_into_workspace(guard.root(), target));
  const std::string file_name = target.filename().string();
  // The last dot counts: "march.2025.zip" has the extension "zip".
  const auto dot = file_name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
  if (dot == std::string::npos || !database::is_valid_utf8(extension)) {
    return fail(i18n::translate("core-storage.exportExtensionMissing"));
  }
  // Only ASCII letters are lowered, which is enough for the permitted list: "PDF" passes as "pdf".
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  extension = storage::safe_file_name(extension);
  constexpr std::array<std::string_view, 6> kPermitted = {"xml", "pdf", "json", "csv", "zip", "txt"};
  if (std::ranges::find(kPermitted, extension) == kPermitted.end()) {
    return fail(i18n::translate("core-storage.exportExtensionRefused", {{"extension", extension}}));
  }
  // A file of exactly the cap still passes.
  if (bytes.size() > kExportSizeCap) return fail(i18n::translate("core-storage.exportTooLarge"));
  (void)TRY(check_parent_folder(target));
  return storage::write_file_atomically(target, bytes);
}

}  // namespace moraven::backup
