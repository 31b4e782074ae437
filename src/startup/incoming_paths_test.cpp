/*
 * Checks which launch arguments become granted files, using real files in a temporary folder. The
 * fixture creates accepted, refused and misleading names, and collect() passes that folder as the
 * working folder, so bare names resolve inside it.
 */
#include "startup/incoming_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/file_access.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::startup {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

class CollectTest : public ::testing::Test {
 protected:
  CollectTest() {
    touch(dir / "Rechnung.PDF");
    touch(dir / "a.pdf");
    touch(dir / "beleg.docx");
    touch(dir / "noextension");
    // A folder with an accepted extension: only the check for a regular file can turn it away.
    std::filesystem::create_directory(dir / "scan.pdf");
    touch(dir / "with space.xml");
  }
  std::vector<std::string> collect(std::vector<std::string> arguments) {
    return collect_incoming_paths(&access, arguments, dir.path());
  }
  testing::TempDir dir;
  app::FileAccess access;
};

TEST_F(CollectTest, takes_existing_files_of_accepted_types_in_argument_order) {
  auto root = dir.path().string();
  // The program's own path comes first, as in a real launch, and drops out by its type. The result
  // follows the arguments, so "Rechnung.PDF" stays ahead of "a.pdf".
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
  // A file named twice is listed twice; repeats are not merged.
  EXPECT_THAT(found, ElementsAre(root + "/a.pdf", root + "/with space.xml", root + "/a.pdf"));
}

TEST_F(CollectTest, takes_nothing_without_a_file_access) {
  std::vector<std::string> arguments = {(dir / "a.pdf").string()};
  EXPECT_THAT(collect_incoming_paths(nullptr, arguments, dir.path()), IsEmpty());
}

TEST_F(CollectTest, skips_arguments_that_are_not_valid_unicode) {
  // The file does exist, so the empty result comes from the encoding check and not from a missing
  // file.
  touch(dir / "\xff.pdf");
  EXPECT_THAT(collect({"\xff.pdf"}), IsEmpty());
}

}  // namespace
}  // namespace moraven::startup
