/*
 * Translates between vault-relative path texts and the typed VaultEntryClass, and holds the rules
 * that depend on the class. classify_vault_path is the gate from text to type, and
 * vault_entry_path leads back, so an accepted path survives the round trip unchanged. Size checks
 * work on the typed form. The last part settles the workspace's vault id and writes the two root
 * records as fixed text.
 */
#include "vault/layout.hpp"

#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "storage/file_types.hpp"

namespace moraven::vault {

namespace {

std::unexpected<std::string> unknown_path(std::string_view path) {
  return fail(i18n::translate("core-storage.vaultPathUnknown", {{"path", path}}));
}

// Folds ASCII letters alone and ignores the locale, so the bytes of a multi-byte character pass
// through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Equal lengths are required first, which keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

bool is_original_extension(std::string_view extension) { return storage::is_supported_extension(extension); }

// Takes the text after the last dot: "Scan.JPEG" gives "jpeg", while a name without a dot or with
// an unsupported type gives an empty text.
std::string original_extension_of(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension;
  for (char c : file_name.substr(dot + 1)) extension += ascii_lower(c);
  return is_original_extension(extension) ? extension : std::string();
}

Status check_sha256_name(std::string_view text) {
  // The length test also refuses an empty text, for which the loop has nothing to look at. Hex
  // digits of either case pass.
  bool ok = text.size() == 64;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) ok = false;
  if (ok) return {};
  return fail(i18n::translate("core-storage.vaultFileHashInvalid"));
}

// The root records are matched first because they have no folder; after them a path without a
// slash is unknown. The split is at the first slash, so deeper folders end up in the name and fail
// the hash or id check.
Result<VaultEntryClass> classify_vault_path(std::string_view path) {
  if (path == kIdentityPath) return IdentityEntry{};
  if (path == kManifestPath) return ManifestEntry{};
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return unknown_path(path);
  std::string_view folder = path.substr(0, slash);
  std::string_view name = path.substr(slash + 1);
  if (folder == "objects") {
    // Splitting at the first dot makes "tar.gz" one extension, which is then refused. Case is not
    // folded here, unlike in original_extension_of.
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return unknown_path(path);
    TRY(check_sha256_name(name.substr(0, dot)));
    std::string_view extension = name.substr(dot + 1);
    if (!is_original_extension(extension)) return fail(i18n::translate("core-storage.vaultExtensionInvalid"));
    return OriginalEntry{std::string(name.substr(0, dot)), std::string(extension)};
  }
  // A name of at least five characters keeps the subtraction in the next step from wrapping below
  // zero.
  if (name.size() <= 4 || !path.ends_with(".json")) return unknown_path(path);
  std::string_view stem = name.substr(0, name.size() - 5);
  if (folder == "compatibility") {
    TRY(check_sha256_name(stem));
    return CompatibilityEntry{std::string(stem)};
  }
  auto kind = kind_of_folder(folder);
  if (!kind || !is_canonical_uuid(stem)) return unknown_path(path);
  return EventEntry{*kind, std::string(stem)};
}

// The visitor needs an overload for each alternative, so a new entry class does not compile until
// its path is given here.
std::string vault_entry_path(const VaultEntryClass& entry) {
  struct Visitor {
    std::string operator()(const ManifestEntry&) const { return std::string(kManifestPath); }
    std::string operator()(const IdentityEntry&) const { return std::string(kIdentityPath); }
    std::string operator()(const CompatibilityEntry& e) const { return "compatibility/" + e.hash + ".json"; }
    std::string operator()(const EventEntry& e) const {
      return std::string(kind_info(e.kind).folder) + "/" + e.id + ".json";
    }
    std::string operator()(const OriginalEntry& e) const { return "objects/" + e.hash + "." + e.extension; }
  };
  return std::visit(Visitor{}, entry);
}

std::uint64_t entry_size_limit(const VaultEntryClass& entry) {
  struct Visitor {
    std::uint64_t operator()(const ManifestEntry&) const { return 65536; }
    std::uint64_t operator()(const IdentityEntry&) const { return 65536; }
    std::uint64_t operator()(const CompatibilityEntry&) const { return 4096; }
    std::uint64_t operator()(const EventEntry& e) const { return kind_info(e.kind).size_limit; }
    std::uint64_t operator()(const OriginalEntry&) const { return kOriginalSizeLimit; }
  };
  return std::visit(Visitor{}, entry);
}

// The limit itself is allowed: a compatibility entry of 4096 bytes passes and one of 4097 fails.
Status check_entry_size(const VaultEntryClass& entry, std::uint64_t length) {
  if (length <= entry_size_limit(entry)) return {};
  return fail(i18n::translate("core-storage.vaultEntryTooLarge", {{"path", vault_entry_path(entry)}}));
}

bool is_ignored_vault_file(std::string_view name) {
  // The empty check comes first because front() on an empty view is undefined.
  if (!name.empty() && name.front() == '.') return true;
  return equals_ignoring_case(name, "Thumbs.db") || equals_ignoring_case(name, "desktop.ini");
}

Result<std::string> ensure_vault_id(database::Connection& connection) {
  auto stored = TRY(database::read_setting(connection, "vault_id"));
  if (!stored) {
    std::string id = database::new_uuid_v4();
    TRY(database::write_setting(connection, "vault_id", id));
    return id;
  }
  // A malformed stored id is an error and is not replaced, since a new id would give the workspace
  // another identity.
  if (!database::is_uuid_text(*stored)) return fail(i18n::translate("core-storage.localVaultIdentityInvalid"));
  return *stored;
}

std::string manifest_bytes() {
  return "{\n  \"formatVersion\": 1,\n  \"layout\": \"append-only-directory\",\n  \"product\": \"Moraven\"\n}";
}

// The id is inserted without JSON escaping, so it must hold no quotes or backslashes;
// ensure_vault_id hands out UUID text.
std::string identity_bytes(std::string_view vault_id) {
  return "{\n  \"product\": \"Moraven\",\n  \"formatVersion\": 1,\n  \"vaultId\": \"" + std::string(vault_id) + "\"\n}";
}

}  // namespace moraven::vault
