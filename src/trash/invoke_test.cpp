// A receipt goes to the trash and comes back with the built moraven-invoke,
// as a user of the program would do it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "database/sqlite.hpp"
#include "database/workspace_database.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::trash {
namespace {

namespace fs = std::filesystem;
using moraven::testing::shell_quoted;

// The exit status and the reply line of one run in the given home.
std::pair<int, std::string> run_invoke(const fs::path& home, const std::string& name,
                                       const std::string& json) {
  const fs::path binary = fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke";
  const fs::path out = home / "out";
  // HOME points at the test's folder and the XDG variables are unset, so that settings from the
  // caller's environment cannot lead the run to other folders.
  const std::string command =
      "cd " + shell_quoted(home.string()) +
      " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" + shell_quoted(home.string()) +
      " " + shell_quoted(binary.string()) + " " + shell_quoted(name) + " " + shell_quoted(json) + " >" +
      shell_quoted(out.string()) + " 2>/dev/null </dev/null";
  const int raw = std::system(command.c_str());
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  // std::system gives a wait status, which must be unpacked; -1 stands for a run that did not exit
  // normally.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, line};
}

// One column of the receipt's row in the workspace the runs left behind.
std::optional<std::string> stored_column(const fs::path& home, const std::string& id,
                                         const std::string& column) {
  auto connection = database::Connection::open(home / "Documents" / "Moraven" / database::kDatabaseFileName,
                                               database::OpenMode::read_write_create)
                        .value();
  // A parameter can stand only for a value, so the column name is joined into the text while the
  // id is bound.
  auto statement = connection.prepare("SELECT " + column + " FROM receipts WHERE id = ?1").value();
  EXPECT_TRUE(statement.bind_all({id}));
  // The row must exist even for a deleted receipt, since the trash only marks it. A NULL column
  // then comes back as an empty optional.
  EXPECT_TRUE(statement.step().value());
  return statement.optional_text(0).value();
}

// Each step is a separate run of the program, so what one leaves for the next has to be stored in
// the home folder. The receipt is saved, deleted, restored in vain with an outdated version and
// then restored with the current one.
TEST(InvokeTrash, a_deleted_receipt_is_restored_from_the_trash) {
  if (!fs::exists(fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke"))
    GTEST_SKIP() << "moraven-invoke is not built";
  moraven::testing::TempDir home;
  const auto [saved_status, saved_line] =
      run_invoke(home.path(), "save_receipt",
                 "{\"receipt\":" + records::write_json(receipts::testing_support::sample_expense()) +
                     ",\"archive\":false}");
  // The reply is parsed and dereferenced next, so a failed save has to end the test here.
  ASSERT_EQ(saved_status, 0) << saved_line;
  const auto receipt = records::read_json<records::Receipt>(saved_line).value();

  const auto [deleted_status, deleted_line] =
      run_invoke(home.path(), "delete_receipt",
                 R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *receipt.versionEventId + "\"}");
  ASSERT_EQ(deleted_status, 0) << deleted_line;
  EXPECT_EQ(deleted_line, "null");

  // The trash hands the interface the receipt's version: its delete event.
  const auto [stale_status, stale_line] =
      run_invoke(home.path(), "restore_receipt",
                 R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *receipt.versionEventId + "\"}");
  // Deleting gave the receipt a new current event, so the version from the save no longer matches
  // and the restore is refused. The two column checks that follow show that the receipt is still
  // in the trash.
  EXPECT_NE(stale_status, 0) << stale_line;
  const auto delete_event = stored_column(home.path(), receipt.id, "current_event_id");
  ASSERT_TRUE(delete_event);
  EXPECT_TRUE(stored_column(home.path(), receipt.id, "deleted_at"));

  const auto [restored_status, restored_line] =
      run_invoke(home.path(), "restore_receipt",
                 R"({"id":")" + receipt.id + R"(","expectedEventId":")" + *delete_event + "\"}");
  ASSERT_EQ(restored_status, 0) << restored_line;
  // A successful restore answers an object with a "settings" key, unlike the delete, which answers
  // null.
  EXPECT_TRUE(records::parse_json(restored_line).value().find("settings") != nullptr) << restored_line;
  EXPECT_FALSE(stored_column(home.path(), receipt.id, "deleted_at"));
  // The restore moves the receipt on to another event, so the version used for it is outdated in
  // turn.
  EXPECT_NE(stored_column(home.path(), receipt.id, "current_event_id"), delete_event);
}

}  // namespace
}  // namespace moraven::trash
