/*
 * Pins down the path rules of the vault, the size limit of each class, the shortened forms used in
 * messages, and the exact bytes of the root records. The cases are mostly tables of input and
 * expected result, run through classify_vault_path and its neighbours without a database. Expected
 * errors are built with the same translation keys as the code under test, so the checks do not
 * depend on the wording of a language.
 */
#include "vault/layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/translate.hpp"

namespace moraven::vault {
namespace {

// Sixty-four hex digits, the shortest and longest text that passes as a hash.
const std::string kHash(64, 'a');
constexpr const char* kId = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";

std::string unknown(const std::string& path) { return i18n::translate("core-storage.vaultPathUnknown", {{"path", path}}); }

// Checks both directions at once: the typed entry must match, and turning it back must give the
// very path that went in.
TEST(VaultLayout, accepted_paths_classify_and_turn_back_into_the_same_path) {
  const std::vector<std::pair<std::string, VaultEntryClass>> cases = {
      {"manifest.json", ManifestEntry{}},
      {"vault.json", IdentityEntry{}},
      {"compatibility/" + kHash + ".json", CompatibilityEntry{kHash}},
      {std::string("events/") + kId + ".json", EventEntry{EventKind::receipt, kId}},
      {std::string("workspace/") + kId + ".json", EventEntry{EventKind::workspace, kId}},
      {std::string("tax/") + kId + ".json", EventEntry{EventKind::tax, kId}},
      {"objects/" + kHash + ".jpeg", OriginalEntry{kHash, "jpeg"}},
  };
  // A failed classification stops the test, because the value read in the next steps would not
  // exist.
  for (const auto& [path, expected] : cases) {
    auto classified = classify_vault_path(path);
    ASSERT_TRUE(classified.has_value()) << path << ": " << classified.error();
    EXPECT_EQ(*classified, expected) << path;
    EXPECT_EQ(vault_entry_path(*classified), path);
  }
}

// Separates three refusals: a path of no known shape, a bad hash, and a bad extension. For
// "objects/" the hash is checked before the extension, and a missing dot makes the path unknown
// before either.
TEST(VaultLayout, refused_paths_name_their_reason) {
  // The same id as kId in capitals, which is valid UUID text but not the canonical form that a
  // path needs.
  std::string upper_id = "6F1C2B9E-7A3D-4C5E-9B8A-1D2E3F4A5B6C";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"events/manifest.json", unknown("events/manifest.json")},
      {"events/" + upper_id + ".json", unknown("events/" + upper_id + ".json")},
      {std::string("events/a/") + kId + ".json", unknown(std::string("events/a/") + kId + ".json")},
      {"objects", unknown("objects")},
      {"", unknown("")},
      {"/vault.json", unknown("/vault.json")},
      {std::string("Events/") + kId + ".json", unknown(std::string("Events/") + kId + ".json")},
      {"compatibility/" + std::string(63, 'a') + ".json", i18n::translate("core-storage.vaultFileHashInvalid")},
      {"objects/" + std::string(63, 'a') + "g.pdf", i18n::translate("core-storage.vaultFileHashInvalid")},
      {"objects/" + kHash + ".PDF", i18n::translate("core-storage.vaultExtensionInvalid")},
      {"objects/" + kHash + ".tar.gz", i18n::translate("core-storage.vaultExtensionInvalid")},
      {"objects/" + kHash, unknown("objects/" + kHash)},
  };
  for (const auto& [path, message] : cases) {
    auto classified = classify_vault_path(path);
    ASSERT_FALSE(classified.has_value()) << path;
    EXPECT_EQ(classified.error(), message) << path;
  }
}

// Limits are tested on both sides of the edge, so 2,097,152 bytes pass for a workspace event and
// one byte more fails. The original's limit is 50 * 1024 * 1024 = 52,428,800.
TEST(VaultLayout, entry_sizes_are_held_to_their_class) {
  EXPECT_TRUE(check_entry_size(EventEntry{EventKind::workspace, kId}, 2'097'152).has_value());
  EXPECT_FALSE(check_entry_size(EventEntry{EventKind::workspace, kId}, 2'097'153).has_value());
  EXPECT_TRUE(check_entry_size(EventEntry{EventKind::bank, kId}, 1'048'576).has_value());
  EXPECT_FALSE(check_entry_size(EventEntry{EventKind::bank, kId}, 1'048'577).has_value());
  EXPECT_FALSE(check_entry_size(CompatibilityEntry{kHash}, 4097).has_value());
  EXPECT_TRUE(check_entry_size(OriginalEntry{kHash, "pdf"}, 52'428'800).has_value());
  EXPECT_FALSE(check_entry_size(OriginalEntry{kHash, "pdf"}, 52'428'801).has_value());
}

TEST(VaultLayout, system_files_and_hidden_names_are_no_entries) {
  // The names are bare file names without a folder. A leading dot is enough, and the two system
  // names match in any case.
  for (const char* name : {".DS_Store", ".moraven-staging", "THUMBS.DB", "Desktop.ini"})
    EXPECT_TRUE(is_ignored_vault_file(name)) << name;
  // "Thumbs.db.bak" shows that the whole name is compared, not its beginning; an empty name is not
  // ignored.
  for (const char* name : {"Thumbs.db.bak", "manifest.json", ""}) EXPECT_FALSE(is_ignored_vault_file(name)) << name;
}

TEST(VaultLayout, short_forms_keep_folders_and_extensions) {
  EXPECT_EQ(short_id("12345678"), "12345678");
  EXPECT_EQ(short_id("123456789"), "12345678\u2026");
  // Length is counted in characters: these nine take seventeen bytes in UTF-8, and the cut falls
  // after the eighth character, not inside one.
  EXPECT_EQ(short_id("äöüßäöüßx"), "äöüßäöüß\u2026");
  EXPECT_EQ(short_vault_path(std::string("events/") + kId + ".json"), "events/6f1c2b9e\u2026.json");
  // A leading slash disappears, while a name that consists of an extension alone stays as it is.
  EXPECT_EQ(short_vault_path("/vault.json"), "vault.json");
  EXPECT_EQ(short_vault_path(".json"), ".json");
  // The dot belongs to the folder here, so it must not be taken for the start of an extension.
  EXPECT_EQ(short_vault_path("a.b/name"), "a.b/name");
}

TEST(VaultLayout, only_the_canonical_uuid_form_is_canonical) {
  EXPECT_TRUE(is_canonical_uuid(kId));
  // Capitals, braces, missing hyphens and an empty text each fail.
  for (const char* text : {"6F1C2B9E-7A3D-4C5E-9B8A-1D2E3F4A5B6C", "{6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c}",
                           "6f1c2b9e7a3d4c5e9b8a1d2e3f4a5b6c", ""})
    EXPECT_FALSE(is_canonical_uuid(text)) << text;
}

TEST(VaultLayout, root_records_are_written_in_their_fixed_form) {
  // Compared byte for byte, including the spacing and the absence of a final newline.
  EXPECT_EQ(manifest_bytes(),
            "{\n  \"formatVersion\": 1,\n  \"layout\": \"append-only-directory\",\n  \"product\": \"Moraven\"\n}");
  EXPECT_EQ(identity_bytes(kId), std::string("{\n  \"product\": \"Moraven\",\n  \"formatVersion\": 1,\n  \"vaultId\": \"") +
                                     kId + "\"\n}");
}

}  // namespace
}  // namespace moraven::vault
