/*
 * Checks the path queue and the file grants through their public functions alone. The paths are
 * plain text that need not exist on disk, since both classes only store and compare them.
 */
#include "app/incoming_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/file_access.hpp"

namespace moraven::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The second batch overlaps the first in /b.pdf, which keeps its first position. /A.pdf stays
// beside /a.pdf because case is not folded.
TEST(IncomingFiles, queues_each_text_once_and_hands_the_whole_list_out) {
  IncomingFiles queue;
  std::vector<std::string> first = {"/a.pdf", "/b.pdf", "/a.pdf"};
  std::vector<std::string> second = {"/b.pdf", "/A.pdf", "/c.pdf"};
  queue_incoming_files(queue, first);
  queue_incoming_files(queue, second);
  EXPECT_THAT(take_queued_paths(queue), ElementsAre("/a.pdf", "/b.pdf", "/A.pdf", "/c.pdf"));
  EXPECT_THAT(take_queued_paths(queue), IsEmpty());
}

TEST(FileAccess, allows_granted_files_and_what_lies_inside_granted_folders) {
  FileAccess access;
  access.grant_file("/home/u/picked.pdf");
  access.grant_folder("/home/u/Moraven");
  EXPECT_TRUE(access.allows("/home/u/picked.pdf"));
  EXPECT_TRUE(access.allows("/home/u/./picked.pdf"));
  EXPECT_TRUE(access.allows("/home/u/Moraven/Belege/2025/a.pdf"));
  // The folder relative to itself is ".", which passes.
  EXPECT_TRUE(access.allows("/home/u/Moraven"));
  // Normalises to /home/u/secret.txt before the comparison, so the folder's name at the front does
  // not help.
  EXPECT_FALSE(access.allows("/home/u/Moraven/../secret.txt"));
  // Would pass a plain text prefix test; the comparison by path elements refuses it.
  EXPECT_FALSE(access.allows("/home/u/MoravenX/a.pdf"));
  EXPECT_FALSE(access.allows("/home/u/other.pdf"));
  // Relative paths are refused before any list is searched, even when the file name matches a
  // grant.
  EXPECT_FALSE(access.allows("picked.pdf"));
}

TEST(FileAccess, keeps_the_dialog_answers_and_grants_them) {
  FileAccess access;
  access.set_picked_files({"/tmp/x/a.pdf", "/tmp/x/b.pdf"});
  access.set_save_target("/tmp/out/export.zip");
  EXPECT_THAT(access.picked_files(), ElementsAre("/tmp/x/a.pdf", "/tmp/x/b.pdf"));
  EXPECT_EQ(access.save_target(), std::filesystem::path("/tmp/out/export.zip"));
  EXPECT_TRUE(access.allows("/tmp/x/b.pdf"));
  EXPECT_TRUE(access.allows("/tmp/out/export.zip"));
  // Clearing must empty the stored answer, not keep the last one.
  access.set_save_target(std::nullopt);
  EXPECT_EQ(access.save_target(), std::nullopt);
}

TEST(FileAccess, asks_the_installed_save_dialog_and_takes_only_an_absolute_choice) {
  FileAccess access;
  access.set_save_target("/tmp/out/given.zip");
  // No dialog is installed yet, so the target given up front is returned and the suggested name
  // goes unused.
  EXPECT_EQ(access.choose_save_path("b.zip"), std::filesystem::path("/tmp/out/given.zip"));
  std::vector<std::string> asked;
  std::optional<std::filesystem::path> answer = "/home/u/chosen.zip";
  // Captures answer by reference, so the assignments below change what the installed dialog
  // returns next.
  access.set_save_dialog([&](const std::string& name) {
    asked.push_back(name);
    return answer;
  });
  EXPECT_EQ(access.choose_save_path("moraven-sicherung.zip"), std::filesystem::path("/home/u/chosen.zip"));
  answer = std::nullopt;
  // The target given up front is still set here; a cancelled dialog must not fall back to it.
  EXPECT_EQ(access.choose_save_path("b.zip"), std::nullopt);
  answer = "relative.zip";
  EXPECT_EQ(access.choose_save_path("c.zip"), std::nullopt);
  // Three names, not four: the first call ran before the dialog was installed.
  EXPECT_THAT(asked, ElementsAre("moraven-sicherung.zip", "b.zip", "c.zip"));
}

TEST(FileAccess, the_save_filter_is_the_extension_after_the_last_dot) {
  struct Case {
    const char* name;
    const char* extension;
  } cases[] = {{"moraven-sicherung-2026-01-02.zip", "zip"},
               {"a.tar.GZ", "GZ"},
               {"ohne", ""},
               {"ende.", ""},
               {".hidden", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(save_filter_extension(c.name), c.extension) << c.name;
}

}  // namespace
}  // namespace moraven::app
