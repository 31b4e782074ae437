// Two homes sync through one folder with the built moraven-invoke, as a user
// would run the program on two machines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "storage/opening.hpp"
#include "testing/temp_dir.hpp"
#include "testing/temp_workspace.hpp"
#include "vault/test_support.hpp"
#include "testing/shell.hpp"

namespace moraven::vault {
namespace {

using testing::shell_quoted;

namespace fs = std::filesystem;

constexpr const char* kReceipt = "6f1c2b9e-7a3d-4c5e-9b8a-1d2e3f4a5b6c";

// The result of one program run; a status of -1 means it did not exit normally.
struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs one command in a shell as the user of the given home. The XDG variables are removed because
// they would take precedence over HOME and lead the program to the folders of whoever runs the
// tests.
Run invoke(const fs::path& home, const fs::path& granted, const std::string& name, const std::string& json) {
  // The environment variable, when set, overrides the build directory compiled into the test.
  const char* binary_dir = std::getenv("MORAVEN_BINARY_DIR");
  std::string binary = std::string(binary_dir ? binary_dir : MORAVEN_BINARY_DIR) + "/src/startup/moraven-invoke";
  // Each path and argument is quoted for the shell. Input comes from /dev/null, so the program
  // cannot wait for a terminal.
  std::string command = "cd " + shell_quoted(home.string()) +
                        " && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME=" + shell_quoted(home.string()) +
                        " " + shell_quoted(binary) + " --grant " + shell_quoted(granted.string()) + " " + shell_quoted(name) + " " +
                        shell_quoted(json) + " >" + shell_quoted((home / "out").string()) + " 2>" +
                        shell_quoted((home / "err").string()) + " </dev/null";
  Run run;
  int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code. WEXITSTATUS is meaningful only after a
  // normal exit, so a run ended by a signal becomes -1.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // Both files lie in the home and are overwritten by its next run, so they are read right away.
  run.out = slurp(home / "out");
  run.err = slurp(home / "err");
  return run;
}

std::string sync_args(const fs::path& location, bool create) {
  // Doubled braces print as single ones in fmt, leaving two places to fill: the location and
  // create.
  return fmt::format(R"({{"location":"{}","create":{},"activate":true,"verify":false,"relist":false,"onProgress":null}})",
                     location.string(), create ? "true" : "false");
}

// Opens the database of a home from within the test, using the folders the program itself finds
// there.
std::shared_ptr<storage::Storage> open_home(const fs::path& home) {
  auto opened = storage::open_storage_at_startup(testing::startup_folders_in(home));
  EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
  return opened.value_or(nullptr);
}

TEST(InvokeFolderVault, two_homes_converge_through_sync_folder_vault) {
  if (!fs::exists(fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke")) GTEST_SKIP() << "moraven-invoke is not built";
  testing::TempDir home_a, home_b, shared;
  {
    // The block closes A's storage before the program opens the same home.
    auto a = open_home(home_a.path());
    ASSERT_TRUE(a);
    test::record_receipt_change(*a, testing::startup_folders_in(home_a.path()).documents, kReceipt,
                                test::receipt_value(kReceipt, "Druckerei Lange", 59.5, "beleg.pdf"), {},
                                std::string("%PDF-1.7 Beleg"));
  }
  auto created = invoke(home_a.path(), shared.path(), "sync_folder_vault", sync_args(shared.path(), true));
  ASSERT_EQ(created.status, 0) << created.err;
  // Counts files, not receipts: the event and its original are only two of the five.
  EXPECT_THAT(created.out, ::testing::HasSubstr("\"uploadedEntries\":5"));
  auto joined = invoke(home_b.path(), shared.path(), "sync_folder_vault", sync_args(shared.path(), false));
  ASSERT_EQ(joined.status, 0) << joined.err;
  // Only the receipt's event counts as imported; the original that comes with it does not.
  EXPECT_THAT(joined.out, ::testing::HasSubstr("\"importedEvents\":1"));
  EXPECT_THAT(joined.out, ::testing::HasSubstr("\"vaultProblem\":null"));
  // Reads B's database afresh after the program has ended, so the checks see what was really
  // stored and not just what was printed.
  auto b = open_home(home_b.path());
  ASSERT_TRUE(b);
  auto row = test::receipt_row(*b, kReceipt);
  EXPECT_EQ(row.vendor, "Druckerei Lange");
  ASSERT_TRUE(row.original_path);
  EXPECT_TRUE(fs::is_regular_file(*row.original_path));
}

TEST(InvokeFolderVault, clear_sync_location_answers_the_snapshot) {
  if (!fs::exists(fs::path(MORAVEN_BINARY_DIR) / "src/startup/moraven-invoke")) GTEST_SKIP() << "moraven-invoke is not built";
  testing::TempDir home, shared;
  // Binds a location first, so that there is something to clear.
  ASSERT_EQ(invoke(home.path(), shared.path(), "sync_folder_vault", sync_args(shared.path(), true)).status, 0);
  auto cleared = invoke(home.path(), shared.path(), "clear_sync_location", "{}");
  ASSERT_EQ(cleared.status, 0) << cleared.err;
  auto storage = open_home(home.path());
  ASSERT_TRUE(storage);
  EXPECT_EQ(test::setting(*storage, "sync_location"), "");
}

}  // namespace
}  // namespace moraven::vault
