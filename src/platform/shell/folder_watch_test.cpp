/*
 * Runs a real FolderWatch on a temporary folder and turns the default GLib main context by hand
 * until each expected report has arrived. The callback gathers "kind path" texts in a set, so
 * repeated or extra events do not disturb the checks. A second test pins the exact JSON of one
 * change message.
 */
#include "platform/shell/folder_watch.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include "testing/temp_dir.hpp"

namespace moraven::platform::shell {
namespace {

namespace fs = std::filesystem;

// Runs the default main context until `done` holds or five seconds passed.
template <class Done>
bool spin_until(Done done) {
  // A steady clock keeps the limit independent of wall-clock changes, and FALSE makes each turn
  // return at once when nothing is pending, so the limit is really checked.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(FolderWatch, reports_files_written_deep_inside_the_folder_also_in_folders_made_after_it_started) {
  testing::TempDir vault;
  fs::create_directories(vault.path() / "events" / "2026");
  std::set<std::string> seen;
  FolderWatch watch(vault.path(), [&](const std::string& kind, const fs::path& path) {
    seen.insert(kind + " " + path.lexically_relative(vault.path()).string());
  });
  // Three folders exist at the start: the vault itself, "events" and "events/2026".
  EXPECT_EQ(watch.watched(), 3u);

  std::ofstream(vault.path() / "events" / "2026" / "a.json") << "{}";
  EXPECT_TRUE(spin_until([&] { return seen.contains("create events/2026/a.json"); }));

  fs::create_directories(vault.path() / "blobs");
  EXPECT_TRUE(spin_until([&] { return seen.contains("create blobs"); }));
  std::ofstream(vault.path() / "blobs" / "b.bin") << "x";
  EXPECT_TRUE(spin_until([&] { return seen.contains("create blobs/b.bin"); }));

  fs::remove(vault.path() / "events" / "2026" / "a.json");
  EXPECT_TRUE(spin_until([&] { return seen.contains("remove events/2026/a.json"); }));
}

TEST(FolderWatch, describes_a_change_as_the_page_reads_it) {
  EXPECT_EQ(folder_change_message("create", "/v/events/1.json"),
            R"({"attrs":{},"paths":["/v/events/1.json"],"type":{"create":{"kind":"any"}}})");
}

}  // namespace
}  // namespace moraven::platform::shell
