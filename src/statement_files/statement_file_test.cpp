/*
 * Tests how statement files are recognised, merged, bounded and refused. The first group passes
 * bytes straight to parse_statement, with camt documents and archives built by the test helpers.
 * The fixture further down writes real files into a temporary workspace and goes through
 * read_statement_file, so that names and access count as well. Refusals are compared with the
 * translated message, which tells one reason from another.
 */
#include "statement_files/statement_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "app/application.hpp"
#include "app/file_access.hpp"
#include "i18n/translate.hpp"
#include "statement_files/camt_archive.hpp"
#include "statement_files/test_support.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::statement_files {
namespace {

using test::camt_document;
using test::camt_entry;
using test::camt_statement;
using test::zip_of;

constexpr std::string_view kOwn = "DE89370400440532013000";

std::string document(const std::string& entries) {
  return camt_document(camt_statement(std::string(kOwn), entries));
}

// Returns an empty text when parsing unexpectedly succeeds, so the caller's comparison fails as
// well and error() is not called on a good result.
std::string refusal(std::string_view bytes) {
  auto statement = parse_statement(bytes);
  EXPECT_FALSE(statement);
  return statement ? std::string() : statement.error();
}

std::vector<std::string> dates(const ParsedStatement& s) {
  std::vector<std::string> out;
  for (const auto& line : s.lines) out.push_back(line.date);
  return out;
}

TEST(ParseStatement, recognises_csv_behind_a_byte_order_mark_and_sorts_its_lines) {
  // The later day comes first in the input, so the expected order can only come from sorting.
  auto s = parse_statement(
      "\xEF\xBB\xBF"
      "Datum;Betrag\n02.01.2025;1\n31.12.2024;2\n");
  ASSERT_TRUE(s) << s.error();
  EXPECT_FALSE(s->from_camt);
  EXPECT_EQ(dates(*s), (std::vector<std::string>{"2024-12-31", "2025-01-02"}));
}

TEST(ParseStatement, recognises_camt_behind_blank_lines_and_a_byte_order_mark) {
  std::string xml = document(camt_entry("2025-01-02", "1.00", "CRDT", "A", "x"));
  // Cuts off the XML declaration, which may stand only at the very start of a document; behind the
  // blank lines added next it would make the XML malformed.
  xml.erase(0, xml.find("<Document"));
  auto s = parse_statement("\xEF\xBB\xBF\n\r\n  \t" + xml);
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->from_camt);
  EXPECT_EQ(s->account_iban, kOwn);
  EXPECT_EQ(s->lines.size(), 1u);
}

TEST(ParseStatement, refuses_a_statement_without_booked_euro_lines) {
  const std::string no_lines = i18n::translate("core-receipts.statementNoLines");
  // The first row has no date and the second is in dollars, so the file is readable but yields no
  // line.
  EXPECT_EQ(refusal("Datum;Betrag;Währung\nVorgemerkt;1;EUR\n01.01.2025;1;USD\n"), no_lines);
  EXPECT_EQ(refusal(document("")), no_lines);
  // Empty input has no "<" and no "PK" and so goes to the CSV reader, whose own refusal comes
  // before the check for lines.
  EXPECT_EQ(refusal(""), i18n::translate("core-receipts.statementUnrecognized"));
  EXPECT_EQ(refusal("PK das ist kein Archiv"), i18n::translate("core-receipts.statementUnrecognized"));
}

TEST(ParseStatement, reads_the_camt_files_of_an_archive_and_nothing_else) {
  // Only the two camt files may count, and one of them ends in ".XML". The folder, the text file
  // and the entry under __MACOSX must be passed over; that last one is named .xml but holds no
  // XML, so reading it would not go unnoticed.
  const std::string archive = zip_of({
      {"Auszuege/", ""},
      {"__MACOSX/._auszug.xml", "kein XML"},
      {"liesmich.txt", "Hallo"},
      {"Auszuege/januar.XML", document(camt_entry("2025-01-15", "1.00", "CRDT", "A", "Januar"))},
      {"Auszuege/februar.xml", document(camt_entry("2025-02-15", "2.00", "CRDT", "B", "Februar"))},
  });
  auto s = parse_statement(archive);
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->from_camt);
  EXPECT_EQ(dates(*s), (std::vector<std::string>{"2025-01-15", "2025-02-15"}));
  EXPECT_EQ(refusal(zip_of({{"auszug.pdf", "%PDF-1.4"}})),
            i18n::translate("core-receipts.statementUnrecognized"));
  EXPECT_EQ(refusal(zip_of({{"a.xml", "<Document>"}})),
            i18n::translate("core-receipts.statementUnrecognized"));
}

TEST(ParseStatement, keeps_a_transaction_of_overlapping_files_once_and_true_repeats_twice) {
  const std::string last_day = camt_entry("2025-01-31", "9.99", "DBIT", "Café Nord", "Kaffee");
  // January holds the transfer of the 31st twice and February three times. The result must have it
  // three times: neither five, the sum, nor one, as if equal entries were always duplicates.
  const std::string january =
      document(camt_entry("2025-01-30", "1.00", "CRDT", "A", "x") + last_day + last_day);
  // The next file starts on the last day of the first, writes the name in
  // another case and adds a third transfer of that day.
  const std::string again = camt_entry("2025-01-31", "9.99", "DBIT", "CAFÉ NORD", "Kaffee!");
  const std::string february =
      document(again + again + again + camt_entry("2025-02-01", "2.00", "CRDT", "B", "y"));
  auto s = parse_statement(zip_of({{"1.xml", january}, {"2.xml", february}}));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(dates(*s),
            (std::vector<std::string>{"2025-01-30", "2025-01-31", "2025-01-31", "2025-01-31", "2025-02-01"}));
  // Index 3 is the third transfer of the 31st. Its capital letters show that the first two were
  // kept from January and only the surplus one was taken from February.
  EXPECT_EQ(s->lines[3].counterparty, "CAFÉ NORD");
}

TEST(ParseStatement, bounds_the_archive) {
  const std::string too_complex = i18n::translate("core-receipts.statementTooComplex");
  std::vector<std::pair<std::string, std::string>> many;
  // Counts from 0 to 100 inclusive, which makes 101 entries. None is XML, so the refusal cannot
  // come from a camt document.
  for (int i = 0; i <= 100; ++i) many.push_back({"f" + std::to_string(i) + ".txt", "x"});
  EXPECT_EQ(refusal(zip_of(many)), too_complex);
  // One byte more than a single entry may have.
  const std::string big(kMaxArchiveEntryBytes + 1, ' ');
  EXPECT_EQ(refusal(zip_of({{"a.xml", big}})), too_complex);
  // Six entries of 9 MiB pass the entry limit but not the sum.
  const std::string nine = document("") + std::string(9 * 1024 * 1024, ' ');
  std::vector<std::pair<std::string, std::string>> large;
  for (int i = 0; i < 6; ++i) large.push_back({"f" + std::to_string(i) + ".xml", nine});
  EXPECT_EQ(refusal(zip_of(large)), too_complex);
}

}  // namespace
}  // namespace moraven::statement_files

namespace moraven::statement_files {
namespace {

// Gives each test a fresh workspace and application that share one FileAccess. SetUp puts that
// object into the application's states before the test body runs, and path_of grants each file on
// the same object, so the reader meets the file as one the user picked.
class StatementFile : public ::testing::Test {
 protected:
  std::string path_of(const std::string& name, const std::string& bytes) {
    const auto path = workspace.home() / name;
    // The stream is a temporary and closes at the end of this statement, so the bytes are on file
    // before the path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    access->grant_file(path);
    return path.string();
  }

  testing::TempWorkspace workspace;
  app::Application app;
  std::shared_ptr<app::FileAccess> access = std::make_shared<app::FileAccess>();
  void SetUp() override { app.states().put(access); }
};

TEST_F(StatementFile, lets_csv_xml_and_zip_names_in_any_letter_case) {
  const std::string csv = "Datum;Betrag\n01.01.2025;1\n";
  auto upper = read_statement_file(app, workspace.storage(), path_of("umsaetze.CSV", csv));
  ASSERT_TRUE(upper) << upper.error();
  EXPECT_EQ(upper->lines.size(), 1u);
  // The extension only lets the file in; its contents decide how it is read.
  auto zip = read_statement_file(app, workspace.storage(), path_of("Auszug.Zip", csv));
  ASSERT_TRUE(zip) << zip.error();
  EXPECT_FALSE(zip->from_camt);
}

TEST_F(StatementFile, refuses_other_extensions_before_reading) {
  const std::string csv = "Datum;Betrag\n01.01.2025;1\n";
  // The contents are the same CSV that the test above accepts, so only the name can cause the
  // refusal. The second name covers a file with no extension at all.
  for (const std::string name : {"umsaetze.txt", "umsaetze"}) {
    auto refused = read_statement_file(app, workspace.storage(), path_of(name, csv));
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), i18n::translate("core-storage.unsupportedStatementFile")) << name;
  }
}

}  // namespace
}  // namespace moraven::statement_files
