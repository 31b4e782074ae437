/*
 * Runs the re-filing against a real workspace with small files on disk, called directly, through a
 * local settings change and through settings replayed from another device. The tests compare
 * stored paths and existing files before and after, and a trigger makes one receipt fail to show
 * what is undone.
 */
#include "receipts/refiling.hpp"

#include <gtest/gtest.h>

#include "receipts/filing.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "vault/workspace_events.hpp"
#include "workspace/bodies.hpp"
#include "workspace/settings.hpp"

namespace moraven::receipts {
namespace {

using testing_support::ReceiptWorkspace;
using testing_support::sample_expense;
namespace fs = std::filesystem;

class RefilingTest : public ::testing::Test, public ReceiptWorkspace {
 protected:
  // Hands the re-filing function to the vault, so that the settings tests below reach it without
  // calling it themselves.
  RefilingTest() { vault::install_vault_steps(refile_receipt_documents); }

  // Saves a receipt together with its document. The vendor also names the file and its content, so
  // use a different vendor for each receipt of a test.
  Receipt filed_receipt(const std::string& vendor) {
    const fs::path file = fs::canonical(picked) / (vendor + ".pdf");
    testing_support::write_bytes(file, "%PDF-1.4 " + vendor);
    Receipt receipt = sample_expense();
    receipt.vendor = vendor;
    receipt.originalPath = file.string();
    receipt.originalFileName = vendor + ".pdf";
    receipt.mimeType = "application/pdf";
    return saved(call("save_receipt", save_args(receipt, true)));
  }
  workspace::WorkspaceSettings settings() {
    auto guard = connection_guard();
    return workspace::load_workspace_state(guard.connection(), workspace.root()).value();
  }
  // Asks the filing code for the expected folder, so the tests need not spell out the layout.
  fs::path folder_under(const Receipt& receipt, const std::string& hierarchy) {
    return filing_folder_path(receipt, FilingSettings{workspace.root(), hierarchy}).folder;
  }
  void run(const std::string& sql) {
    auto guard = connection_guard();
    auto done = guard.connection().run(sql);
    ASSERT_TRUE(done) << done.error();
  }
  // The stored filed path fails to change for this receipt.
  void refuse_update_of(const std::string& id) {
    // Fires only when filed_path changes, and the abort makes that one statement fail. By then the
    // document has already been moved, which is the state the failure tests need.
    run("CREATE TRIGGER refuse_refiling BEFORE UPDATE OF filed_path ON receipts WHEN NEW.id = '" + id +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  // Begins no transaction of its own, so after a failure it is only the files that it shows moved
  // back, not the stored paths.
  Result<std::vector<database::FileMove>> refile_to(const std::string& hierarchy) {
    // Read before the guard below is taken, because settings() takes a guard of its own.
    auto next = settings();
    next.hierarchy = hierarchy;
    auto guard = connection_guard();
    return refile_receipt_documents(guard.connection(), next);
  }
  Status replay_hierarchy(const std::string& hierarchy) {
    auto replayed = settings().state();
    replayed.hierarchy = hierarchy;
    auto guard = connection_guard();
    return vault::store_replayed_settings(guard.connection(), workspace.root(), replayed);
  }
};

// The receipt is saved without a document, so no row has a filed path to start from.
TEST_F(RefilingTest, a_workspace_without_filed_documents_moves_nothing) {
  ASSERT_TRUE(call("save_receipt", save_args(sample_expense(), false)).ok());
  auto moves = refile_to("category-year");
  ASSERT_TRUE(moves) << moves.error();
  EXPECT_TRUE(moves->empty());
}

// Two filed receipts, one deleted through the command, must give exactly one move.
TEST_F(RefilingTest, moves_live_filed_copies_and_leaves_a_trashed_one_where_it_is) {
  Receipt live = filed_receipt("Alpha");
  Receipt trashed = filed_receipt("Beta");
  auto deleted = call("delete_receipt", R"({"id":")" + trashed.id + R"(","expectedEventId":")" +
                                                *trashed.versionEventId + R"("})");
  ASSERT_TRUE(deleted.ok()) << deleted.text();
  auto moves = refile_to("category-year");
  ASSERT_TRUE(moves) << moves.error();
  ASSERT_EQ(moves->size(), 1u);
  const auto now_at = stored_filed_path(live.id);
  ASSERT_TRUE(now_at);
  EXPECT_EQ(fs::path(*now_at).parent_path(), folder_under(live, "category-year"));
  EXPECT_TRUE(fs::exists(*now_at));
  // The answered move is the way back: it starts at the new place and ends at the old one.
  EXPECT_EQ((*moves)[0].from, fs::path(*now_at));
  EXPECT_EQ((*moves)[0].to, fs::path(*live.filedPath));
  EXPECT_EQ(stored_filed_path(trashed.id), trashed.filedPath);
  EXPECT_TRUE(fs::exists(*trashed.filedPath));
}

// Gamma's own document has already moved when its update is refused, so all three must be back in
// place and none may remain in the new folder.
TEST_F(RefilingTest, a_failure_at_the_third_receipt_moves_the_first_two_back) {
  std::vector<Receipt> receipts = {filed_receipt("Alpha"), filed_receipt("Beta"), filed_receipt("Gamma")};
  refuse_update_of(receipts[2].id);
  auto moves = refile_to("category-year");
  ASSERT_FALSE(moves);
  EXPECT_NE(moves.error().find("refused"), std::string::npos);
  for (const auto& receipt : receipts) {
    EXPECT_TRUE(fs::exists(*receipt.filedPath)) << receipt.vendor;
    EXPECT_FALSE(fs::exists(folder_under(receipt, "category-year") / fs::path(*receipt.filedPath).filename()))
        << receipt.vendor;
  }
}

TEST_F(RefilingTest, a_local_hierarchy_change_refiles_the_documents) {
  Receipt receipt = filed_receipt("Alpha");
  workspace::AppSettingsPatch patch;
  // The root stays the same, so the hierarchy alone causes the move.
  patch.storageRoot = workspace.root().string();
  patch.hierarchy = "category-year";
  auto changed = workspace::apply_settings_change(workspace.storage(), patch);
  ASSERT_TRUE(changed) << changed.error();
  const auto now_at = stored_filed_path(receipt.id);
  ASSERT_TRUE(now_at);
  EXPECT_EQ(fs::path(*now_at).parent_path(), folder_under(receipt, "category-year"));
  EXPECT_TRUE(fs::exists(*now_at));
}

TEST_F(RefilingTest, a_hierarchy_arriving_from_another_device_refiles_the_documents) {
  Receipt receipt = filed_receipt("Alpha");
  auto replayed = replay_hierarchy("year-category");
  ASSERT_TRUE(replayed) << replayed.error();
  EXPECT_EQ(settings().hierarchy, "year-category");
  const auto now_at = stored_filed_path(receipt.id);
  ASSERT_TRUE(now_at);
  EXPECT_EQ(fs::path(*now_at).parent_path(), folder_under(receipt, "year-category"));
  EXPECT_TRUE(fs::exists(*now_at));
  // The document was moved, not copied, so nothing is left at the old path.
  EXPECT_FALSE(fs::exists(*receipt.filedPath));
}

// Beta's refusal must undo everything: the hierarchy, Alpha's already updated path and both files.
TEST_F(RefilingTest, a_failed_refiling_of_arriving_settings_rolls_the_settings_back) {
  Receipt first = filed_receipt("Alpha");
  Receipt second = filed_receipt("Beta");
  refuse_update_of(second.id);
  EXPECT_FALSE(replay_hierarchy("year-category"));
  // The hierarchy that was in force before the replay.
  EXPECT_EQ(settings().hierarchy, "year-month-category");
  for (const auto& receipt : {first, second}) {
    EXPECT_EQ(stored_filed_path(receipt.id), receipt.filedPath);
    EXPECT_TRUE(fs::exists(*receipt.filedPath)) << receipt.vendor;
  }
}

}  // namespace
}  // namespace moraven::receipts
