/*
 * Ties a workspace folder to the computer that uses it. The machine id is hashed into a
 * fingerprint, which is written to a marker file in the workspace root and later compared with the
 * current computer's. check_workspace_folder refuses a folder only when the marker names another
 * computer and the path looks cloud-synced; otherwise the outcome is that of opening the database
 * copy.
 */
#include "storage/computer_binding.hpp"

#include <sys/stat.h>

#include "database/workspace_database.hpp"
#include "i18n/translate.hpp"
#include "platform/folders/machine_id.hpp"
#include "storage/database_copy.hpp"
#include "storage/files.hpp"

namespace moraven::storage {

namespace fs = std::filesystem;

namespace {
// Fixed for every installation and version: changing it would make every
// workspace look as if another computer had opened it.
constexpr std::string_view kFingerprintPrefix = "moraven-computer:";
// Stops the build when an edit changes the length of the prefix.
static_assert(kFingerprintPrefix.size() == 17);
}  // namespace

std::optional<std::string> fingerprint_of_machine_id(const std::string& machine_id) {
  if (machine_id.empty()) return std::nullopt;
  return sha256_hex(std::string(kFingerprintPrefix) + machine_id);
}

std::optional<std::string> machine_fingerprint() {
  const auto id = platform::folders::machine_id();
  if (!id) return std::nullopt;
  return fingerprint_of_machine_id(*id);
}

MarkerState computer_marker_state(const fs::path& root, const std::optional<std::string>& fingerprint) {
  const fs::path marker = root / kComputerMarkerName;
  struct stat info {};
  // lstat does not follow links, so a symbolic link under the marker's name is no regular file and
  // gives Unknown.
  if (::lstat(marker.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return MarkerState::Unknown;
  // A SHA-256 in hex has exactly 64 digits, so a genuine marker just fits.
  auto content = read_regular_file(marker, 64, "too large");
  if (!content) return MarkerState::Unknown;
  if (!fingerprint) return MarkerState::Unknown;
  return *content == *fingerprint ? MarkerState::ThisComputer : MarkerState::OtherComputer;
}

void write_computer_marker(const fs::path& root, const std::optional<std::string>& fingerprint) {
  if (!fingerprint) return;
  // Spares a rewrite when the marker already matches. Unknown and OtherComputer both go on, so
  // this computer takes the marker over.
  if (computer_marker_state(root, fingerprint) == MarkerState::ThisComputer) return;
  (void)write_file_atomically(root / kComputerMarkerName, *fingerprint);
}

bool in_cloud_synced_folder(const fs::path& path) {
  std::error_code error;
  // Resolves symbolic links, so a link that leads into a synced folder is recognised. This fails
  // for a path that does not exist, and the path is then judged as given.
  fs::path resolved = fs::canonical(path, error);
  if (error) resolved = path;
  for (const auto& part : resolved) {
    const std::string name = part.string();
    // Whole folder names are compared, so "Dropbox-alt" does not match, but "OneDrive - Firma"
    // does through its prefix.
    if (name == "Dropbox" || name == "CloudStorage" || name.starts_with("OneDrive")) return true;
  }
  return false;
}

Status check_workspace_folder(const fs::path& root, const std::optional<std::string>& fingerprint) {
  // Unknown is not enough to refuse: a missing marker or a computer without a machine id lets the
  // check go on to the database.
  if (in_cloud_synced_folder(root) && computer_marker_state(root, fingerprint) == MarkerState::OtherComputer) {
    return fail(i18n::translate("core-storage.workspaceOfOtherComputer"));
  }
  return open_database_copy(root / database::kDatabaseFileName);
}

}  // namespace moraven::storage
