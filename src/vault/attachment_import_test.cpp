/*
 * Checks that attachments whose content already lies in the vault folder are answered as
 * duplicates and that the rest reach the import function. Each test builds a temporary workspace,
 * places files named after the SHA-256 of an attachment's content, and sends the same four
 * attachments through `import_attachments_not_in_vault` with a recording fake. The outcomes show
 * what the caller gets; the recorded calls show which attachments went past the duplicate check.
 */
#include "vault/attachment_import.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "database/settings.hpp"
#include "storage/files.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::vault {
namespace {

namespace fs = std::filesystem;

// Spelled out rather than asked from the translator, so a changed or missing translation shows up
// as a failure.
constexpr std::string_view kAlreadyInVault =
    "Diese Datei liegt bereits im Cloud-Ordner, auf diesem oder einem anderen Gerät importiert.";

// Owns its texts, because the import function is given views that need not outlive the call.
struct ImportCall {
  std::string fileName, mimeType, bytes;
  bool countTrashed = false;
};

// Stands in for the receipts module's import: it remembers what it was given
// and answers a receipt named after the file.
struct FakeImport {
  std::vector<ImportCall> calls;
  // The returned function holds a pointer to this object, so the fake must stay in place and
  // outlive it.
  ImportDocument function() {
    return [this](storage::Storage&, std::string_view name, std::string_view mime, std::string_view bytes,
                  bool count_trashed) -> records::DocumentImport {
      calls.push_back({std::string(name), std::string(mime), std::string(bytes), count_trashed});
      records::Receipt receipt;
      receipt.vendor = std::string(name);
      return receipt;
    };
  }
};

void set_setting(storage::Storage& storage, std::string_view key, std::string_view value) {
  auto connection = storage.lock_workspace_connection();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(database::write_setting(connection->connection(), key, value));
}

// One byte is enough: the lookup takes the hash from the file's name and does not read the
// content.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// The first test refers to these by position: 0 and 1 are in the vault, 2 and 3 are imported.
const std::vector<records::MailAttachment> kAttachments = {
    {"stored.pdf", "application/pdf", "first"},
    {"placeholder.xml", "application/xml", "second"},
    {"odd.pdf", "application/pdf", "third"},
    {"new.png", "image/png", "fourth"},
};

TEST(ImportAttachmentsNotInVault, answers_contents_the_vault_folder_holds_and_imports_the_rest) {
  testing::TempWorkspace workspace;
  const fs::path vault = workspace.home() / "Cloud" / "Moraven";
  const fs::path objects = vault / "objects";
  touch(objects / (storage::sha256_hex("first") + ".pdf"));
  // The form iCloud Drive gives a file that is not downloaded; it must count like the plain name
  // inside it.
  touch(objects / ("." + storage::sha256_hex("second") + ".xml.icloud"));
  touch(objects / (storage::sha256_hex("third") + ".exe"));  // no original the vault carries
  touch(objects / "notes.txt");
  set_setting(workspace.storage(), "sync_location", vault.string());

  FakeImport fake;
  auto outcomes = import_attachments_not_in_vault(workspace.storage(), kAttachments, fake.function());

  ASSERT_EQ(outcomes.size(), 4u);
  for (std::size_t i : {0u, 1u}) {
    ASSERT_FALSE(outcomes[i]) << i;
    EXPECT_EQ(outcomes[i].error().kind, records::ImportFailureKind::Duplicate);
    EXPECT_EQ(outcomes[i].error().message, kAlreadyInVault);
  }
  ASSERT_TRUE(outcomes[2]);
  EXPECT_EQ(outcomes[2]->vendor, "odd.pdf");
  ASSERT_TRUE(outcomes[3]);
  EXPECT_EQ(outcomes[3]->vendor, "new.png");
  // Duplicates skip the import, so call 0 is "odd.pdf" and call 1 is "new.png".
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[1].fileName, "new.png");
  EXPECT_EQ(fake.calls[1].mimeType, "image/png");
  EXPECT_EQ(fake.calls[1].bytes, "fourth");
  EXPECT_TRUE(fake.calls[0].countTrashed && fake.calls[1].countTrashed);
}

// Each case ends with an empty set of known hashes by another way: no setting at all, a provider
// without a location, and a location that cannot be listed.
TEST(ImportAttachmentsNotInVault, imports_everything_when_there_is_no_vault_folder_to_look_into) {
  struct Case {
    const char* what;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"nothing is set", nullptr, nullptr},
      {"iCloud Drive has no folder here", "sync_provider", "icloudDrive"},
      {"the folder is gone", "sync_location", "/nonexistent/moraven-vault"},
  };
  for (const Case& c : cases) {
    testing::TempWorkspace workspace;
    // The same contents lie in a folder that is not the workspace's vault.
    touch(workspace.home() / "Cloud" / "objects" / (storage::sha256_hex("first") + ".pdf"));
    if (c.key != nullptr) set_setting(workspace.storage(), c.key, c.value);
    FakeImport fake;
    auto outcomes = import_attachments_not_in_vault(workspace.storage(), kAttachments, fake.function());
    ASSERT_EQ(outcomes.size(), 4u) << c.what;
    for (const auto& outcome : outcomes) EXPECT_TRUE(outcome) << c.what;
    EXPECT_EQ(fake.calls.size(), 4u) << c.what;
  }
}

}  // namespace
}  // namespace moraven::vault
