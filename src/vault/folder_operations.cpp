/*
 * Reads a vault folder into a listing and puts new files into it without replacing one that is
 * there. Reading checks the root first, then lists the two root records and the kind folders;
 * names, kinds, sizes and the number of entries are checked on the way, and the first failure ends
 * the whole read. Publishing compares with a file already present or stages the bytes in a folder
 * beside the target and hard-links them to the final name. Files that iCloud holds back appear as
 * placeholders, and these are reported under the name of the file they stand for.
 */
#include "vault/folder_operations.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "vault/publishing.hpp"

namespace moraven::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlaceholderSuffix = ".icloud";

std::string random_characters() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::string out;
  for (int i = 0; i < 6; ++i) out += alphabet[device() % alphabet.size()];
  return out;
}

// Looks at the entry itself, so a symlink to a regular file gives false, as does a path that
// cannot be examined.
bool is_regular_no_follow(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

Status check_name(const std::string& name) {
  if (database::is_valid_utf8(name)) return {};
  return fail(i18n::translate("core-storage.vaultFileNameInvalid"));
}

// Room for `more` files or placeholders.
Status count_listed(const VaultListing& listing, std::size_t more) {
  // Files and placeholders share one limit, and reaching it exactly is still allowed.
  if (listing.entries.size() + listing.placeholders.size() + more <= kMaxVaultEntries) return {};
  return fail(i18n::translate("core-storage.vaultTooManyEntries"));
}

Status add_listed(VaultListing& listing, const fs::directory_entry& entry, std::string path) {
  std::error_code error;
  // Asking for the size would follow a symlink, so callers must have sorted links out before.
  const std::uint64_t size = entry.file_size(error);
  if (error) return fail(storage::describe_io_error(error));
  const auto written = entry.last_write_time(error);
  if (error) return fail(storage::describe_io_error(error));
  TRY(count_listed(listing, 1));
  auto entry_class = TRY(classify_vault_path(path));
  TRY(check_entry_size(entry_class, size));
  // Takes its copy of the path before the next line moves it away.
  listing.present.insert(path);
  listing.entries.push_back({std::move(path), entry.path(), entry_class, size, file_fingerprint(size, written)});
  return {};
}

// The folder's own files: only the two root records may lie there.
Status check_root_files(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that does not exist has no files to object to; with the later steps treating missing
  // entries alike, it reads as an empty listing.
  if (error == std::errc::no_such_file_or_directory) return {};
  // An error ends the loop, so it has to be looked at again afterwards, or a broken read would
  // pass for a complete one.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    TRY(check_name(name));
    const auto type = it->symlink_status(error).type();
    if (error) break;
    if (type == fs::file_type::directory || type == fs::file_type::symlink || is_ignored_vault_file(name)) continue;
    // Called for its refusal alone; the root records are added to the listing by list_root_record.
    TRY(classify_vault_path(name));
  }
  if (error) return fail(storage::describe_io_error(error));
  return {};
}

Status list_root_record(VaultListing& listing, const fs::path& folder, std::string_view name) {
  const fs::path file = folder / name;
  std::error_code error;
  const auto type = fs::symlink_status(file, error).type();
  // Tested before the error code, because a missing file can set that as well and is no failure
  // here.
  if (type == fs::file_type::not_found) {
    const fs::path placeholder = icloud_placeholder_path(folder, name);
    // A placeholder means that the record exists but is not on this device yet. Failing here keeps
    // the caller from taking the vault for one without this record.
    if (!is_regular_no_follow(placeholder)) return {};
    request_placeholder_download(placeholder);
    return fail(i18n::translate("core-storage.icloudVaultDownloading"));
  }
  if (error) return fail(storage::describe_io_error(error));
  if (type != fs::file_type::regular)
    return fail(i18n::translate("core-storage.vaultRootFileIrregular", {{"file", std::string(name)}}));
  return add_listed(listing, fs::directory_entry(file), std::string(name));
}

Status list_kind_folder(VaultListing& listing, const fs::path& folder, std::string_view kind) {
  const fs::path sub = folder / kind;
  std::error_code error;
  const auto type = fs::symlink_status(sub, error).type();
  // A kind folder that is missing counts as empty; as in list_root_record, this comes before the
  // look at the error code.
  if (type == fs::file_type::not_found) return {};
  if (error) return fail(storage::describe_io_error(error));
  if (type != fs::file_type::directory)
    return fail(i18n::translate("core-storage.vaultFolderIrregular", {{"folder", std::string(kind)}}));
  fs::directory_iterator it(sub, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    const auto entry_type = it->symlink_status(error).type();
    if (error) break;
    const bool ignored = is_ignored_vault_file(name);
    // Folders and links do not stop the read, but unless their names are ignored ones they are
    // noted in passed_over.
    if (entry_type == fs::file_type::directory || entry_type == fs::file_type::symlink) {
      if (!ignored) listing.passed_over.push_back(fmt::format("{}/{}", kind, name));
      continue;
    }
    TRY(check_name(name));
    if (ignored) {
      // Among the ignored names may be a placeholder, such as ".a.json.icloud" for "a.json". It
      // counts towards the limit and enters present under the inner name, so that a file not yet
      // downloaded is not taken for a missing one.
      if (auto inner = vault_entry_from_listing(kind, name)) {
        TRY(count_listed(listing, 1));
        listing.placeholders.push_back(fmt::format("{}/{}", kind, *inner));
        listing.present.insert(listing.placeholders.back());
      }
      continue;
    }
    TRY(add_listed(listing, *it, fmt::format("{}/{}", kind, name)));
  }
  if (error) return fail(storage::describe_io_error(error));
  return {};
}

// Flushes the folder's entries, so that a newly linked name can outlast a crash. Failures are
// passed over, as the file is already in place by then.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status write_new_file(const fs::path& file, std::string_view bytes) {
  // With O_EXCL the call fails on a name that exists, be it a file or a link, so nothing there is
  // opened or cut short.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail(storage::describe_io_error(std::error_code(errno, std::generic_category())));
  storage::OutputFile out(fd);
  Status written = out.write(bytes);
  // The content is flushed before the caller links it, so the final name does not appear ahead of
  // its bytes. After a failure a partial file may remain, which the caller removes.
  if (written && ::fsync(fd) != 0)
    written = fail(storage::describe_io_error(std::error_code(errno, std::generic_category())));
  ::close(fd);
  return written;
}

}  // namespace

Status create_vault_folder(const fs::path& folder) {
  if (auto error = storage::create_folder(folder))
    return fail(i18n::translate("core-storage.vaultNotCreated",
                                {{"folder", folder.string()}, {"error", storage::describe_io_error(error)}}));
  for (auto kind : kVaultKindFolders)
    if (auto error = storage::create_folder(folder / kind)) return fail(storage::describe_io_error(error));
  return {};
}

Result<VaultListing> read_vault_directory(const fs::path& folder) {
  VaultListing listing;
  TRY(check_root_files(folder));
  // The root records are listed before the kind folders, so they stand first in entries when
  // present.
  for (auto name : {kManifestPath, kIdentityPath}) TRY(list_root_record(listing, folder, name));
  for (auto kind : kVaultKindFolders) TRY(list_kind_folder(listing, folder, kind));
  return listing;
}

Result<std::vector<VaultEntry>> scan_vault_folder(const fs::path& folder) {
  const auto listing = TRY(read_vault_directory(folder));
  std::vector<VaultEntry> records;
  for (const auto& entry : listing.entries) {
    // Events and originals stay unread here; what remains is loaded whole, with the size from the
    // listing as the limit for the read.
    if (std::holds_alternative<EventEntry>(entry.entry_class) || std::holds_alternative<OriginalEntry>(entry.entry_class))
      continue;
    records.push_back({entry.path, TRY(read_vault_file(entry.file, entry.size))});
  }
  return records;
}

// A file counts as present even when just its placeholder is here.
bool vault_file_present(const fs::path& folder, std::string_view name) {
  return is_regular_no_follow(folder / name) || is_regular_no_follow(icloud_placeholder_path(folder, name));
}

fs::path icloud_placeholder_path(const fs::path& folder, std::string_view name) {
  // The dot goes before the whole name, so the name must be a plain file name within the folder:
  // "a.json" becomes ".a.json.icloud".
  return folder / fmt::format(".{}{}", name, kPlaceholderSuffix);
}

std::optional<std::string> vault_entry_from_listing(std::string_view folder_name, std::string_view file_name) {
  // The dot and the suffix take 8 bytes, so a name needs at least 9 to leave something inside:
  // "..icloud" is refused, ".a.icloud" gives "a".
  if (file_name.size() <= 1 + kPlaceholderSuffix.size() || !file_name.starts_with('.') ||
      !file_name.ends_with(kPlaceholderSuffix))
    return std::nullopt;
  std::string inner(file_name.substr(1, file_name.size() - 1 - kPlaceholderSuffix.size()));
  // A placeholder for something that could not lie in this folder is no entry. The failed
  // classification becomes an empty optional and not an error.
  if (is_ignored_vault_file(inner) || !classify_vault_path(fmt::format("{}/{}", folder_name, inner)))
    return std::nullopt;
  return inner;
}

Result<std::string> read_vault_file(const fs::path& file, std::uint64_t limit) {
  return storage::read_regular_file(file, limit, i18n::translate("core-storage.vaultFileTooLarge"));
}

void request_placeholder_download(const fs::path& /*placeholder*/) {}

// Gives true when the file was staged and false when it was there before. The local bytes are
// fetched through the reader only where they are needed.
Result<bool> publish_vault_entry(const fs::path& target, const std::string& vault_path, const LocalEntryReader& local) {
  const auto entry = TRY(classify_vault_path(vault_path));
  if (is_regular_no_follow(target)) {
    // An original already in place is accepted by its name, without reading either side.
    if (std::holds_alternative<OriginalEntry>(entry)) return false;
    const std::string bytes = TRY(local());
    const std::string found = TRY(read_vault_file(target, entry_size_limit(entry)));
    TRY(check_entry_unchanged(vault_path, bytes, found));
    return false;
  }
  // Another writer may create the target after the look above; stage_vault_file then accepts equal
  // bytes and refuses different ones.
  TRY(stage_vault_file(target, TRY(local())));
  return true;
}

Status stage_vault_file(const fs::path& target, std::string_view bytes) {
  const fs::path parent = target.parent_path();
  // A bare file name has no parent, and a root folder is its own; neither leaves a place for the
  // staging folder.
  if (parent.empty() || parent == target) return fail(i18n::translate("core-storage.vaultFilePathInvalid"));
  // Staging lies beside the target because a hard link cannot cross file systems.
  const fs::path staging = parent / kStagingFolder;
  if (auto error = storage::create_folder(staging)) return fail(storage::describe_io_error(error));
  {
    std::error_code error;
    // Creating the folder does not show that it is a real one; a link under this name would lead
    // the temporary file elsewhere.
    if (fs::symlink_status(staging, error).type() != fs::file_type::directory || error)
      return fail(i18n::translate("core-storage.vaultStagingUnsafe"));
  }
  const fs::path temporary = staging / (".tmp" + random_characters() + ".part");
  auto remove_temporary = [&] {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  };
  if (auto written = write_new_file(temporary, bytes); !written) {
    remove_temporary();
    return written;
  }
  // A hard link never replaces a file that is there.
  const int linked = ::link(temporary.c_str(), target.c_str());
  // Saved at once, since removing the temporary file can overwrite errno. The removal itself does
  // not harm the target, which is a second name for the same content.
  const int link_error = errno;
  remove_temporary();
  if (linked == 0) {
    sync_folder(parent);
    return {};
  }
  if (link_error != EEXIST)
    return fail(i18n::translate(
        "core-storage.vaultFileUnpublished",
        {{"error", storage::describe_io_error(std::error_code(link_error, std::generic_category()))}}));
  // The name was taken in the meantime. Equal bytes count as published; different bytes, a link or
  // a file that cannot be read end in the conflict text.
  if (is_regular_no_follow(target))
    if (auto found = storage::read_regular_file(target, bytes.size() + 1, ""); found && *found == bytes) return {};
  return fail(i18n::translate("core-storage.vaultEntryConflicting"));
}

std::string file_fingerprint(std::uint64_t size, fs::file_time_type written) {
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(written).time_since_epoch())
          .count();
  // 2048 bytes written one second after the start of 1970 give "2048:1000000000"; times before
  // 1970 are written as 0.
  return fmt::format("{}:{}", size, since_1970 < 0 ? 0 : since_1970);
}

}  // namespace moraven::vault
