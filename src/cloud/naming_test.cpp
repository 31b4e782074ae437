/*
 * Checks the provider ids, the capabilities text, the object names and the error wording. Names
 * are tested in both directions with vault.json as the shared example, then with names that must
 * be refused, each with its own message. The order of checks matters in several cases, so some
 * inputs meet two rules at once and show which one wins.
 */
#include "cloud/naming.hpp"

#include <gtest/gtest.h>

#include "cloud/providers.hpp"
#include "i18n/translate.hpp"
#include "records/json.hpp"

namespace moraven::cloud {
namespace {

TEST(ProviderIds, only_the_exact_ids_parse_and_serialise_back) {
  for (CloudProvider provider : kCloudProviders)
    EXPECT_EQ(parse_cloud_provider(provider_id(provider)).value(), provider);
  // Ids are case-sensitive and have no aliases: display spellings, a hyphenated form and the empty
  // text all fail with the same error.
  for (const char* id : {"Dropbox", "google-drive", "WebDAV", ""})
    EXPECT_EQ(parse_cloud_provider(id).error(), i18n::translate("core-storage.cloudProviderUnknown")) << id;
}

TEST(CloudCapabilities, webdav_is_offered_and_the_providers_without_a_registration_are_not) {
  const auto capabilities = cloud_capabilities();
  ASSERT_EQ(capabilities.providers.size(), 3u);
  // The whole text is compared, so renaming or reordering a field, or a change in provider order,
  // fails here. Only webdav is expected as configured.
  EXPECT_EQ(records::write_json(capabilities),
            R"({"providers":[)"
            R"({"provider":"dropbox","displayName":"Dropbox","configured":false,"storageMode":"appFolder"},)"
            R"({"provider":"googleDrive","displayName":"Google Drive","configured":false,"storageMode":"appDataFolder"},)"
            R"({"provider":"webdav","displayName":"Nextcloud / WebDAV","configured":true,"storageMode":"webdavFolder"}],)"
            R"("desktop":true,"combinedPicker":false})");
}

TEST(ObjectNames, a_vault_path_has_one_name_per_provider_and_maps_back) {
  // WebDAV and Google Drive share the flat form, so the same path has the same name at both.
  EXPECT_EQ(provider_object_name(CloudProvider::webdav, "vault.json").value(), "xv1_dmF1bHQuanNvbg");
  EXPECT_EQ(provider_object_name(CloudProvider::googleDrive, "vault.json").value(), "xv1_dmF1bHQuanNvbg");
  EXPECT_EQ(provider_object_name(CloudProvider::dropbox, "vault.json").value(), "/Moraven-Vault/vault.json");
  EXPECT_EQ(vault_path_of_object(CloudProvider::webdav, "xv1_dmF1bHQuanNvbg").value(), "vault.json");
  EXPECT_EQ(vault_path_of_object(CloudProvider::dropbox, "/Moraven-Vault/vault.json").value(), "vault.json");
}

TEST(ObjectNames, foreign_and_malformed_names_are_refused_and_ignored_files_skipped) {
  struct Case {
    CloudProvider provider;
    const char* name;
    std::string error;
  };
  // The cases cover padding, a prefix in the wrong case, no prefix at all, bytes that are not
  // UTF-8, a folder in the wrong case, and the folder without a path, with and without its slash.
  const Case cases[] = {
      {CloudProvider::webdav, "xv1_dmF1bHQuanNvbg==", i18n::translate("core-storage.cloudObjectNameInvalid")},
      {CloudProvider::webdav, "XV1_dmF1bHQuanNvbg",
       i18n::translate("core-storage.cloudForeignFile", {{"file", "XV1_dmF1bHQuanNvbg"}})},
      {CloudProvider::googleDrive, "notes.txt", i18n::translate("core-storage.cloudForeignFile", {{"file", "notes.txt"}})},
      {CloudProvider::webdav, "xv1_gA", i18n::translate("core-storage.cloudObjectNameNotUtf8")},
      {CloudProvider::dropbox, "/moraven-vault/vault.json", i18n::translate("core-storage.dropboxObjectOutside")},
      {CloudProvider::dropbox, "/Moraven-Vault", i18n::translate("core-storage.dropboxObjectOutside")},
      {CloudProvider::dropbox, "/Moraven-Vault/", i18n::translate("core-storage.dropboxObjectOutside")},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_path_of_object(c.provider, c.name).error(), c.error) << c.name;
  // A flat name of ../vault.json is no vault path.
  EXPECT_FALSE(vault_path_of_object(CloudProvider::webdav, "xv1_Li4vdmF1bHQuanNvbg").has_value());
  // None of these names has the flat prefix, so they would be errors if the ignore rule did not
  // come first.
  for (const char* ignored : {"desktop.ini", ".moraven-upload-1", "Thumbs.db"})
    EXPECT_EQ(listed_vault_path(CloudProvider::googleDrive, ignored).value(), std::nullopt) << ignored;
  // The quote and the line break have short escapes; the byte 0x01 has none and is written as its
  // hex value in braces.
  EXPECT_EQ(escaped_object_name("a\"b\n\x01"), "a\\\"b\\n\\u{1}");
}

TEST(ProviderErrors, the_sign_in_comes_first_then_a_full_store_then_the_detail) {
  // The body names a full store, yet status 401 wins because it is checked first.
  EXPECT_EQ(provider_error("Dropbox", 401, "insufficient_space"),
            i18n::translate("core-storage.providerSignInExpired", {{"provider", "Dropbox"}}));
  // The quota word is found inside a longer JSON text, and the status 409 plays no part in it.
  EXPECT_EQ(provider_error("Dropbox", 409, R"({"error_summary":"path/insufficient_space/.."})"),
            i18n::translate("core-storage.providerStorageFull", {{"provider", "Dropbox"}}));
  // Of the 1000 characters, 240 must reach the message.
  const std::string body(1000, 'x');
  EXPECT_EQ(provider_error("Google Drive", 500, body),
            i18n::translate("core-storage.providerError",
                            {{"provider", "Google Drive"}, {"status", 500}, {"detail", std::string(240, 'x')}}));
  // The limit is inclusive: 500,000 entries pass and one more fails.
  EXPECT_TRUE(check_cloud_entry_count(500'000).has_value());
  EXPECT_EQ(check_cloud_entry_count(500'001).error(), i18n::translate("core-storage.cloudVaultTooManyEntries"));
}

}  // namespace
}  // namespace moraven::cloud
