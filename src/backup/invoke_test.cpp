// The built moraven-invoke as a user runs it: a backup restores into a new
// home with the same database content and originals, as a user would move
// to a new machine, and invoices are marked sent by hand.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backup/test_support.hpp"
#include "listing/test_support.hpp"
#include "storage/opening.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::backup {
namespace {

using namespace test;

// Answers the result of the shell command. Standard output lands in the file "out" in the home,
// which each call overwrites, and standard error is dropped. The XDG variables are unset so that
// settings and data are looked up below the given home and not in the home of whoever runs the
// tests.
int invoke(const fs::path& home, const std::string& options, const std::string& name,
           const std::string& json) {
  // The environment variable wins over the folder compiled in.
  const char* binary_dir = std::getenv("MORAVEN_BINARY_DIR");
  const std::string binary =
      std::string(binary_dir ? binary_dir : MORAVEN_BINARY_DIR) + "/src/startup/moraven-invoke";
  // The options go in unquoted so that one string can carry several words; a caller has to quote a
  // path inside them itself.
  return run_shell(
      "cd " + shell_quoted(home.string()) +
      " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" + shell_quoted(home.string()) +
      " " + shell_quoted(binary) + " " + options + " " + shell_quoted(name) + " " + shell_quoted(json) +
      " >" + shell_quoted((home / "out").string()) + " 2>/dev/null </dev/null");
}

// Both homes start with a bootstrapped workspace, so this covers a restore over an existing
// workspace and not one into an empty folder.
TEST(BackupInvoke, a_backup_made_by_export_backup_restores_into_a_new_home) {
  testing::TempDir first;
  testing::TempDir second;
  ASSERT_EQ(invoke(first.path(), "", "bootstrap", "{}"), 0);
  const fs::path root1 = first.path() / "Documents" / "Moraven";
  const fs::path root2 = second.path() / "Documents" / "Moraven";
  {
    // The block closes the workspace again before the program opens it from its own process.
    auto storage = storage::open_stored_workspace(root1, first.path() / ".config" / "moraven");
    ASSERT_TRUE(storage) << storage.error();
    add_receipt(**storage, root1, "eeeeeeee-0000-4000-8000-000000000001", "a.pdf", "%PDF a", true);
    add_receipt(**storage, root1, "eeeeeeee-0000-4000-8000-000000000002", "b.xml", "<b/>");
  }
  const fs::path archive = first.path() / "backup.zip";
  ASSERT_EQ(invoke(first.path(), "--save-as " + shell_quoted(archive.string()), "export_backup",
                   R"({"fileName":"backup.zip"})"),
            0);
  // An independent tool checks the archive, so an error shared by the writer and the reader of
  // backups would still show.
  ASSERT_EQ(run_shell("unzip -tq " + shell_quoted(archive.string()) + " >/dev/null"), 0);
  ASSERT_EQ(invoke(second.path(), "", "bootstrap", "{}"), 0);
  // The archive path appears twice, quoted for the shell after --grant and escaped as JSON in the
  // body. A failure prints the captured output.
  ASSERT_EQ(
      invoke(second.path(), "--grant " + shell_quoted(archive.string()), "restore_backup",
             "{\"path\":" + records_json_text(archive.string()) + ",\"missingOriginalsAccepted\":false}"),
      0)
      << slurp(second.path() / "out");

  // Both workspaces are opened only after the last program run. Each dump gets its own root
  // because the two lie in different folders.
  auto before = storage::open_stored_workspace(root1, first.path() / ".config" / "moraven");
  auto after = storage::open_stored_workspace(root2, second.path() / ".config" / "moraven");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(receipts_dump(**after, root2), receipts_dump(**before, root1));
  EXPECT_EQ(files_dump(root2 / "originals"), files_dump(root1 / "originals"));
  EXPECT_EQ(files_dump(root2 / "Belege"), files_dump(root1 / "Belege"));
}

// The printed number is the count of selected invoices, so the second run shows that the entry
// made by the first takes the invoice out of the selection.
TEST(MarkInvoicesSentInvoke, marks_an_unsent_invoice_once) {
  testing::TempDir home;
  ASSERT_EQ(invoke(home.path(), "", "bootstrap", "{}"), 0);
  const fs::path root = home.path() / "Documents" / "Moraven";
  {
    auto storage = storage::open_stored_workspace(root, home.path() / ".config" / "moraven");
    ASSERT_TRUE(storage) << storage.error();
    // The guard and the storage end with this block, before the program starts on the same
    // database.
    auto guard = (*storage)->lock_connection_for_swap();
    listing::test::store(guard.connection(), listing::test::issued("eeeeeeee-0000-4000-8000-000000000003",
                                                                   "Kunde Alpha", "2025-03-01"));
  }
  // The search is in lower case while the customer is "Kunde Alpha", so the match ignores case.
  ASSERT_EQ(invoke(home.path(), "", "mark_invoices_sent", R"({"search":"alpha"})"), 0);
  EXPECT_EQ(slurp(home.path() / "out"), "1\n");
  ASSERT_EQ(invoke(home.path(), "", "mark_invoices_sent", R"({"search":"alpha"})"), 0);
  EXPECT_EQ(slurp(home.path() / "out"), "0\n");
}

}  // namespace
}  // namespace moraven::backup
