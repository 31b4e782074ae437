#include "master_data/import.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/file_access.hpp"
#include "i18n/translate.hpp"
#include "master_data/test_support.hpp"
#include "tax/bank_values.hpp"

namespace moraven::master_data {
namespace {

class MasterImport : public ::testing::Test {
 protected:
  Result<MasterImportResult> parse(std::string_view bytes) {
    return commands.with_connection([&](database::Connection& c) { return parse_master_import(bytes, c); });
  }
  test::Commands commands;
};

// Covers the amount parser that prices and rates both depend on. One decimal is enough, a minus
// may stand on either side and a currency may come before or after, while an empty text is no
// amount.
TEST_F(MasterImport, amounts_read_in_german_and_english_forms) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> cents;
  };
  for (const auto& c :
       {Case{"12,50", 1250}, Case{"12.50", 1250}, Case{"1.234,50", 123450}, Case{"7,0", 700},
        Case{"19", 1900}, Case{"12,50 €", 1250}, Case{"-3", -300}, Case{"3-", -300}, Case{"EUR 5", 500},
        Case{"1.23.4", std::nullopt}, Case{"", std::nullopt}, Case{"abc", std::nullopt}}) {
    EXPECT_EQ(tax::parse_amount_cents(c.text), c.cents) << c.text;
  }
}

TEST_F(MasterImport, a_partner_table_is_recognised_by_its_separator_and_german_headers) {
  // A byte-order mark and a header with odd spacing and letter case.
  const std::string file =
      "\xEF\xBB\xBF"
      "Firma;  ANSPRECH partner ;PLZ;Ort;USt-IdNr;IBAN;Typ;Kundennummer\r\n"
      "ACME GmbH;Erika Muster;10115;Berlin;DE123456789;DE89 3704 0044 0532 0130 00;Lieferant;K-1\r\n"
      "Wien AG;;1010;Wien;ATU12345678;kaputt;;\r\n"
      ";;;;;;;\r\n"
      "ACME GmbH;;10115;;;;;\r\n"
      "\"&&&\";;;;;;;\r\n";
  auto read = parse(file);
  ASSERT_TRUE(read) << read.error();
  // Of the five rows after the header, two become partners. The blank one vanishes, the second
  // ACME row is a repetition and "&&&" fails the partner check.
  ASSERT_EQ(read->partners.size(), 2u);
  const auto& acme = read->partners[0];
  EXPECT_EQ(acme.name, "ACME GmbH");
  EXPECT_EQ(acme.country, "Deutschland");
  EXPECT_EQ(acme.iban, "DE89370400440532013000");
  // The type says supplier and the filled customer number adds the other role.
  EXPECT_EQ(acme.role, records::PartnerRole::both);
  // The Austrian VAT id keeps the country from defaulting to Germany.
  EXPECT_EQ(read->partners[1].country, "");
  EXPECT_EQ(read->partners[1].iban, "");
  EXPECT_EQ(read->openRoles, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(read->existing, 1u);
  // The line number counts the header and the blank row, so the user can find the row in the file.
  EXPECT_EQ(read->skipped, (std::vector<std::uint32_t>{6}));
}

// The bytes are not valid UTF-8, so this passes only through the fallback decoding. It also covers
// joining first and last name, and street and house number.
TEST_F(MasterImport, an_english_comma_file_in_windows_1252_is_read) {
  // "Müller" and "Straße" in Windows-1252 bytes.
  const std::string file =
      "First Name,Last Name,Street,House Number,City\n"
      "Hans,M\xFCller,Stra\xDF"
      "e,5,K\xF6ln\n";
  auto read = parse(file);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->partners.size(), 1u);
  EXPECT_EQ(read->partners[0].name, "Hans Müller");
  EXPECT_EQ(read->partners[0].street, "Straße 5");
  EXPECT_EQ(read->partners[0].city, "Köln");
}

TEST_F(MasterImport, a_price_column_makes_a_service_table) {
  const std::string file =
      "Bezeichnung;Firma;Preis;MwSt;Einheit\n"
      "Beratung;x;12,50;19 %;Stunde\n"
      "Reise;x;1.234,50;7,0;\n"
      "Unklar;x;1.234;19;\n"
      "Falsch;x;10;16;\n"
      "Beratung;y;12.50;;Stunde\n";
  auto read = parse(file);
  ASSERT_TRUE(read) << read.error();
  // The "Firma" column does not make this a partner table, because a price column is present.
  ASSERT_EQ(read->services.size(), 2u);
  EXPECT_EQ(read->services[0].unitPrice, 12.5);
  EXPECT_EQ(read->services[0].vatRate, 19.0);
  EXPECT_EQ(read->services[1].unitPrice, 1234.5);
  EXPECT_EQ(read->services[1].vatRate, 7.0);
  EXPECT_EQ(read->services[1].unit, "Stück");
  EXPECT_EQ(read->skipped, (std::vector<std::uint32_t>{4, 5}));
  // The last row equals the first: "12.50" is read like "12,50", and the empty rate becomes 19.
  // The company column is not part of a service.
  EXPECT_EQ(read->existing, 1u);
}

TEST_F(MasterImport, unrecognised_and_oversized_files_are_refused) {
  auto unknown = parse("E-Mail;Telefon\na@b.de;1\n");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), i18n::translate("core-receipts.masterImportUnrecognized"));
  // Exactly 5000 rows still pass; the header does not count. One more row tips the file over the
  // limit.
  std::string big = "Name\n";
  for (int i = 0; i < 5000; ++i) big += "P" + std::to_string(i) + "\n";
  EXPECT_TRUE(parse(big));
  big += "P5000\n";
  auto refused = parse(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::translate("core-receipts.masterImportTooLarge", {{"count", 5000}}));
}

TEST_F(MasterImport, the_commands_read_a_picked_file_and_store_all_or_nothing) {
  const auto file = commands.workspace.home() / "kunden.csv";
  std::ofstream(file) << "Name;PLZ\nErste;10115\nZweite;20095\n";
  auto access = std::make_shared<app::FileAccess>();
  // The read command is given access to this one file; the path tried further down was never
  // granted.
  access->grant_file(file);
  commands.app->states().put(access);
  auto read = commands.call("read_master_import", R"({"path":")" + file.string() + R"("})");
  ASSERT_TRUE(read.ok()) << read.text();
  auto result = records::read_json<MasterImportResult>(read.text()).value();
  ASSERT_EQ(result.partners.size(), 2u);
  auto wrong = commands.call("read_master_import",
                             R"({"path":")" + (commands.workspace.home() / "x.txt").string() + R"("})");
  EXPECT_FALSE(wrong.ok());

  auto partners = result.partners;
  // A foreign id is planted here to show at the end that saving replaces it.
  partners[0].id = "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a";
  // The invalid partner stands last, so the two valid ones are handled before the failure and the
  // empty table proves that nothing of them remains.
  partners.push_back(test::partner("&&&"));
  const auto args = [&](const std::vector<records::Customer>& list) {
    return "{\"partners\":" + records::write_json(list) + ",\"services\":[]}";
  };
  auto refused = commands.call("save_master_import", args(partners));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.text(), i18n::translate("core-receipts.partnerDataInvalid"));
  EXPECT_EQ(commands.partners().size(), 0u);
  partners.pop_back();
  ASSERT_TRUE(commands.call("save_master_import", args(partners)).ok());
  auto stored = commands.partners();
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& p : stored) EXPECT_NE(p.id, "0e5b1d2a-5c7b-4d2e-9b1a-1f2e3d4c5b6a");
  // One event for each stored partner, and none left over from the refused attempt.
  EXPECT_EQ(commands.count("SELECT COUNT(*) FROM master_events"), 2);
}

}  // namespace
}  // namespace moraven::master_data
