/*
 * Drives one dialog folder through a save, an open before and after the file exists, and names
 * that lead outside the folder or have no last part; each step builds on the one before.
 */
#include "devhost/dialog_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace moraven::devhost {
namespace {

namespace fs = std::filesystem;

TEST(DialogFolder, saves_under_the_suggested_name_inside_its_folder_and_opens_what_was_saved_last) {
  testing::TempDir folder;
  DialogFolder dialogs(folder.path());
  EXPECT_FALSE(dialogs.open());
  EXPECT_EQ(dialogs.save("moraven-sicherung.zip"), folder.path() / "moraven-sicherung.zip");
  // Nothing was written yet, so there is nothing to open.
  EXPECT_FALSE(dialogs.open());
  std::ofstream(folder.path() / "moraven-sicherung.zip") << "zip";
  EXPECT_EQ(dialogs.open(), folder.path() / "moraven-sicherung.zip");
  EXPECT_EQ(dialogs.save("../../elsewhere/bericht.csv"), folder.path() / "bericht.csv");
  // "folder/" ends in a separator, so its last part is empty like that of "".
  for (const char* name : {"", "..", "folder/"}) EXPECT_FALSE(dialogs.save(name)) << name;
}

}  // namespace
}  // namespace moraven::devhost
