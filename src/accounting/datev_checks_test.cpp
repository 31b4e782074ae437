/*
 * Pins the readiness checks that run before a DATEV hand-over. Most tests start from a valid
 * baseline, an expense receipt and a filled-in profile, change a detail or two and compare the
 * finding codes in order. The tests of packed originals instead use a temporary workspace with
 * real files and database rows, because that check hashes content and looks up stored hashes. Most
 * long messages are compared with the translation of their key, so rewording a text does not break
 * them, while short fragments such as rate texts and quotation marks are written out.
 */
#include "accounting/datev_checks.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "storage/files.hpp"
#include "testing/temp_workspace.hpp"

namespace moraven::accounting {
namespace {

namespace fs = std::filesystem;
using records::AccountingProfile;
using records::Receipt;

// Keeps order and duplicates, so a comparison with the result also pins the sequence of the
// findings and catches one reported twice.
std::vector<std::string> codes_of(const std::vector<ReadinessIssue>& issues) {
  std::vector<std::string> codes;
  for (const ReadinessIssue& issue : issues) codes.push_back(issue.code);
  return codes;
}

// The baseline for which chart_settings finds nothing. It maps no category account, so the mapping
// tests have to add one wherever they expect no account blocker.
AccountingProfile complete_profile() {
  AccountingProfile profile;
  profile.chartOfAccounts = "SKR03";
  profile.accountLength = 4;
  profile.bankAccount = "1200";
  profile.advisorNumber = "1234567";
  profile.clientNumber = "12345";
  return profile;
}

// Each call draws a new id, so receipts of one test stay distinct but their order by id changes
// from run to run. Vendor, date and number reappear in the expected messages as "„Muster GmbH“ vom
// 14.03.2025, Nr. RE-7", so changing them here breaks those texts.
Receipt expense(std::string category) {
  Receipt r;
  r.id = database::new_uuid_v4();
  r.kind = "expense";
  r.vendor = "Muster GmbH";
  r.invoiceDate = "2025-03-14";
  r.invoiceNumber = "RE-7";
  r.taxCase = "standard";
  r.currency = "EUR";
  r.category = std::move(category);
  r.status = "Bereit";
  r.createdAt = "2025-03-15T10:00:00+00:00";
  return r;
}

TEST(ChartSettings, a_profile_without_datev_settings_names_them_before_the_numbers) {
  AccountingProfile profile;
  // A bank account of nothing but whitespace has to count as missing, which is why datev-bank is
  // expected below.
  profile.bankAccount = " \t ";
  const auto issues = chart_settings(profile);
  EXPECT_EQ(codes_of(issues), (std::vector<std::string>{"datev-chart", "datev-length", "datev-bank",
                                                        "datev-advisor", "datev-client"}));
  EXPECT_EQ(issues[0].message, i18n::translate("core-accounting.chartMissing"));
  EXPECT_EQ(issues[0].messageDe, i18n::translate(i18n::Language::de, "core-accounting.chartMissing"));
  ASSERT_TRUE(issues[2].profileField);
  EXPECT_EQ(issues[2].profileField->field, "bankAccount");
  // Settings belong to the profile as a whole, so these findings must not point to a receipt.
  for (const ReadinessIssue& issue : issues) EXPECT_FALSE(issue.receiptId) << issue.code;
  EXPECT_TRUE(chart_settings(complete_profile()).empty());
}

TEST(ChartSettings, accounts_of_the_other_chart_name_the_chart_they_come_from) {
  AccountingProfile profile = complete_profile();
  // With SKR03 chosen, 6815 is the usual SKR04 account for this category. The expected message
  // therefore names SKR04 as the source and 4930 as the usual account in the chosen chart.
  profile.categoryAccounts["Büro"] = "6815";
  const auto issues = chart_settings(profile);
  ASSERT_EQ(codes_of(issues), (std::vector<std::string>{"datev-chart-accounts"}));
  EXPECT_EQ(issues[0].messageDe,
            i18n::translate(
                i18n::Language::de, "core-accounting.otherChartAccounts",
                {{"chart", "SKR03"}, {"standard", "SKR04"}, {"accounts", "„Büro“ 6815 (üblich 4930)"}}));
  ASSERT_TRUE(issues[0].profileField);
  EXPECT_EQ(issues[0].profileField->field, "chartOfAccounts");
  // The finding leads to the choice of chart and not to a single category, so the category stays
  // unset even though the message lists one.
  EXPECT_FALSE(issues[0].profileField->category);
}

TEST(ReceiptMapping, checks_the_account_always_and_the_euer_line_only_where_it_counts) {
  // Fields a case leaves out keep their defaults: not exempt, a fiscal year, and no codes, which
  // means that no blocker is expected.
  struct Case {
    std::string what;
    std::function<void(Receipt&, AccountingProfile&)> change;
    bool exempt = false;
    bool fiscal_year = true;
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"a mapped standard category",
       [](Receipt&, AccountingProfile& p) { p.categoryAccounts["Büro"] = "4930"; }},
      {"no account", [](Receipt&, AccountingProfile&) {}, false, true, {"account-mapping"}},
      {"an empty account",
       [](Receipt&, AccountingProfile& p) { p.categoryAccounts["Büro"] = ""; },
       false,
       true,
       {"account-mapping"}},
      {"a business meal without a line",
       [](Receipt& r, AccountingProfile& p) {
         // The profile gets an account but no EÜR line for this category, and still no blocker is
         // expected. A category of the user's own in the same position gives euer-mapping.
         r.category = "Bewirtung";
         p.categoryAccounts["Bewirtung"] = "4650";
       }},
      {"car costs",
       [](Receipt& r, AccountingProfile&) { r.category = "Kfz-Betriebskosten"; },
       false,
       true,
       {"account-mapping"}},
      {"an own category without a line",
       [](Receipt& r, AccountingProfile& p) {
         r.category = "Eigenes";
         p.categoryAccounts["Eigenes"] = "4900";
       },
       false,
       true,
       {"euer-mapping"}},
      {"a line without a Kennzahl",
       [](Receipt&, AccountingProfile& p) {
         // The account is filled in so that only the EÜR line is at fault. The line is present but
         // has no Kennzahl, which is reported under a code other than that of a missing line.
         p.categoryAccounts["Büro"] = "4930";
         p.euerFields["Büro"] = "Sonstiges";
       },
       false,
       true,
       {"euer-kennzahl"}},
      {"both missing",
       [](Receipt& r, AccountingProfile&) { r.category = "Eigenes"; },
       false,
       true,
       {"account-mapping", "euer-mapping"}},
      {"a tax payment",
       [](Receipt& r, AccountingProfile&) {
         // The same category gives both blockers in the case before. Here the tax payment alone
         // removes euer-mapping, while the account is still required.
         r.category = "Eigenes";
         r.taxPayment = records::TaxPayment{};
       },
       false,
       true,
       {"account-mapping"}},
      {"an asset",
       [](Receipt& r, AccountingProfile&) {
         r.category = "Eigenes";
         r.asset = records::Asset{};
       },
       false,
       true,
       {"account-mapping"}},
      {"exempt from turnover",
       [](Receipt& r, AccountingProfile&) { r.category = "Eigenes"; },
       true,
       true,
       {"account-mapping"}},
      {"a quarter",
       [](Receipt& r, AccountingProfile&) { r.category = "Eigenes"; },
       false,
       false,
       {"account-mapping"}},
  };
  for (const Case& c : cases) {
    // Receipt and profile are built anew for each case, so a change made by one case cannot leak
    // into the next.
    Receipt item = expense("Büro");
    AccountingProfile profile = complete_profile();
    c.change(item, profile);
    std::vector<ReadinessIssue> blockers;
    check_receipt_mapping(item, profile, c.exempt, c.fiscal_year, blockers);
    EXPECT_EQ(codes_of(blockers), c.codes) << c.what;
    for (const ReadinessIssue& issue : blockers) {
      EXPECT_EQ(issue.receiptId, item.id) << c.what;
      ASSERT_TRUE(issue.profileField) << c.what;
      // A blocker has to name the profile map that needs the entry and, below, the category that
      // is its key.
      EXPECT_EQ(issue.profileField->field,
                issue.code == "account-mapping" ? "categoryAccounts" : "euerFields");
      EXPECT_EQ(issue.profileField->category, item.category) << c.what;
    }
  }
}

TEST(ReceiptMapping, messages_show_the_category_in_each_language) {
  std::vector<ReadinessIssue> blockers;
  check_receipt_mapping(expense("Büro"), AccountingProfile{}, false, true, blockers);
  // Even an empty profile gives one blocker for this category, the account, since its EÜR line
  // needs no entry. The assertion stops the test before the element is read if the list is empty.
  ASSERT_EQ(blockers.size(), 1u);
  EXPECT_EQ(blockers[0].messageDe,
            i18n::translate(i18n::Language::de, "core-accounting.accountMapping", {{"category", "Büro"}}));
}

// Each "ä" takes two bytes in UTF-8, so the text is 2 × count bytes long. This shows whether a cut
// counts bytes and keeps characters whole.
std::string umlauts(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "ä";
  return text;
}

TEST(PackageOriginalNames, long_names_keep_a_short_extension) {
  struct Case {
    std::optional<std::string> name;
    std::string expected;
  };
  // The stem of 226 bytes with ".pdf" makes 230, so 196 bytes of stem and 4 of extension remain.
  // With the 20-byte extension the name is 209 + 1 + 20 = 230 bytes long, and the cut at 200 drops
  // the extension. 121 umlauts with ".pdf" make 246 bytes and shrink to 98 × 2 + 4 = 200.
  const std::string long_stem(226, 'a');
  const std::string long_extension(20, 'e');
  const Case cases[] = {
      {std::nullopt, "Original"},
      {"Rechnung: März.pdf", "Rechnung-März.pdf"},
      {long_stem + ".pdf", std::string(196, 'a') + ".pdf"},
      {std::string(209, 'a') + "." + long_extension, std::string(200, 'a')},
      {std::string(230, 'a'), std::string(200, 'a')},
      {umlauts(121) + ".pdf", umlauts(98) + ".pdf"},
  };
  for (const Case& c : cases) {
    Receipt r = expense("Büro");
    r.originalFileName = c.name;
    const std::string name = package_original_file_name(r);
    EXPECT_EQ(name, c.expected) << c.name.value_or("none");
    EXPECT_LE(name.size(), 200u);
  }
}

// GoogleTest builds a new fixture for each test, so workspace and finding lists start empty.
// Within a test the lists keep growing, because the check appends to them.
class PackageOriginals : public ::testing::Test {
 protected:
  testing::TempWorkspace workspace;
  std::vector<ReadinessIssue> blockers, warnings;

  // Creates the parent folder first, since the name may lead elsewhere, as "../outside.pdf" does.
  // Binary mode keeps the bytes equal to the hashed text, and the temporary stream closes at the
  // end of its statement, so the content is on disk before the path is returned.
  fs::path store(std::string_view name, std::string_view content) {
    const fs::path file = workspace.root() / "originals" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  // Stores the receipt with the content hash the check later compares against. The guard ends with
  // the function, which leaves the connection free for the next helper.
  void save(const Receipt& r, std::optional<std::string> hash = std::nullopt) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(receipts::write_receipt_row(guard.connection(), r, hash));
  }
  Result<std::vector<PackageOriginal>> check(const std::vector<Receipt>& receipts) {
    auto guard = workspace.storage().lock_workspace_connection().value();
    return check_package_originals(guard.connection(), workspace.root(), receipts, blockers, warnings);
  }
};

TEST_F(PackageOriginals, receipts_without_a_document_are_warned_about_unless_recurring) {
  Receipt plain = expense("Büro");
  Receipt recurring = expense("Miete");
  recurring.recurring = true;
  Receipt tax = expense("Steuerzahlung");
  tax.taxPayment = records::TaxPayment{};
  // Recurring receipts are spared the warning about a missing document. Setting the flag here as
  // well shows that a tax payment is warned about all the same, under its own code.
  tax.recurring = true;
  Receipt named = expense("Büro");
  // A file name without a stored path claims a document that cannot be found, so this is a blocker
  // and not the milder no-original warning.
  named.originalFileName = "scan.pdf";
  auto originals = check({plain, recurring, tax, named});
  ASSERT_TRUE(originals) << originals.error();
  EXPECT_TRUE(originals->empty());
  EXPECT_EQ(codes_of(warnings), (std::vector<std::string>{"no-original", "tax-payment-document"}));
  EXPECT_EQ(warnings[0].receiptId, plain.id);
  EXPECT_EQ(warnings[1].receiptId, tax.id);
  ASSERT_EQ(codes_of(blockers), (std::vector<std::string>{"original-missing"}));
  EXPECT_EQ(blockers[0].receiptId, named.id);
  EXPECT_EQ(blockers[0].messageDe, i18n::translate(i18n::Language::de, "core-receipts.originalGoneUnnamed",
                                                   {{"receipt", "„Muster GmbH“ vom 14.03.2025, Nr. RE-7"}}));
}

TEST_F(PackageOriginals, an_edited_original_is_a_blocker_and_still_packed) {
  Receipt edited = expense("Büro");
  edited.originalFileName = "b.pdf";
  edited.originalPath = store("b.pdf", "%PDF-edited").string();
  // The stored hash belongs to other content than the file now has. That gives original-hash, yet
  // the file is still listed, with the hash and size of its present content.
  save(edited, storage::sha256_hex("%PDF-as imported"));
  Receipt issued = expense("Erlöse");
  issued.kind = "income";
  issued.originalFileName = "a.pdf";
  issued.originalPath = store("a.pdf", "%PDF-1.7").string();
  issued.mimeType = "application/pdf";
  // Invoice data, even an empty object, together with the PDF type is what this test expects to be
  // flagged as issuedPdf.
  issued.invoiceData = records::Value(records::Object{});
  save(issued, storage::sha256_hex("%PDF-1.7"));
  Receipt gone = expense("Büro");
  gone.originalPath = (workspace.root() / "originals" / "gone.pdf").string();
  Receipt outside = expense("Büro");
  outside.originalFileName = "x.pdf";
  // The file exists but lies next to the originals folder, so it has to be reported as missing and
  // must not be packed.
  outside.originalPath = store("../outside.pdf", "%PDF-").string();

  auto originals = check({edited, gone, outside, issued});
  ASSERT_TRUE(originals) << originals.error();
  EXPECT_EQ(codes_of(blockers),
            (std::vector<std::string>{"original-hash", "original-missing", "original-missing"}));
  EXPECT_EQ(blockers[0].messageDe, i18n::translate(i18n::Language::de, "core-receipts.originalChanged",
                                                   {{"receipt", "„Muster GmbH“ vom 14.03.2025, Nr. RE-7"},
                                                    {"file", "originals/b.pdf"}}));
  EXPECT_EQ(blockers[1].receiptId, gone.id);
  EXPECT_EQ(blockers[2].receiptId, outside.id);
  EXPECT_TRUE(warnings.empty());

  // Sorted by archive name: the receipts' own order does not count.
  std::vector<PackageOriginal> expected = {
      {edited.id, fs::canonical(*edited.originalPath), "originale/" + edited.id + "/b.pdf",
       storage::sha256_hex("%PDF-edited"), 11, false},
      {issued.id, fs::canonical(*issued.originalPath), "originale/" + issued.id + "/a.pdf",
       storage::sha256_hex("%PDF-1.7"), 8, true},
  };
  // Archive names begin with the random receipt id, so which of the two sorts first differs
  // between runs. The expectation is put in order here instead of relying on the file names b.pdf
  // and a.pdf.
  if (expected[1].archiveName < expected[0].archiveName) std::swap(expected[0], expected[1]);
  ASSERT_EQ(originals->size(), 2u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PackageOriginal& got = (*originals)[i];
    EXPECT_EQ(got.receiptId, expected[i].receiptId);
    EXPECT_EQ(got.path, expected[i].path);
    EXPECT_EQ(got.archiveName, expected[i].archiveName);
    EXPECT_EQ(got.sha256, expected[i].sha256);
    EXPECT_EQ(got.size, expected[i].size);
    EXPECT_EQ(got.issuedPdf, expected[i].issuedPdf);
  }
}

TEST_F(PackageOriginals, an_unreadable_content_hash_fails_the_check) {
  {
    // The inner scope releases the connection before check() locks it again. Without the table the
    // stored hash cannot be read, which must fail the whole check and not turn into a finding on
    // the receipt.
    auto guard = workspace.storage().lock_workspace_connection().value();
    ASSERT_TRUE(guard.connection().run("DROP TABLE receipts", {}));
  }
  EXPECT_FALSE(check({expense("Büro")}));
}

TEST(RoundedVat, names_each_rate_and_advises_splitting_a_receipt_not_split_yet) {
  // Each row holds rate, net and stated VAT, followed by the VAT computed from the net: 19 % of
  // 10000 cents is 1900 against 1905 stated. The difference is stated less computed, so the second
  // row, 345 against 350, gives -0,05.
  const std::vector<tax::VatSplitRow> rows = {
      {{19, 10000, 1905, std::nullopt}, 1900},
      {{7, 5000, 345, std::nullopt}, 350},
  };
  const auto de = i18n::Language::de;
  EXPECT_EQ(rounded_vat_rate_text(de, rows[0]), "19 %: 19,00 statt 19,05 (Differenz 0,05)");
  const std::string rates = rounded_vat_rate_text(de, rows[0]) + ", " + rounded_vat_rate_text(de, rows[1]);
  EXPECT_NE(rates.find("(Differenz -0,05)"), std::string::npos) << rates;
  const std::string base = i18n::translate(de, "core-accounting.datevRoundedVat", {{"rates", rates}});
  EXPECT_EQ(datev_rounded_vat_message(de, rows, true), base);
  EXPECT_EQ(datev_rounded_vat_message(de, rows, false),
            base + " " + std::string(i18n::translate(de, "core-accounting.datevRoundedVatSplit")));

  Receipt r = expense("Büro");
  EXPECT_FALSE(vat_already_split(r));
  r.extractionSource = "xrechnung";
  EXPECT_TRUE(vat_already_split(r));
  r.extractionSource = "ocr";
  // The list only has to be present: even an empty one counts as split, though the source "ocr"
  // alone would not.
  r.vatSplits = std::vector<records::VatSplit>{};
  EXPECT_TRUE(vat_already_split(r));
}

TEST(NotDeductibleRule, the_first_matching_rule_wins_and_insurance_needs_its_category) {
  struct Case {
    std::string what;
    std::function<void(Receipt&)> change;
    std::optional<std::string_view> code;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Receipt&) {}, std::nullopt},
      {"a fine in the purpose", [](Receipt& r) { r.purpose = "Bußgeldbescheid vom Mai"; },
       "not-deductible-fine"},
      {"upper case", [](Receipt& r) { r.vendor = "VERWARNUNGSGELD Stadt"; }, "not-deductible-fine"},
      {"a donation in the extracted text", [](Receipt& r) { r.extractedText = "Zuwendungsbestätigung"; },
       "not-deductible-donation"},
      {"a fine before a donation",
       [](Receipt& r) {
         // Both texts match a rule. The fine has to win, so the order of the rules decides.
         r.notes = "Spendenquittung";
         r.purpose = "Ordnungswidrigkeit";
       },
       "not-deductible-fine"},
      {"insurance of another category", [](Receipt& r) { r.notes = "Krankenversicherung"; }, std::nullopt},
      {"private insurance",
       [](Receipt& r) {
         r.category = "Versicherung";
         // The capital Ä checks that case is ignored beyond ASCII too. The category set above is
         // needed, as the case of insurance in another category shows.
         r.notes = "Beitrag BERUFSUNFÄHIGKEIT";
       },
       "private-insurance"},
      {"business insurance",
       [](Receipt& r) {
         r.category = "Versicherung";
         r.purpose = "Betriebshaftpflicht";
       },
       std::nullopt},
      {"words across lines",
       [](Receipt& r) {
         // Joined without a break, the two fields would read "Bußgeld". No match is expected, so a
         // word must not form across field borders.
         r.vendor = "Buß";
         r.purpose = "geld";
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    Receipt r = expense("Sonstiges");
    c.change(r);
    const auto rule = not_deductible_rule(r);
    // Reduces the rule to its optional code, so that "no rule" and "this rule" are compared in one
    // expectation.
    EXPECT_EQ(rule ? std::optional(rule->code) : std::nullopt, c.code) << c.what;
  }
  Receipt fine = expense("Sonstiges");
  fine.purpose = "bussgeld";
  EXPECT_EQ(not_deductible_rule(fine)->messageKey, "core-accounting.notDeductibleFine");
}

TEST(DatevIssues, only_the_datev_codes_count) {
  for (const char* code :
       {"tax-key", "datev-chart", "account-mapping", "year-after-months", "datev-rounded-vat"})
    EXPECT_TRUE(is_datev_issue(ReadinessIssue{code})) << code;
  // The bare "datev" is listed to show that beginning with the word is not enough, just as
  // year-after-months above counts without containing it.
  for (const char* code : {"empty-period", "euer-mapping", "no-original", "original-missing", "datev"})
    EXPECT_FALSE(is_datev_issue(ReadinessIssue{code})) << code;
}

TEST(QuotedFieldError, puts_the_text_in_the_language_quotes) {
  EXPECT_EQ(quoted_field_error(i18n::Language::de, "Büro"), "„Büro“");
  EXPECT_EQ(quoted_field_error(i18n::Language::en, "Office"), "“Office”");
}

}  // namespace
}  // namespace moraven::accounting
