/*
 * Writes a workspace backup as a ZIP archive and reads such archives back under strict checks.
 * Writing copies the database, queues files and manifest, and lets libzip stream them when the
 * archive is closed; the result then goes through the same verification as any other archive
 * before it is moved to the target. Scanning walks the entries once, refusing bad names,
 * duplicates, links and excess size, and hashes the content; adoption matches the receipts against
 * the resulting name-to-hash map. Verification joins the two by adopting the extracted database in
 * a temporary folder.
 */
#include "backup/archive.hpp"

#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include "backup/adoption.hpp"
#include "backup/export_guards.hpp"
#include "core/failure_points.hpp"
#include "database/settings.hpp"
#include "database/storage_fault.hpp"
#include "database/uuid.hpp"
#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "records/json.hpp"
#include "storage/file_types.hpp"
#include "storage/files.hpp"
#include "storage/storage.hpp"

namespace moraven::backup {

namespace fs = std::filesystem;

namespace {

std::string io_text(int error_number) {
  return storage::describe_io_error(std::error_code(error_number, std::generic_category()));
}

// `zip_discard` drops an archive without writing pending changes, so leaving early never finishes
// a half-filled one. After a successful `zip_close` the handle is already freed and must be
// released from the pointer.
struct ZipCloser {
  void operator()(zip_t* archive) const {
    if (archive != nullptr) zip_discard(archive);
  }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const {
    if (file != nullptr) zip_fclose(file);
  }
};

// DOS dates pack the years since 1980, the month and the day: 0, 1 and 1 give 33. One fixed stamp
// keeps the files' own times out of the entries.
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint16_t kDosTimeMidnight = 0;

// libzip's words, unless a full disk or a read-only or denied folder failed it.
std::string zip_text(zip_t* archive) {
  zip_error_t* error = zip_get_error(archive);
  if (zip_error_system_type(error) == ZIP_ET_SYS)
    if (auto text = database::storage_fault_text(zip_error_code_system(error))) return *text;
  return zip_strerror(archive);
}

// Adds one file entry, streamed from disk when the archive is written.
Status add_file_entry(zip_t* archive, const std::string& name, const fs::path& file, bool compress) {
  // Only the path is recorded here, so the file must stay in place and unchanged until `zip_close`
  // reads it.
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, 0);
  if (source == nullptr) return fail(zip_text(archive));
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // `zip_file_add` takes over the source only when it succeeds; after a failure it is still ours
    // to free.
    zip_source_free(source);
    return fail(zip_text(archive));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, compress ? 6 : 0) !=
          0 ||
      zip_file_set_dostime(archive, at, kDosTimeMidnight, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0100644u) << 16) != 0) {
    return fail(zip_text(archive));
  }
  return {};
}

// The bytes are not copied: the last argument 0 leaves them with the caller, who must keep them
// alive until `zip_close`.
Status add_buffer_entry(zip_t* archive, const std::string& name, const std::string& bytes) {
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  if (source == nullptr) return fail(zip_text(archive));
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return fail(zip_text(archive));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 6) != 0 ||
      zip_file_set_dostime(archive, at, kDosTimeMidnight, kDosDate1980, 0) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, (0100644u) << 16) != 0) {
    return fail(zip_text(archive));
  }
  return {};
}

// Descends depth first; a file `2025/a.pdf` below the folder becomes `originals/2025/a.pdf` with
// the prefix `originals`. Folders get no entry of their own, so an empty one leaves no trace in
// the archive.
Status add_folder_to_backup(zip_t* archive, const fs::path& folder, const std::string& prefix) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return fail(i18n::translate("core-storage.workspaceNotBackedUp", {{"error", error.message()}}));
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail(storage::describe_io_error(error));
    std::string file_name = it->path().filename().string();
    // The scan refuses entry names with backslashes, so they become slashes here;
    // `backup_entry_name` does the same to stored paths, which keeps both sides matching.
    std::ranges::replace(file_name, '\\', '/');
    const std::string name = prefix + "/" + file_name;
    const fs::file_status status = it->symlink_status(error);
    if (error) return fail(storage::describe_io_error(error));
    if (fs::is_symlink(status)) return fail(i18n::translate("core-storage.backupSpecialFiles"));
    if (fs::is_directory(status)) {
      TRY(add_folder_to_backup(archive, it->path(), name));
    } else if (fs::is_regular_file(status)) {
      TRY(add_file_entry(archive, name, it->path(), worth_compressing(file_name)));
    } else {
      // Pipes, sockets and devices cannot be archived as files either.
      return fail(i18n::translate("core-storage.backupSpecialFiles"));
    }
  }
  return {};
}

Status fsync_file(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_text(errno));
  const int synced = ::fsync(fd);
  // Saved at once, because `close` may change errno.
  const int error_number = errno;
  ::close(fd);
  if (synced != 0) return fail(io_text(error_number));
  return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

// A relative entry name made of plain components ("/" separated).
bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  std::string_view rest = name;
  // Looks at one component per round: `a//b` fails on its empty second one and `a/../b` on `..`,
  // while the folder entry `originals/` passes.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);  // a trailing "/" ends the loop: a folder entry
  }
  return true;
}

// The prefixes end in a slash, so `originals/` and what lies below it pass, but a plain file
// called `originals` or a path such as `originals2/a` does not.
bool is_accepted_entry_name(std::string_view name) {
  if (name == "manifest.json" || name == "moraven.sqlite3") return true;
  for (std::string_view folder : {"originals/", "Belege/", "Einkommensteuer/"}) {
    if (name.starts_with(folder)) return true;
  }
  return false;
}

// The manifest as read: a missing key or a value of the wrong kind or out of
// range makes it invalid.
struct ManifestRead {
  std::string product;
  std::uint64_t formatVersion = 0;
  std::string createdAt;
};

Result<ManifestRead> read_manifest(std::string_view text) {
  const std::string invalid = i18n::translate("core-storage.backupManifestInvalid");
  auto value = records::read_json<records::Value>(text);
  if (!value || !value->is_object()) return fail(invalid);
  const records::Value* product = value->find("product");
  const records::Value* version = value->find("formatVersion");
  const records::Value* created = value->find("createdAt");
  if (product == nullptr || !product->is_string() || version == nullptr || created == nullptr ||
      !created->is_string()) {
    return fail(invalid);
  }
  // The number is kept in 64 bits until this check, so that a value such as 257 is refused instead
  // of turning into 1 when it is narrowed to one byte later.
  if (version->kind() != records::Value::Kind::unsigned_integer || version->as_unsigned() > 255)
    return fail(invalid);
  return ManifestRead{product->as_string(), version->as_unsigned(), created->as_string()};
}

Status check_manifest(const ManifestRead& manifest) {
  // Asked before the date is looked at, so a later format is reported as newer even if its
  // creation time does not parse. Versions 1 and 2 pass; 0 is unknown.
  if (manifest.product == "Moraven" && manifest.formatVersion >= 3) {
    return fail(i18n::translate("core-storage.backupNewer"));
  }
  if (manifest.product != "Moraven" || manifest.formatVersion == 0 ||
      !is_rfc3339_date_time(manifest.createdAt)) {
    return fail(i18n::translate("core-storage.backupFormatUnknown"));
  }
  return {};
}

}  // namespace

// Gives UTC with 0, 3, 6 or 9 fraction digits, the shortest of these that loses nothing: 250 ms
// becomes `.250` and 250 µs `.000250`.
std::string backup_time_text(std::chrono::system_clock::time_point time) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  auto seconds = nanos / 1'000'000'000;
  auto fraction = nanos % 1'000'000'000;
  // Division rounds towards zero, so a time before 1970 can leave a negative remainder. One
  // nanosecond before the epoch gives 0 and -1, which becomes second -1 with 999999999, that is
  // 23:59:59.999999999.
  if (fraction < 0) {
    fraction += 1'000'000'000;
    seconds -= 1;
  }
  const std::chrono::sys_seconds whole{std::chrono::seconds(seconds)};
  std::string text = fmt::format("{:%Y-%m-%dT%H:%M:%S}", whole);
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      text += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      text += fmt::format(".{:06}", fraction / 1'000);
    } else {
      text += fmt::format(".{:09}", fraction);
    }
  }
  return text + "+00:00";
}

// The shortest accepted text, `2025-01-01T00:00:00Z`, has 20 characters; that length is checked
// before the fixed positions are indexed.
bool is_rfc3339_date_time(std::string_view t) {
  // YYYY-MM-DD(T|t| )HH:MM:SS(.fraction)?(Z|z|(+|-)HH:MM)
  if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' ||
      !digits(t, 8, 2)) {
    return false;
  }
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' || !digits(t, 17, 2))
    return false;
  const int month = (t[5] - '0') * 10 + (t[6] - '0');
  const int day = (t[8] - '0') * 10 + (t[9] - '0');
  const int hour = (t[11] - '0') * 10 + (t[12] - '0');
  const int minute = (t[14] - '0') * 10 + (t[15] - '0');
  const int second = (t[17] - '0') * 10 + (t[18] - '0');
  // Second 60 is allowed because RFC 3339 provides for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::size_t at = 19;
  if (at < t.size() && t[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < t.size() && is_digit(t[at])) ++at;
    if (at == start) return false;
  }
  if (at >= t.size()) return false;
  if (t[at] == 'Z' || t[at] == 'z') return at + 1 == t.size();
  if (t[at] != '+' && t[at] != '-') return false;
  if (!digits(t, at + 1, 2) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2)) return false;
  return at + 6 == t.size();
}

std::string manifest_text(const Manifest& manifest) {
  return fmt::format("{{\n  \"createdAt\": {},\n  \"formatVersion\": {},\n  \"product\": {}\n}}",
                     records::write_json(manifest.createdAt), manifest.formatVersion,
                     records::write_json(manifest.product));
}

bool worth_compressing(std::string_view file_name) {
  return storage::is_unusual_document_extension(file_name);
}

// Collects the keys that adoption replaces. A key without a value is left out, and adoption then
// removes the backup's value without writing one from here.
Result<std::map<std::string, std::string>> device_local_settings(database::Connection& connection) {
  std::map<std::string, std::string> settings;
  for (const char* key : {"theme", "storage_kind", "device_id"}) {
    auto value = TRY(database::read_setting(connection, key));
    if (value) settings.emplace(key, std::move(*value));
  }
  return settings;
}

// Builds the archive beside the target under a temporary name, verifies it, and moves it into
// place last, so the target is not replaced until the new backup has passed the checks.
Status write_backup_archive(storage::Storage& storage, const fs::path& root, const fs::path& target,
                            MissingOriginals missing) {
  TRY(refuse_export_into_workspace(root, target));
  if (!target.has_parent_path() || !target.has_filename()) {
    return fail(i18n::translate("core-storage.backupPathInvalid"));
  }
  if (auto error = storage::create_folder(target.parent_path()))
    return fail(storage::describe_io_error(error));
  const std::string uuid = database::new_uuid_v4();
  auto temp = TRY(backup_temp_folder());
  const fs::path copy = temp.path() / "moraven.sqlite3";
  const fs::path folder = TRY(check_parent_folder(target));
  // The part file lies in the target's own folder, so the final move stays within it; the UUID
  // keeps two runs from using one name.
  const fs::path part = (folder.empty() ? fs::path(".") : folder) / (".backup-" + uuid + ".part");

  // From here on a failure removes the temporary archive.
  const auto result = [&]() -> Status {
    TRY(failure_point("backup:copy-database"));
    {
      // The workspace connection is held only for this copy, not while the files are packed.
      auto connection = storage.lock_connection_for_swap();
      auto copied = TRY(database::copy_database_to(connection.connection(), copy));
      // Adoption needs this root to strip it from the stored paths; it refuses a database without
      // one.
      TRY(database::write_setting(copied, "storage_root", root.string()));
      copied.close();
    }
    int error = 0;
    ZipArchive archive(zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) {
      zip_error_t details;
      zip_error_init_with_code(&details, error);
      std::string text = zip_error_strerror(&details);
      zip_error_fini(&details);
      return fail(std::move(text));
    }
    TRY(add_file_entry(archive.get(), "moraven.sqlite3", copy, true));
    Manifest manifest;
    manifest.createdAt = backup_time_text(std::chrono::system_clock::now());
    const std::string manifest_bytes = manifest_text(manifest);
    TRY(add_buffer_entry(archive.get(), "manifest.json", manifest_bytes));
    TRY(add_folder_to_backup(archive.get(), root / "originals", "originals"));
    TRY(add_folder_to_backup(archive.get(), root / "Belege", "Belege"));
    // This folder may be absent; the two above must exist, because listing a missing folder fails.
    std::error_code kind_error;
    if (fs::is_directory(fs::symlink_status(root / "Einkommensteuer", kind_error))) {
      TRY(add_folder_to_backup(archive.get(), root / "Einkommensteuer", "Einkommensteuer"));
    }
    TRY(failure_point("backup:write-archive"));
    // Here libzip reads the queued files and writes the archive. On success it frees the handle,
    // hence the release; on failure the handle stays ours, so its error can still be read and the
    // closer discards it.
    if (zip_close(archive.get()) != 0) return fail(zip_text(archive.get()));
    (void)archive.release();
    // Flushed before the move, so the target name does not come to stand for content not yet on
    // disk.
    TRY(fsync_file(part));
    (void)TRY(verify_backup_archive(part, root, AdoptionMode::check_only, missing));
    // Verification has by now compared the packed originals with the hashes in the database copy,
    // so one that no longer matches has stopped the backup.
    TRY(failure_point("backup:move-to-target"));
    return storage::move_file(part, target);
  }();
  if (!result) {
    std::error_code ignored;
    fs::remove(part, ignored);
  }
  return result;
}

// Checks the entries in one pass and hashes their content, writing to `staging` only the database
// or, on request, everything. Staging must not already hold these files, since each is created
// anew. The returned map has files only, without manifest and folders.
Result<BackupScan> scan_backup_archive(const fs::path& archive_path, const fs::path& staging,
                                       Extraction extraction) {
  std::error_code error;
  if (!fs::is_regular_file(archive_path, error)) {
    return fail(i18n::translate("core-storage.backupFileUnavailable"));
  }
  if (auto created = storage::create_folder(staging)) return fail(storage::describe_io_error(created));
  // Opening the file once by hand gives the system's own reason, such as missing permission, which
  // the plain message for an unreadable archive would hide.
  const int probe = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return fail(io_text(errno));
  ::close(probe);
  // An archive that fails the reader's consistency checks is still scanned,
  // so that duplicate or unsafe names are named as such, but it is never
  // accepted.
  int open_error = 0;
  ZipArchive archive(zip_open(archive_path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error));
  const bool consistent = archive != nullptr;
  if (!archive) archive.reset(zip_open(archive_path.c_str(), ZIP_RDONLY, &open_error));
  if (!archive) return fail(i18n::translate("core-storage.backupUnreadable"));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return fail(i18n::translate("core-storage.backupUnreadable"));
  if (static_cast<std::uint64_t>(count) > kMaxEntries)
    return fail(i18n::translate("core-storage.backupTooManyFiles"));

  BackupScan scan;
  std::optional<Manifest> manifest;
  bool database_seen = false;
  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) return fail(zip_text(archive.get()));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
      return fail(i18n::translate("core-storage.backupEncrypted"));
    }
    if ((stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
      return fail(i18n::translate("core-storage.backupUnreadable"));
    }
    const std::string name = stat.name;
    if (!is_safe_entry_name(name)) return fail(i18n::translate("core-storage.backupUnsafePath"));
    // The manifest is never put into the map, so it needs its own test. Folder entries stay in the
    // map until the end, so a repeated one is caught too.
    if (scan.hashes.contains(name) || (name == "manifest.json" && manifest)) {
      return fail(i18n::translate("core-storage.backupDuplicateEntries"));
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Archives made on Unix keep the file mode in the upper 16 bits; this pattern in its type bits
    // marks a symbolic link.
    if (zip_file_get_external_attributes(archive.get(), index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0xF000) == 0xA000) {
      return fail(i18n::translate("core-storage.backupSymlinks"));
    }
    if (!is_accepted_entry_name(name))
      return fail(i18n::translate("core-storage.backupUnknownEntry", {{"name", name}}));
    const std::uint64_t size = stat.size;
    // `total` never exceeds the limit, so the subtraction cannot wrap, whereas `total + size`
    // could with a huge declared size. With a limit of 100 and 90 used, a size of 20 is refused
    // because only 10 are left.
    if (size > kMaxTotalBytes - total) return fail(i18n::translate("core-storage.backupTooLarge"));
    total += size;
    if (name.ends_with('/')) {
      if (extraction == Extraction::everything) {
        if (auto created = storage::create_folder(staging / name))
          return fail(storage::describe_io_error(created));
      }
      scan.hashes.emplace(name, std::string());
      continue;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive.get(), index, 0));
    if (!entry) return fail(zip_text(archive.get()));
    if (name == "manifest.json") {
      const std::string invalid = i18n::translate("core-storage.backupManifestInvalid");
      if (size > kMaxManifestBytes) return fail(invalid);
      // One byte more than declared, so that content longer than its stated size shows: a size of
      // 100 that yields 101 bytes fails the comparison below, as does one that yields 99.
      std::string text(size + 1, '\0');
      std::uint64_t got = 0;
      while (got < size + 1) {
        const zip_int64_t n = zip_fread(entry.get(), text.data() + got, size + 1 - got);
        if (n < 0) return fail(i18n::translate("core-storage.backupIncomplete"));
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
      }
      if (got != size) return fail(invalid);
      text.resize(got);
      const ManifestRead read = TRY(read_manifest(text));
      TRY(check_manifest(read));
      manifest = Manifest{read.createdAt, static_cast<std::uint8_t>(read.formatVersion), read.product};
      continue;
    }
    // The database is written out in both modes because verification opens it.
    const bool write_out = extraction == Extraction::everything || name == "moraven.sqlite3";
    int fd = -1;
    if (write_out) {
      const fs::path out = staging / name;
      if (auto created = storage::create_folder(out.parent_path()))
        return fail(storage::describe_io_error(created));
      // O_EXCL refuses a file that is already there. That also catches names the map sees as
      // different but the file system treats as one, such as `A.pdf` and `a.pdf` where case is
      // ignored.
      fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) return fail(i18n::translate("core-storage.backupDuplicateEntries"));
        return fail(io_text(errno));
      }
    }
    const auto close_fd = [&fd] {
      if (fd >= 0) ::close(fd);
      fd = -1;
    };
    storage::Sha256Stream hash;
    std::uint64_t got = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) {
        close_fd();
        return fail(i18n::translate("core-storage.backupIncomplete"));
      }
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
      // The block that passes the declared size is neither hashed nor written; the size check
      // after the loop then refuses the archive.
      if (got > size) break;
      hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (fd >= 0) {
        const char* at = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        while (left > 0) {
          const ssize_t written = ::write(fd, at, left);
          if (written < 0) {
            if (errno == EINTR) continue;
            const int error_number = errno;
            close_fd();
            return fail(io_text(error_number));
          }
          at += written;
          left -= static_cast<std::size_t>(written);
        }
      }
    }
    if (got != size) {
      close_fd();
      return fail(i18n::translate("core-storage.backupIncomplete"));
    }
    // `close` can report a write error that came late, so its result counts. The descriptor is not
    // closed a second time after a failure.
    if (fd >= 0 && ::close(fd) != 0) {
      fd = -1;
      return fail(io_text(errno));
    }
    fd = -1;
    scan.hashes.emplace(name, hash.hex());
    if (name == "moraven.sqlite3") database_seen = true;
    if (name.starts_with("originals/")) {
      ++scan.originalCount;
      scan.originalBytes += size;
    }
  }
  if (!database_seen) return fail(i18n::translate("core-storage.backupDatabaseMissing"));
  if (!manifest) return fail(i18n::translate("core-storage.backupManifestMissing"));
  // The failed consistency check counts only now, so that more telling errors found on the way
  // come first.
  if (!consistent) return fail(i18n::translate("core-storage.backupUnreadable"));
  if (extraction == Extraction::everything) {
    // One flush of the staging folder's file system instead of one per file:
    // the same guarantee before the swap, without ten thousand waits.
    const int folder = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return fail(io_text(errno));
    const int synced = ::syncfs(folder);
    const int error_number = errno;
    ::close(folder);
    if (synced != 0) return fail(io_text(error_number));
  }
  // Folder entries carry no content; they are not part of the name map.
  std::erase_if(scan.hashes, [](const auto& entry) { return entry.first.ends_with('/'); });
  scan.manifest = std::move(*manifest);
  return scan;
}

// A trial adoption: only the database is extracted, no device settings are passed, and the
// archive's files are judged by the hashes of the scan. The receipts are counted afterwards
// through a new connection, because adoption's own ends when it returns.
Result<VerifiedBackup> verify_backup_archive(const fs::path& archive, const fs::path& root, AdoptionMode mode,
                                             MissingOriginals missing) {
  auto temp = TRY(backup_temp_folder());
  auto scan = TRY(scan_backup_archive(archive, temp.path(), Extraction::database_only));
  VerifiedBackup verified;
  verified.missingOriginals = TRY(adopt_backup_database(temp.path(), root, {}, scan.hashes, mode, missing));
  {
    auto connection = TRY(
        database::Connection::open(temp.path() / "moraven.sqlite3", database::OpenMode::read_write_create));
    verified.receiptCount = static_cast<std::uint64_t>(TRY(receipts::count_booked_receipts(connection)));
  }
  verified.manifest = std::move(scan.manifest);
  verified.originalCount = scan.originalCount;
  verified.originalBytes = scan.originalBytes;
  return verified;
}

}  // namespace moraven::backup
