/*
 * Runs read_picked_file against a temporary workspace and a granted folder beside it. The fixture
 * registers the file access, grants the folder and builds the fence, in that order; each test then
 * writes files and compares either the bytes read or the translated refusal. Different refusals
 * have different messages, so a test also shows which check answered.
 */
#include "storage/granted_paths.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "app/application.hpp"
#include "app/file_access.hpp"
#include "i18n/translate.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::storage {
namespace {

namespace fs = std::filesystem;

// A failing ASSERT in here ends only this helper, and the calling test goes on.
void write_zip(const fs::path& file, const std::string& entry) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // libzip reads the buffer as late as zip_close, so the content must still exist then; static
  // storage ensures that.
  static const char kContent[] = "content";
  zip_source_t* source = zip_source_buffer(archive, kContent, sizeof kContent - 1, 0);
  ASSERT_GE(zip_file_add(archive, entry.c_str(), source, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(archive), 0);
}

// The order of the members matters: picked is computed from workspace, which must be built before
// it.
struct Picked {
  testing::TempWorkspace workspace;
  app::Application app;
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();
  fs::path picked = workspace.home() / "Picked";

  Picked() {
    app.states().put(access);
    fs::create_directories(picked);
    // The reader judges the real path behind the open handle, so the grant must name the folder
    // without links.
    access->grant_folder(fs::canonical(picked));
    // Needs the access object already registered, or the workspace folder would not be granted.
    grant_workspace_scope(app, workspace.storage());
  }
  ~Picked() { app.shutdown(); }
  Result<std::string> read(const fs::path& path, std::uint64_t limit = 1000) {
    return read_picked_file(app, workspace.storage(), path.string(), receipt_file_profile(limit));
  }
};

TEST(PickedFiles, a_granted_receipt_file_is_read_within_its_limit) {
  Picked p;
  std::ofstream(p.picked / "a.pdf") << "%PDF-1.7";
  EXPECT_EQ(*p.read(fs::canonical(p.picked) / "a.pdf"), "%PDF-1.7");
  EXPECT_EQ(*read_picked_file(p.app, p.workspace.storage(), "file://" + (fs::canonical(p.picked) / "a.pdf").string(),
                              receipt_file_profile(1000)),
            "%PDF-1.7");
  // The file has 8 bytes: a limit of 8 passes, 7 does not.
  EXPECT_EQ(p.read(fs::canonical(p.picked) / "a.pdf", 8).value(), "%PDF-1.7");
  EXPECT_EQ(p.read(fs::canonical(p.picked) / "a.pdf", 7).error(), i18n::translate("core-storage.grantedFileTooLarge"));
  EXPECT_EQ(receipt_file_profile(500u * 1024 * 1024).limit, 209715200u);
}

TEST(PickedFiles, refuses_paths_of_the_wrong_shape_kind_or_scope) {
  Picked p;
  std::ofstream(p.picked / "a.pdf") << "%PDF-1.7";
  std::ofstream(p.picked / "a.exe") << "MZ";
  fs::create_symlink(p.picked / "a.exe", p.picked / "link.pdf");
  fs::create_directories(p.workspace.home() / "Other");
  std::ofstream(p.workspace.home() / "Other" / "b.pdf") << "%PDF-";
  const fs::path base = fs::canonical(p.picked);
  // The path leads to a granted file, yet its ".." alone gets it refused.
  EXPECT_EQ(p.read(base / ".." / "Picked" / "a.pdf").error(), i18n::translate("core-storage.notGranted"));
  EXPECT_EQ(p.read("Picked/a.pdf").error(), i18n::translate("core-storage.notGranted"));
  EXPECT_EQ(p.read(base / "a.exe").error(), i18n::translate("core-storage.unsupportedReceiptFile"));
  // A link in the last place is never followed, whatever it points at.
  EXPECT_EQ(p.read(base / "link.pdf").error(), i18n::translate("core-storage.notARegularFile"));
  EXPECT_EQ(p.read(fs::canonical(p.workspace.home() / "Other") / "b.pdf").error(),
            i18n::translate("core-storage.notGranted"));
}

TEST(PickedFiles, the_programs_own_data_is_never_read) {
  Picked p;
  p.access->grant_folder(fs::canonical(p.workspace.root()));
  const fs::path root = fs::canonical(p.workspace.root());
  std::ofstream(root / "moraven.sqlite3-wal.pdf") << "x";
  fs::create_directories(root / "Sicherungen");
  write_zip(root / "Sicherungen" / "backup.zip", "data/moraven.sqlite3");
  // Inside the workspace database's companions and the backup folder: refused by place.
  EXPECT_EQ(p.read(root / "Sicherungen" / "backup.zip").error(), i18n::translate("core-storage.protectedAppData"));
  // Elsewhere: refused by content.
  write_zip(p.picked / "copy.zip", "folder/moraven.sqlite3");
  EXPECT_EQ(p.read(fs::canonical(p.picked) / "copy.zip").error(), i18n::translate("core-storage.protectedAppData"));
  // The database name is only the beginning of this entry's name, so the archive is accepted.
  write_zip(p.picked / "fine.zip", "moraven.sqlite3.txt");
  EXPECT_TRUE(p.read(fs::canonical(p.picked) / "fine.zip"));
  // The length of 20 keeps the zero byte and "rest" after it; without it the string would end at
  // the zero byte.
  std::ofstream(p.picked / "db.pdf", std::ios::binary) << std::string("SQLite format 3\0rest", 20);
  EXPECT_EQ(p.read(fs::canonical(p.picked) / "db.pdf").error(), i18n::translate("core-storage.protectedAppData"));
  std::ofstream(p.picked / "broken.zip") << "PK broken";
  // It starts like an archive but cannot be opened as one, so it is read as ordinary bytes.
  EXPECT_TRUE(p.read(fs::canonical(p.picked) / "broken.zip"));
}

}  // namespace
}  // namespace moraven::storage
