#include "vault/attachment_import.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "database/settings.hpp"
#include "database/sqlite.hpp"
#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "vault/folder_operations.hpp"
#include "vault/layout.hpp"

namespace moraven::vault {

namespace {

namespace fs = std::filesystem;

// The folder of the directory vault the workspace syncs with. iCloud Drive,
// the other provider with a local folder, does not exist on this platform,
// so a workspace set to it has no folder here.
std::optional<fs::path> synced_vault_folder(storage::Storage& storage) {
  auto workspace = storage.read_workspace();
  if (!workspace) return std::nullopt;
  auto connection = storage.lock_workspace_connection();
  if (!connection) return std::nullopt;
  auto location = database::read_setting(connection->connection(), "sync_location");
  if (!location || !*location) return std::nullopt;
  return fs::path(**location);
}

// The content hashes of the originals in the vault folder's "objects";
// entries that cannot be read or are no original add nothing.
std::set<std::string> original_hashes_in(const fs::path& vault_folder) {
  std::set<std::string> hashes;
  std::error_code error;
  fs::directory_iterator entries(vault_folder / "objects", error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string listed = entries->path().filename().string();
    if (!database::is_valid_utf8(listed)) continue;
    const std::string name = vault_entry_from_listing("objects", listed).value_or(listed);
    auto entry = classify_vault_path("objects/" + name);
    if (!entry) continue;
    if (const auto* original = std::get_if<OriginalEntry>(&*entry)) hashes.insert(original->hash);
  }
  return hashes;
}

}  // namespace

std::vector<records::DocumentImport> import_attachments_not_in_vault(
    storage::Storage& storage, const std::vector<records::MailAttachment>& attachments,
    const ImportDocument& import_document) {
  const std::optional<fs::path> folder = synced_vault_folder(storage);
  const std::set<std::string> known = folder ? original_hashes_in(*folder) : std::set<std::string>();
  std::vector<records::DocumentImport> outcomes;
  outcomes.reserve(attachments.size());
  for (const records::MailAttachment& attachment : attachments) {
    if (known.contains(storage::sha256_hex(attachment.bytes))) {
      outcomes.push_back(std::unexpected(records::ImportFailure{
          records::ImportFailureKind::Duplicate, i18n::translate("core-mail.alreadyInVault")}));
      continue;
    }
    outcomes.push_back(
        import_document(storage, attachment.fileName, attachment.mimeType, attachment.bytes, true));
  }
  return outcomes;
}

}  // namespace moraven::vault
