#include "app/incoming_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/file_access.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(IncomingFiles, queues_each_text_once_and_hands_the_whole_list_out) {
  IncomingFiles queue;
  std::vector<std::string> first = {"/a.pdf", "/b.pdf", "/a.pdf"};
  std::vector<std::string> second = {"/b.pdf", "/A.pdf", "/c.pdf"};
  queue_incoming_files(queue, first);
  queue_incoming_files(queue, second);
  EXPECT_THAT(take_queued_paths(queue), ElementsAre("/a.pdf", "/b.pdf", "/A.pdf", "/c.pdf"));
  EXPECT_THAT(take_queued_paths(queue), IsEmpty());
}

class CollectTest : public ::testing::Test {
 protected:
  CollectTest() {
    touch(dir / "Rechnung.PDF");
    touch(dir / "a.pdf");
    touch(dir / "beleg.docx");
    touch(dir / "noextension");
    std::filesystem::create_directory(dir / "scan.pdf");
    touch(dir / "with space.xml");
  }
  std::vector<std::string> collect(std::vector<std::string> arguments) {
    return collect_incoming_paths(&access, arguments, dir.path());
  }
  testing::TempDir dir;
  FileAccess access;
};

TEST_F(CollectTest, takes_existing_files_of_accepted_types_in_argument_order) {
  auto root = dir.path().string();
  auto found = collect({"/usr/bin/moraven", "Rechnung.PDF", "beleg.docx", "scan.pdf", "missing.pdf",
                        "noextension", "--minimized", "-x", root + "/a.pdf"});
  EXPECT_THAT(found, ElementsAre(root + "/Rechnung.PDF", root + "/a.pdf"));
  EXPECT_TRUE(access.allows(dir / "Rechnung.PDF"));
  EXPECT_FALSE(access.allows(dir / "beleg.docx"));
}

TEST_F(CollectTest, reads_local_file_addresses) {
  auto root = dir.path().string();
  auto found = collect({"file://" + root + "/a.pdf", "file://localhost" + root + "/with%20space.xml",
                        "file://server/share/a.pdf", "FILE://" + root + "/a.pdf", "file:" + root + "/a.pdf",
                        "file://" + root + "/a.pdf%"});
  EXPECT_THAT(found, ElementsAre(root + "/a.pdf", root + "/with space.xml", root + "/a.pdf"));
}

TEST_F(CollectTest, takes_nothing_without_a_file_access) {
  std::vector<std::string> arguments = {(dir / "a.pdf").string()};
  EXPECT_THAT(collect_incoming_paths(nullptr, arguments, dir.path()), IsEmpty());
}

TEST_F(CollectTest, skips_arguments_that_are_not_valid_unicode) {
  touch(dir / "\xff.pdf");
  EXPECT_THAT(collect({"\xff.pdf"}), IsEmpty());
}

TEST(FileAccess, allows_granted_files_and_what_lies_inside_granted_folders) {
  FileAccess access;
  access.grant_file("/home/u/picked.pdf");
  access.grant_folder("/home/u/Moraven");
  EXPECT_TRUE(access.allows("/home/u/picked.pdf"));
  EXPECT_TRUE(access.allows("/home/u/./picked.pdf"));
  EXPECT_TRUE(access.allows("/home/u/Moraven/Belege/2025/a.pdf"));
  EXPECT_TRUE(access.allows("/home/u/Moraven"));
  EXPECT_FALSE(access.allows("/home/u/Moraven/../secret.txt"));
  EXPECT_FALSE(access.allows("/home/u/MoravenX/a.pdf"));
  EXPECT_FALSE(access.allows("/home/u/other.pdf"));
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
  access.set_save_target(std::nullopt);
  EXPECT_EQ(access.save_target(), std::nullopt);
}

}  // namespace
}  // namespace moraven::app
