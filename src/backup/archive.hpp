#pragma once
// Backup archives: one ZIP file with the workspace database, a small
// manifest and the files of "originals", "Belege" and "Einkommensteuer".
// Writing streams every file into the archive and then checks the result by
// a trial restore before it replaces the target; reading (the scan) trusts
// nothing in the file and enforces the format and hard limits while it
// hashes every entry once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "database/sqlite.hpp"
#include "storage/temp_folder.hpp"

namespace moraven::storage {
class Storage;
}

namespace moraven::backup {

inline constexpr std::uint64_t kMaxEntries = 1'000'000;
inline constexpr std::uint64_t kMaxTotalBytes = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kMaxManifestBytes = 65'536;

// The content of "manifest.json".
struct Manifest {
  std::string createdAt;
  std::uint8_t formatVersion = 2;
  std::string product = "Moraven";
};

// The manifest text as written: indented, keys in their fixed order.
std::string manifest_text(const Manifest& manifest);
// The time of writing: UTC, numeric zero offset, as few fraction digits as show it.
std::string backup_time_text(std::chrono::system_clock::time_point time);
// True for an RFC 3339 date-time with an offset.
bool is_rfc3339_date_time(std::string_view text);

using storage::TempFolder;
[[nodiscard]] inline Result<TempFolder> backup_temp_folder() { return TempFolder::create(); }

// Whether missing originals are accepted (listed) instead of failing.
enum class MissingOriginals { refused, accepted };
// A trial adoption that only checks (the check after writing) or one that may
// recover originals from other copies (inspection, restore).
enum class AdoptionMode { recover, check_only };
// What the scan writes into its staging folder.
enum class Extraction { database_only, everything };

// Writes an archive of the workspace at `root` to `target`; the target is
// replaced only after the new archive has passed its trial restore.
[[nodiscard]] Status write_backup_archive(storage::Storage& storage, const std::filesystem::path& root,
                                          const std::filesystem::path& target, MissingOriginals missing);

struct BackupScan {
  Manifest manifest;
  std::uint64_t originalCount = 0;
  std::uint64_t originalBytes = 0;
  std::map<std::string, std::string> hashes;  // entry name -> SHA-256 of its content
};

// Reads every entry once, refusing what the format does not allow.
[[nodiscard]] Result<BackupScan> scan_backup_archive(const std::filesystem::path& archive,
                                                     const std::filesystem::path& staging,
                                                     Extraction extraction);

struct VerifiedBackup {
  Manifest manifest;
  std::uint64_t originalCount = 0;
  std::uint64_t originalBytes = 0;
  std::uint64_t receiptCount = 0;
  std::vector<std::string> missingOriginals;
};

// The trial restore: the database alone is extracted and adopted for `root`.
[[nodiscard]] Result<VerifiedBackup> verify_backup_archive(const std::filesystem::path& archive,
                                                           const std::filesystem::path& root,
                                                           AdoptionMode mode, MissingOriginals missing);

// The device-local settings a restore carries over: theme, storage_kind, device_id.
[[nodiscard]] Result<std::map<std::string, std::string>> device_local_settings(
    database::Connection& connection);

// True unless the file is compressed already (pdf, png, jpg, jpeg, webp).
bool worth_compressing(std::string_view file_name);

}  // namespace moraven::backup
