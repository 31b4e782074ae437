/*
 * Checks the file helpers against real files in temporary folders and against plain strings. The
 * atomic-write tests look at the target's content and often at the number of entries beside it, so
 * a stray temporary file fails them just as wrong bytes do. Several failures are compared with
 * translated messages, which ties a cause to the wording the user sees. Each test sets up its own
 * data, so their order does not matter.
 */
#include "storage/files.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "i18n/translate.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::storage {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a missing file as well as for an empty one, so a comparison proves
// something only against non-empty text.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Counts direct entries only, hidden ones included, and throws when the folder does not exist.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicWrite, creates_missing_folders_and_replaces_the_target_whole) {
  testing::TempDir dir;
  const fs::path target = dir / "a" / "b" / "file.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  // The first write finds neither folders nor target, the second finds both.
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(read_all(target), "second");
  EXPECT_EQ(entries_in(dir / "a" / "b"), 1u);
}

TEST(AtomicWrite, refuses_a_path_without_a_file_name) {
  // Neither path has a last component: filename() is empty for "" and for "/" alike.
  for (const fs::path path : {fs::path(), fs::path("/")}) {
    auto written = write_file_atomically(path, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), i18n::translate("core-storage.filePathInvalid"));
  }
}

TEST(AtomicWrite, a_failing_writer_leaves_the_old_target_and_no_temporary_file) {
  testing::TempDir dir;
  const fs::path target = dir / "file.txt";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  auto written = write_file_atomically(target, [](OutputFile& file) -> Status {
    // Bytes are written before the failure, so finding "old" below shows that partial output does
    // not reach the target.
    TRY(file.write("partial"));
    return fail(std::string("writer failed"));
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "writer failed");
  EXPECT_EQ(read_all(target), "old");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(AtomicWrite, a_read_only_folder_is_reported_in_the_users_words) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  testing::TempDir dir;
  // Mode 0555 takes away the right to create entries in the folder.
  fs::create_directories(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0555);
  auto written = write_file_atomically(dir / "locked" / "file.txt", "x");
  ::chmod((dir / "locked").c_str(), 0755);
  // Write permission is restored before this check, because a failing ASSERT leaves the test at
  // once and would keep the folder locked.
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), i18n::translate("core-storage.accessDenied"));
}

TEST(AtomicWrite, a_full_disk_answers_storage_full) {
  // /dev/full answers every write with "no space left".
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is missing";
  OutputFile full(::open("/dev/full", O_WRONLY));
  auto written = full.write("bytes");
  ::close(full.fd());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), i18n::translate("core-storage.storageFull"));
}

TEST(AtomicWrite, copies_a_file_through_the_same_safe_steps) {
  testing::TempDir dir;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is copied.
  std::ofstream(dir / "source.bin") << std::string(200000, 'z');
  ASSERT_TRUE(copy_file_atomically(dir / "source.bin", dir / "out" / "copy.bin"));
  EXPECT_EQ(read_all(dir / "out" / "copy.bin"), std::string(200000, 'z'));
  auto missing = copy_file_atomically(dir / "missing.bin", dir / "out" / "other.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), i18n::translate("core-storage.fileOrFolderMissing"));
  EXPECT_EQ(entries_in(dir / "out"), 1u);
}

TEST(FileHelpers, sha256_of_empty_input_is_the_standard_digest) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  testing::TempDir dir;
  // No newline is written, so the digest covers exactly three bytes.
  std::ofstream(dir / "abc") << "abc";
  EXPECT_EQ(*sha256_file_hex(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FileHelpers, a_file_digest_counts_every_byte_over_several_reads) {
  testing::TempDir dir;
  // The length is odd, so a reader with an even-sized buffer must handle a last, partly filled
  // read.
  const std::string content(200'001, 'x');
  std::ofstream(dir / "big", std::ios::binary) << content;
  auto digest = sha256_file_digest(dir / "big");
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(digest->size, content.size());
  EXPECT_EQ(digest->sha256, sha256_hex(content));
  EXPECT_FALSE(sha256_file_digest(dir / "missing"));
}

TEST(FileHelpers, path_from_text_reads_file_urls_and_keeps_plain_paths) {
  EXPECT_EQ(*path_from_text("file:///home/anna/Belege%20neu/a.pdf"), fs::path("/home/anna/Belege neu/a.pdf"));
  EXPECT_EQ(*path_from_text("file://localhost/tmp/x"), fs::path("/tmp/x"));
  // The scheme is matched by case: "File:" is taken as the start of a plain path.
  EXPECT_EQ(*path_from_text("File:///tmp/x"), fs::path("File:///tmp/x"));
  EXPECT_EQ(*path_from_text("/tmp/plain"), fs::path("/tmp/plain"));
  // Another host is refused, and so is "%2F", which would decode to a slash inside a name.
  EXPECT_FALSE(path_from_text("file://server/share/x"));
  EXPECT_FALSE(path_from_text("file:///tmp/a%2Fb"));
}

TEST(FileHelpers, read_regular_file_enforces_the_limit_and_the_kind) {
  testing::TempDir dir;
  std::ofstream(dir / "ten") << "0123456789";
  // The limit is inclusive: ten bytes pass at 10 and fail at 9.
  EXPECT_EQ(*read_regular_file(dir / "ten", 10, "too large"), "0123456789");
  EXPECT_EQ(read_regular_file(dir / "ten", 9, "too large").error(), "too large");
  EXPECT_EQ(read_regular_file(dir.path(), 9, "too large").error(), i18n::translate("core-storage.notARegularFile"));
}

TEST(FileHelpers, safe_file_name_makes_one_creatable_component) {
  struct Case {
    std::string in, out;
  };
  // A run of unsuitable characters becomes one hyphen, so ": " gives "-". Windows device names get
  // an underscore in any letter case and even with an extension, while COM0 is not one of them.
  // When nothing usable is left, the placeholder name is given.
  const std::vector<Case> cases = {
      {"  Müller: Rechnung/März? 2025  ", "Müller-Rechnung-März-2025"},
      {"con.txt", "_con.txt"},
      {"CoN.TXT", "_CoN.TXT"},
      {"COM1", "_COM1"},
      {"COM0", "COM0"},
      {"LPT²", "_LPT²"},
      {"name...", "name"},
      {" - -  ", "Ohne-Angabe"},
      {"", "Ohne-Angabe"},
      {"a\u00a0b\u202ec", "a-b-c"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
}

TEST(FileHelpers, paths_compare_by_components) {
  EXPECT_TRUE(same_path_components("/a/b/", "/a/./b"));
  EXPECT_FALSE(same_path_components("/a/b", "/a/B"));
  EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
  // The text "/a/bc" begins with "/a/b", but its second component differs.
  EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
}

TEST(FileHelpers, only_content_hash_names_with_a_known_extension_may_be_joined_to_a_folder) {
  const std::string hash(64, 'a');
  EXPECT_TRUE(is_content_file_name(hash + ".png", {"png", "pdf"}));
  EXPECT_FALSE(is_content_file_name(hash + ".exe", {"png", "pdf"}));
  // Three characters plus the remaining 61 make 64 again, so the length is right and only the
  // characters can give the name away.
  EXPECT_FALSE(is_content_file_name("../" + hash.substr(3) + ".png", {"png"}));
  EXPECT_FALSE(is_content_file_name(std::string(64, 'A') + ".png", {"png"}));
  EXPECT_FALSE(is_content_file_name(hash + ".png/x", {"png"}));
}

}  // namespace
}  // namespace moraven::storage
