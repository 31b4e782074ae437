/*
 * Exercises saving and loading of the language choice against real files in a temporary folder.
 * Most saves go through write_safely, which forwards to the atomic writer, while one test passes a
 * writer that fails on purpose. The checks look at two things together: what the file holds and
 * what the process-wide language is afterwards.
 */
#include "i18n/language_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "i18n/translate.hpp"
#include "storage/files.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::i18n {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the test loads it.
  std::ofstream(path, std::ios::binary) << content;
}

Status write_safely(const std::filesystem::path& target, std::string_view bytes) {
  return storage::write_file_atomically(target, bytes);
}

// The language choice outlives a single test, so it is cleared on both sides; otherwise a choice
// made in one test would leak into the next.
class LanguageFileTest : public ::testing::Test {
 protected:
  LanguageFileTest() { reset_interface_language(); }
  ~LanguageFileTest() override { reset_interface_language(); }
  testing::TempDir dir;
};

TEST_F(LanguageFileTest, writes_the_choice_as_compact_json_and_switches_afterwards) {
  ASSERT_TRUE(save_language(dir.path(), Language::pl, write_safely));
  EXPECT_EQ(read_file(dir / "language.json"), R"({"language":"pl"})");
  EXPECT_EQ(chosen_language(), Language::pl);
  // Clearing the choice here makes the last check depend on what load_language reads, not on what
  // save_language had set.
  reset_interface_language();
  load_language(dir.path());
  EXPECT_EQ(chosen_language(), Language::pl);
}

TEST_F(LanguageFileTest, ignores_files_that_are_missing_or_do_not_hold_a_valid_code) {
  load_language(dir.path());
  EXPECT_FALSE(chosen_language());
  // The entries fail for different reasons: unknown code, wrong case, number as value, extra
  // member, duplicate key, array, empty file, cut-off object and trailing bytes.
  for (std::string_view content : {R"({"language":"it"})", R"({"language":"DE"})", R"({"language":1})",
                                   R"({"language":"de","extra":"x"})", R"({"language":"de","language":"en"})",
                                   R"(["de"])", "", "{", R"({"language":"de"} x)"}) {
    write_file(dir / "language.json", content);
    load_language(dir.path());
    EXPECT_FALSE(chosen_language()) << content;
  }
  // Space around the tokens and a final newline are accepted.
  write_file(dir / "language.json", " { \"language\" : \"hr\" }\n");
  load_language(dir.path());
  EXPECT_EQ(chosen_language(), Language::hr);
}

TEST_F(LanguageFileTest, refuses_to_save_without_a_configuration_folder_and_keeps_the_language) {
  set_interface_language(Language::en);
  auto saved = save_language(std::nullopt, Language::fr, write_safely);
  ASSERT_FALSE(saved);
  // The message is looked up while English is still current; switching before the folder check
  // would look it up in French.
  EXPECT_EQ(saved.error(), translate(Language::en, "core-storage.configFolderMissing"));
  EXPECT_EQ(interface_language(), Language::en);
}

TEST_F(LanguageFileTest, reports_a_failed_write_and_keeps_the_language) {
  set_interface_language(Language::de);
  // A regular file standing where a parent folder is needed makes the write fail without relying
  // on file permissions.
  write_file(dir / "not-a-folder", "x");
  auto saved = save_language(dir / "not-a-folder" / "config", Language::es, write_safely);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_EQ(interface_language(), Language::de);
  EXPECT_FALSE(std::filesystem::exists(dir / "not-a-folder" / "config" / "language.json"));
}

TEST_F(LanguageFileTest, passes_the_writers_error_text_through_unchanged) {
  auto saved = save_language(dir.path(), Language::tr, [](const std::filesystem::path&, std::string_view) -> Status {
    return fail("the disk said no");
  });
  EXPECT_EQ(saved, Status(fail("the disk said no")));
  EXPECT_FALSE(chosen_language());
}

}  // namespace
}  // namespace moraven::i18n
