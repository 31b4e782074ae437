/*
 * Checks which entries prune_old_files deletes, using files with set write times and one fixed
 * "now", so the age limit can be tested to the second.
 */
#include "storage/old_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace moraven::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The time is set after the unnamed stream has closed, since writing would change it again.
void file_written_at(const fs::path& path, fs::file_time_type when) {
  std::ofstream(path) << "x";
  fs::last_write_time(path, when);
}

TEST(PruneOldFiles, deletes_only_regular_files_at_least_the_age_old) {
  testing::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  // Exactly 86400 s old, so it goes; young.pdf is one second short and stays.
  file_written_at(dir / "old.pdf", now - 86400s);
  file_written_at(dir / "read-only.pdf", now - 90000s);
  fs::permissions(dir / "read-only.pdf", fs::perms::owner_read, fs::perm_options::replace);
  file_written_at(dir / "young.pdf", now - 86399s);
  file_written_at(dir / "future.pdf", now + 3600s);
  fs::create_directory(dir / "folder");
  // Old enough, but one level down, where the pruning does not look.
  file_written_at(dir / "folder" / "inside.pdf", now - 200000s);
  testing::TempDir outside;
  file_written_at(outside / "target.pdf", now - 200000s);
  // Both the link and its old target must survive.
  fs::create_symlink(outside / "target.pdf", dir / "link.pdf");

  prune_old_files(dir.path(), 86400s, now);

  EXPECT_FALSE(fs::exists(dir / "old.pdf"));
  EXPECT_FALSE(fs::exists(dir / "read-only.pdf"));
  EXPECT_TRUE(fs::exists(dir / "young.pdf"));
  EXPECT_TRUE(fs::exists(dir / "future.pdf"));
  EXPECT_TRUE(fs::exists(dir / "folder" / "inside.pdf"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.pdf"));
  EXPECT_TRUE(fs::exists(outside / "target.pdf"));
}

TEST(PruneOldFiles, a_missing_folder_is_no_error) {
  testing::TempDir dir;
  prune_old_files(dir / "absent", 86400s);
  SUCCEED();
}

}  // namespace
}  // namespace moraven::storage
