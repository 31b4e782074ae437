/*
 * Checks the vault folder operations against real files in temporary folders, so links,
 * placeholders and file times come from the file system itself. Most listing tests start from a
 * fixture holding three root records and one event, then add, swap or remove something and compare
 * the listing or its error message. The naming tests cover placeholder names, presence and
 * fingerprints. The publishing tests put a file or link in the way first and check that it is left
 * as it was.
 */
#include "vault/folder_operations.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "formats/formats.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::vault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEvent = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";
constexpr const char* kVaultId = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// The stream is a temporary, so it is closed at the end of the statement and the bytes can be
// listed or read by the next line. An existing file is overwritten.
void write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// cannot be opened reads as an empty text.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A vault folder with its root records, one compatibility file and one event.
struct VaultFolder {
  // Members are initialised in the order they are declared, and the folder path is built from this
  // directory, so it has to stay first.
  testing::TempDir dir;
  fs::path folder = dir.path() / "Moraven-Vault";
  std::string event_path = fmt::format("events/{}.json", kEvent);
  formats::CompatibilityFile compatibility = formats::compatibility_policy_json();

  // The event holds just "{}": a listing goes by names and sizes, so the body need not be a real
  // event. The tests rely on these four files, the first three of them root records.
  VaultFolder() {
    EXPECT_TRUE(create_vault_folder(folder).has_value());
    write(folder / kManifestPath, manifest_bytes());
    write(folder / kIdentityPath, identity_bytes(kVaultId));
    write(folder / compatibility.name, compatibility.bytes);
    write(folder / event_path, "{}");
  }
};

// Folds success and failure into one text, so that a table case needs a single comparison and a
// listing that succeeds shows up as a mismatch.
std::string listing_error(const fs::path& folder) {
  auto listing = read_vault_directory(folder);
  return listing ? std::string() : listing.error();
}

// The order is part of the check: root records come first, then the kind folders. The event's body
// "{}" is 2 bytes, hence size 2 and a fingerprint that begins with "2:".
TEST(VaultFolderListing, lists_every_file_with_its_class_size_and_fingerprint) {
  VaultFolder vault;
  auto listing = read_vault_directory(vault.folder);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  std::vector<std::string> paths;
  for (const auto& entry : listing->entries) paths.push_back(entry.path);
  EXPECT_THAT(paths, ::testing::ElementsAre("manifest.json", "vault.json", vault.compatibility.name, vault.event_path));
  const auto& event = listing->entries.back();
  EXPECT_EQ(event.entry_class, VaultEntryClass(EventEntry{EventKind::receipt, kEvent}));
  EXPECT_EQ(event.size, 2u);
  EXPECT_EQ(event.fingerprint, file_fingerprint(2, fs::last_write_time(vault.folder / vault.event_path)));
  EXPECT_THAT(event.fingerprint, ::testing::StartsWith("2:"));
  EXPECT_EQ(listing->present.size(), 4u);
}

// The entry count stays at the fixture's four, since the placeholder is present but not an entry.
// Its body is no JSON, which would matter if it were read. The placeholder for Thumbs.db is left
// out altogether because the name inside it is no vault file.
TEST(VaultFolderListing, passes_over_ignored_names_and_counts_placeholders_as_present_without_reading_them) {
  VaultFolder vault;
  const std::string waiting = "11111111-2222-4333-8444-555555555555.json";
  write(vault.folder / "Thumbs.db", "x");
  write(vault.folder / ".DS_Store", "x");
  write(vault.folder / "events" / "desktop.ini", "x");
  write(vault.folder / "events" / ("." + waiting + ".icloud"), "not json");
  write(vault.folder / "events" / ".Thumbs.db.icloud", "x");
  auto listing = read_vault_directory(vault.folder);
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ(listing->entries.size(), 4u);
  EXPECT_THAT(listing->placeholders, ::testing::ElementsAre("events/" + waiting));
  EXPECT_TRUE(listing->present.contains("events/" + waiting));
}

// Each case spoils a fresh vault in one way, so the expected message can come from that change
// alone.
TEST(VaultFolderListing, refuses_what_does_not_belong_in_a_vault_folder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    std::string error;
  } cases[] = {
      {"a stray root file", [](const fs::path& f) { write(f / "notes.txt", "x"); },
       i18n::translate("core-storage.vaultPathUnknown", {{"path", "notes.txt"}})},
      {"a folder in place of the identity",
       [](const fs::path& f) {
         // The file has to go first, because a folder cannot be created under a name that is
         // taken.
         fs::remove(f / kIdentityPath);
         fs::create_directory(f / kIdentityPath);
       },
       i18n::translate("core-storage.vaultRootFileIrregular", {{"file", "vault.json"}})},
      {"an identity still in iCloud",
       [](const fs::path& f) {
         fs::rename(f / kIdentityPath, icloud_placeholder_path(f, kIdentityPath));
       },
       i18n::translate("core-storage.icloudVaultDownloading")},
      {"a link in place of a kind folder",
       [](const fs::path& f) {
         // The fixture already made a real "tax" folder, which must be removed to free the name
         // for the link. The link leads to a valid kind folder, so it is refused for being a link
         // and not for what it holds.
         fs::remove_all(f / "tax");
         fs::create_directory_symlink(f / "events", f / "tax");
       },
       i18n::translate("core-storage.vaultFolderIrregular", {{"folder", "tax"}})},
      {"a name that is no text", [](const fs::path& f) { write(f / "events" / "\xff\xfe.json", "{}"); },
       i18n::translate("core-storage.vaultFileNameInvalid")},
      {"an event larger than its kind allows",
       [](const fs::path& f) { write(f / "master" / (std::string(kEvent) + ".json"), std::string(1048577, ' ')); },
       i18n::translate("core-storage.vaultEntryTooLarge", {{"path", fmt::format("master/{}.json", kEvent)}})},
  };
  // The oversized event has 1048577 bytes, one more than 1 MiB (1048576), so that case sits just
  // past the boundary.
  for (const auto& c : cases) {
    VaultFolder vault;
    c.spoil(vault.folder);
    EXPECT_EQ(listing_error(vault.folder), c.error) << c.name;
  }
}

TEST(VaultFolderListing, a_missing_folder_lists_as_empty_and_an_occupied_path_is_not_created) {
  testing::TempDir dir;
  auto listing = read_vault_directory(dir.path() / "nowhere");
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_TRUE(listing->entries.empty());
  write(dir.path() / "file", "x");
  auto created = create_vault_folder(dir.path() / "file");
  ASSERT_FALSE(created.has_value());
  // With an empty error argument the message is cut down to its fixed beginning, so the test does
  // not depend on the system's wording of the failure.
  EXPECT_THAT(created.error(), ::testing::StartsWith(i18n::translate(
                                   "core-storage.vaultNotCreated",
                                   {{"folder", (dir.path() / "file").string()}, {"error", ""}})));
}

// The fixture's event is missing from the result on purpose: three records come back out of four
// files, in listing order and with their bytes.
TEST(VaultFolderListing, a_scan_reads_the_root_records_only) {
  VaultFolder vault;
  auto scanned = scan_vault_folder(vault.folder);
  ASSERT_TRUE(scanned.has_value()) << scanned.error();
  ASSERT_THAT(*scanned, ::testing::SizeIs(3));
  EXPECT_EQ((*scanned)[0].path, "manifest.json");
  EXPECT_EQ((*scanned)[1].path, "vault.json");
  EXPECT_EQ((*scanned)[1].bytes, identity_bytes(kVaultId));
  EXPECT_EQ((*scanned)[2].path, vault.compatibility.name);
}

// The name inside must itself be valid for the folder. ".icloud" and "..icloud" leave nothing
// usable between the dot and the suffix, and "..hidden.json.icloud" leaves ".hidden.json", which
// is no event name.
TEST(VaultFolderNames, placeholders_stand_for_vault_files_of_their_folder) {
  const std::string event = std::string(kEvent) + ".json";
  struct Case {
    const char* folder;
    std::string name;
    std::optional<std::string> inner;
  } cases[] = {
      {"events", "." + event + ".icloud", event},
      {"events", ".icloud", std::nullopt},
      {"events", "..icloud", std::nullopt},
      {"events", event, std::nullopt},
      {"events", ".notes.txt.icloud", std::nullopt},
      {"events", ".Thumbs.db.icloud", std::nullopt},
      {"events", "..hidden.json.icloud", std::nullopt},
      {"master", "." + event + ".icloud", event},
  };
  for (const auto& c : cases) EXPECT_EQ(vault_entry_from_listing(c.folder, c.name), c.inner) << c.name;
  EXPECT_EQ(icloud_placeholder_path("/v", "vault.json"), fs::path("/v/.vault.json.icloud"));
}

// The link points to a regular file in the same folder and still does not count, which shows that
// the check looks at the link itself.
TEST(VaultFolderNames, a_file_counts_as_present_as_a_file_or_placeholder_but_not_as_a_link) {
  testing::TempDir dir;
  write(dir.path() / "vault.json", "{}");
  write(icloud_placeholder_path(dir.path(), "manifest.json"), "");
  fs::create_symlink(dir.path() / "vault.json", dir.path() / "linked.json");
  fs::create_directory(dir.path() / "folder.json");
  EXPECT_TRUE(vault_file_present(dir.path(), "vault.json"));
  EXPECT_TRUE(vault_file_present(dir.path(), "manifest.json"));
  EXPECT_FALSE(vault_file_present(dir.path(), "linked.json"));
  EXPECT_FALSE(vault_file_present(dir.path(), "folder.json"));
  EXPECT_FALSE(vault_file_present(dir.path(), "absent.json"));
}

// One day before 1970 is clamped to 0 rather than written as a negative number. One day after is
// 86400 seconds times 1000000000, which gives 86400000000000 nanoseconds.
TEST(VaultFolderNames, a_time_before_1970_gives_a_zero_fingerprint_time) {
  using namespace std::chrono;
  const auto before = file_clock::from_sys(sys_seconds{seconds{-86400}});
  const auto after = file_clock::from_sys(sys_seconds{seconds{86400}});
  EXPECT_EQ(file_fingerprint(2048, before), "2048:0");
  EXPECT_EQ(file_fingerprint(5, after), "5:86400000000000");
}

// Staging onto an existing target succeeds when the bytes are equal and fails when they differ,
// and the first file survives both. The staging folder must be empty after either result, so no
// leftovers pile up beside the entries.
TEST(VaultFolderPublishing, another_device_publishing_the_same_bytes_first_is_no_conflict) {
  VaultFolder vault;
  const fs::path target = vault.folder / "events" / "11111111-2222-4333-8444-555555555555.json";
  write(target, "{\"same\":1}");
  EXPECT_TRUE(stage_vault_file(target, "{\"same\":1}").has_value());
  auto other = stage_vault_file(target, "{\"same\":2}");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), i18n::translate("core-storage.vaultEntryConflicting"));
  EXPECT_EQ(slurp(target), "{\"same\":1}");
  EXPECT_TRUE(fs::is_empty(target.parent_path() / kStagingFolder));
  // A bare file name has no parent folder to hold the staging folder, so it is refused as a path.
  EXPECT_EQ(stage_vault_file("name-only.json", "x").error(), i18n::translate("core-storage.vaultFilePathInvalid"));
}

// The file's contents differ from what the reader would supply, yet the result is false, meaning
// nothing written, and not an error. The flag proves that the local bytes were not even asked for.
TEST(VaultFolderPublishing, an_existing_original_is_never_read_back) {
  VaultFolder vault;
  const std::string hash(64, 'a');
  const std::string path = "objects/" + hash + ".pdf";
  write(vault.folder / path, "other bytes entirely");
  bool asked = false;
  auto written = publish_vault_entry(vault.folder / path, path, [&]() -> Result<std::string> {
    asked = true;
    return std::string("%PDF-");
  });
  EXPECT_EQ(written, Result<bool>(false));
  EXPECT_FALSE(asked);
}

// Were the link followed, the staged bytes would land outside the vault, so the test also checks
// that the folder behind it stays empty.
TEST(VaultFolderPublishing, a_staging_folder_that_is_a_link_is_refused) {
  VaultFolder vault;
  testing::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), vault.folder / "events" / kStagingFolder);
  auto staged = stage_vault_file(vault.folder / "events" / "11111111-2222-4333-8444-555555555555.json", "{}");
  ASSERT_FALSE(staged.has_value());
  EXPECT_EQ(staged.error(), i18n::translate("core-storage.vaultStagingUnsafe"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
}  // namespace moraven::vault
