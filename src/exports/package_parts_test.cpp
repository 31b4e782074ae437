/*
 * Checks the split of a package into mail-sized parts, the digest of a split, the copying of
 * entries into a part, the password wrapper and the part numbers in the mail text. Packages are
 * built in memory from stored entries, so each entry's cost is known to the byte and budgets can
 * sit right at a limit. The archive tests also write their bytes to a temporary folder and let
 * `unzip` and `7z` judge them, which requires both tools on the machine that runs the tests.
 */
#include "exports/package_parts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "exports/zip_memory.hpp"
#include "testing/shell.hpp"
#include "testing/temp_dir.hpp"

namespace moraven::exports {
namespace {

// A package of stored entries, each `size` bytes of one letter.
std::string package_of(const std::vector<std::pair<std::string, std::size_t>>& entries) {
  // Entries appear in the order given, so the position in the list is the index that plans and
  // part lists refer to. The first is filled with "a", the second with "b", and after 26 entries
  // the letters repeat.
  auto writer = ZipBytesWriter::create().value();
  std::vector<std::string> contents;
  // The reserve keeps strings already passed to the writer from moving when the vector grows; they
  // also stay alive until `finish` has run.
  contents.reserve(entries.size());
  for (const auto& [name, size] : entries) {
    contents.emplace_back(size, static_cast<char>('a' + contents.size() % 26));
    EXPECT_TRUE(writer.add_stored(name, contents.back(), nullptr));
  }
  return writer.finish().value();
}

// Cost of a stored entry: its size, twice its name and 128.
std::uint64_t cost(std::string_view name, std::size_t size) { return size + 2 * name.size() + 128; }

// The tool's output is thrown away and only the status counts: 0 means success.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// The limit is 254 for the manifest (100 + 26 + 128) plus 5166 for the big original (5000 + 38 +
// 128), so 5420, and part 1 is exactly full. The small one (270) opens part 2, and the middle one
// (3166) joins it there, at 3436.
TEST(PackageParts, generated_files_go_first_and_originals_fill_the_last_part_greedily) {
  const std::string package = package_of({{"manifest.json", 100},
                                          {"originale/a/big.pdf", 5000},
                                          {"originale/b/small.pdf", 100},
                                          {"originale/c/mid.pdf", 3000}});
  // The limit is what remains for entries, so the reserve is added to get the budget that the
  // planner expects.
  const std::uint64_t limit = cost("manifest.json", 100) + cost("originale/a/big.pdf", 5000);
  const auto plan = plan_package_parts(package, limit + kPartReserveBytes).value();
  ASSERT_TRUE(plan);
  // The small original fits behind the big one; the next needs a new part
  // and nothing goes back into part 1.
  EXPECT_EQ(*plan, (PartPlan{{0, 1}, {2, 3}}));
}

// A package that cannot be split is an ordinary answer: the call succeeds and holds an empty
// optional. Hence `.value()` first, then EXPECT_FALSE on what it holds.
TEST(PackageParts, no_plan_when_the_generated_files_or_one_entry_do_not_fit_or_parts_are_too_many) {
  const std::string generated = package_of({{"daten/belege.json", 3000}, {"manifest.json", 3000},
                                            {"originale/a/x.pdf", 10}});
  // The generated files cost 3162 and 3154. Each alone is under 4000, but together they need 6316,
  // and generated files may not spread over two parts.
  EXPECT_FALSE(plan_package_parts(generated, kPartReserveBytes + 4000).value());
  const std::string big = package_of({{"manifest.json", 10}, {"originale/a/x.pdf", 9000}});
  // The original costs 9000 + 34 + 128 = 9162, more than an empty part of 5000 could take.
  EXPECT_FALSE(plan_package_parts(big, kPartReserveBytes + 5000).value());
  // This budget is smaller than the reserve itself. An unchecked unsigned subtraction would wrap
  // round to a huge limit and accept the package.
  EXPECT_FALSE(plan_package_parts(big, 1000).value());

  std::vector<std::pair<std::string, std::size_t>> many{{"manifest.json", 10}};
  for (int i = 0; i < 21; ++i) many.emplace_back("originale/r" + std::to_string(i) + "/b.pdf", 1000);
  // The longer of the two name lengths gives 1166, so the limit is 1366. The manifest (164) and
  // the first original (1164) fit together at 1328; two originals never do.
  const std::uint64_t one = cost("originale/r10/b.pdf", 1000);
  // Each original needs a part of its own: 20 parts pass (the manifest
  // shares the first), 21 do not.
  const std::string twenty = package_of({many.begin(), many.end() - 1});
  const auto accepted = plan_package_parts(twenty, kPartReserveBytes + one + 200).value();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->size(), 20u);
  EXPECT_FALSE(plan_package_parts(package_of(many), kPartReserveBytes + one + 200).value());
  // Bytes that are no archive fail the Result itself, unlike the empty plan above.
  EXPECT_FALSE(plan_package_parts("no zip", 1 << 20).has_value());
}

// The manifest differs in size here (10 or 11 bytes) without changing the digest, while one byte
// more in an original does. The same two entries spread over two parts also give another digest,
// since the split is part of what it names.
TEST(PackageParts, the_digest_ignores_blanks_around_the_recipient_and_the_manifest_but_not_originals) {
  const std::string package = package_of({{"manifest.json", 10}, {"originale/a/x.pdf", 20}});
  const PartPlan plan{{0, 1}};
  const std::string digest = package_plan_hash(package, plan, "berater@example.com").value();
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(package_plan_hash(package, plan, "  berater@example.com\t").value(), digest);
  EXPECT_EQ(package_plan_hash(package_of({{"manifest.json", 11}, {"originale/a/x.pdf", 20}}), plan,
                              "berater@example.com").value(), digest);
  EXPECT_NE(package_plan_hash(package, plan, "other@example.com").value(), digest);
  EXPECT_NE(package_plan_hash(package, PartPlan{{0}, {1}}, "berater@example.com").value(), digest);
  EXPECT_NE(package_plan_hash(package_of({{"manifest.json", 10}, {"originale/a/x.pdf", 21}}), plan,
                              "berater@example.com").value(), digest);
}

TEST(PackageParts, a_part_archive_copies_its_entries_unchanged_and_unzip_reads_it) {
  const std::string package = package_of({{"manifest.json", 10}, {"originale/a/x.pdf", 2000}, {"originale/b/y.pdf", 30}});
  // The indices are deliberately out of order: the part follows the list given, so the package's
  // third entry comes first.
  const std::string part = build_part_archive(package, {2, 0}).value();
  const auto reader = ZipBytesReader::open(part).value();
  ASSERT_EQ(reader.entries().size(), 2u);
  const auto original = ZipBytesReader::open(package).value();
  EXPECT_EQ(reader.entries()[0].name, "originale/b/y.pdf");
  EXPECT_EQ(reader.entries()[0].crc, original.entries()[2].crc);
  EXPECT_EQ(reader.entries()[0].compressedSize, original.entries()[2].compressedSize);
  EXPECT_TRUE(reader.entries()[0].stored);
  testing::TempDir dir;
  std::ofstream(dir.path() / "part.zip", std::ios::binary) << part;
  // `unzip -t` reads every entry and checks its checksum, so this covers the copied data as well
  // as the directory.
  EXPECT_EQ(run("unzip -t " + testing::shell_quoted((dir.path() / "part.zip").string())), 0);
}

TEST(PackageParts, a_password_wraps_the_bytes_in_an_aes_archive_that_7z_opens_only_with_it) {
  const std::string inner = package_of({{"manifest.json", 500}});
  EXPECT_EQ(protect_package(inner, "paket.zip", std::nullopt).value(), inner);
  EXPECT_EQ(protect_package(inner, "paket.zip", std::string()).value(), inner);
  const std::string wrapped = protect_package(inner, "paket.zip", std::string("geheim 1")).value();
  // Method 99 with the AES extra field: AE-2, strength 3 (256 bits), stored inside.
  EXPECT_EQ(wrapped.substr(8, 2), std::string("\x63\x00", 2));
  // The literal is split before "AE" because A and E are hex digits and would otherwise be read
  // into the preceding escape. The explicit length of 11 keeps the zero bytes in the string.
  EXPECT_NE(wrapped.find(std::string("\x01\x99\x07\x00\x02\x00" "AE\x03\x00\x00", 11)), std::string::npos);
  // AE-2 leaves the checksum field at zero, since a checksum of the plain bytes would tell
  // something about them; the authentication code takes over its role.
  EXPECT_EQ(wrapped.substr(14, 4), std::string(4, '\0'));
  const auto reader = ZipBytesReader::open(wrapped).value();
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].name, "paket.zip");
  testing::TempDir dir;
  const std::string file = (dir.path() / "wrapped.zip").string();
  std::ofstream(file, std::ios::binary) << wrapped;
  EXPECT_EQ(run("7z t -p'geheim 1' " + testing::shell_quoted(file)), 0);
  EXPECT_NE(run("7z t -pfalsch " + testing::shell_quoted(file)), 0);
  // The archive is unpacked in its own folder, so the entry lands beside it under the inner name
  // and can be compared byte for byte.
  EXPECT_EQ(run("cd " + testing::shell_quoted(dir.path().string()) + " && 7z x -y -p'geheim 1' wrapped.zip"), 0);
  std::ifstream unpacked(dir.path() / "paket.zip", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(unpacked), {}), inner);
}

TEST(PackageParts, part_numbers_fill_both_placeholders) {
  EXPECT_EQ(fill_part_placeholders("Teil {teil} von {teile}", 2, 3), "Teil 2 von 3");
  // Both placeholders of the part number become 1, so "11" is two ones. "{teil}" does not match
  // inside "{teile}" because of its closing brace.
  EXPECT_EQ(fill_part_placeholders("{teil}{teil}/{teile}", 1, 12), "11/12");
  EXPECT_EQ(fill_part_placeholders("ohne", 1, 1), "ohne");
}

}  // namespace
}  // namespace moraven::exports
