/*
 * Checks the category lookup, the asset title, the month index and the two functions that read
 * settlements. The settlement tests share a fixture with one asset receipt, one plain receipt and
 * a state that starts empty for each test and is filled through settle.
 */
#include "accounting/depreciation_assets.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

TEST(AssetCategories, know_the_seven_categories_with_their_line_and_group) {
  const auto car = asset_group_of_category("Anlage: Pkw");
  ASSERT_TRUE(car);
  EXPECT_EQ(car->kennzahl, "130");
  EXPECT_EQ(car->group, "Kfz");
  EXPECT_FALSE(car->fullYearAllowed);
  EXPECT_TRUE(car->gwgAllowed);
  const auto software = asset_group_of_category("Anlage: Software");
  ASSERT_TRUE(software);
  EXPECT_EQ(software->kennzahl, "131");
  EXPECT_TRUE(software->fullYearAllowed);
  EXPECT_TRUE(software->gwgAllowed);
  // The bare prefix and the name without its prefix must both miss, since the lookup compares
  // whole categories.
  EXPECT_FALSE(asset_group_of_category("Anlage: "));
  EXPECT_FALSE(asset_group_of_category("Software"));
}

TEST(AssetTitle, joins_vendor_number_and_first_note_line_without_white_space) {
  records::Receipt receipt = tax::testing::receipt_of("expense", 119);
  receipt.vendor = "  ACME ";
  receipt.invoiceNumber = "";
  receipt.notes = " Laptop \nsecond line";
  // The empty invoice number must not leave a second separator, and the blank before the line
  // break goes too.
  EXPECT_EQ(asset_title(receipt), "ACME \xc2\xb7 Laptop");
  receipt.invoiceNumber = "R-7";
  receipt.notes = "";
  EXPECT_EQ(asset_title(receipt), "ACME \xc2\xb7 R-7");
}

TEST(MonthIndex, reads_year_and_month_and_counts_unreadable_parts_as_zero) {
  // "-001-12-01" is year -1 and month 12, so -12 + 11 = -1. "20x5-03-01" loses its year but keeps
  // its month, so 0 + 3 - 1 = 2.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"2025-03-10", 2025 * 12 + 2},
      {"2025-12", 2025 * 12 + 11},
      {"+025-01-01", 25 * 12},
      {"-001-12-01", -12 + 11},
      {"20x5-03-01", 2},
      {"2025", 2025 * 12 - 1},
      {"2025-3-01", 2025 * 12 - 1},
      {"", -1},
  };
  for (const auto& [date, expected] : cases) EXPECT_EQ(month_index(date), expected) << date;
}

struct AssetSettlement : ::testing::Test {
  records::Receipt asset = [] {
    records::Receipt receipt = tax::testing::receipt_of("expense", 1190, "asset");
    receipt.asset = records::Asset{3, std::nullopt, std::nullopt};
    return receipt;
  }();
  records::Receipt plain = tax::testing::receipt_of("expense", 119, "plain");
  settlements::SettlementState state;

  // Replaces any settlement already stored under the id, so a test can call it again to change the
  // advances.
  void settle(const std::string& id, std::vector<std::string> entry_ids,
              std::vector<std::string> advances = {}) {
    records::Settlement settlement;
    for (auto& entry_id : entry_ids) settlement.entries.push_back(records::Entry{.id = entry_id});
    settlement.advances = std::move(advances);
    state.settlements[id] = settlement;
  }
};

TEST_F(AssetSettlement, reports_advances_credited_to_an_asset_only) {
  settle("asset", {"e1"});
  EXPECT_FALSE(asset_advance_issue(asset, state));
  settle("asset", {"e1"}, {"advance-invoice"});
  // The plain receipt gets the same advance, so its missing asset is the only reason left for the
  // empty answer below.
  settle("plain", {"e2"}, {"advance-invoice"});
  const auto issue = asset_advance_issue(asset, state);
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->code, "asset-advance");
  EXPECT_EQ(issue->receiptId, "asset");
  EXPECT_EQ(issue->title, "Vendor");
  EXPECT_EQ(issue->messageDe, i18n::translate(i18n::Language::de, "core-accounting.assetAdvance"));
  EXPECT_FALSE(asset_advance_issue(plain, state));
}

TEST_F(AssetSettlement, collects_every_entry_of_the_settlements_of_asset_receipts) {
  settle("asset", {"pay", "repay-1", "repay-2"});
  settle("plain", {"other"});
  // Both receipts have a row and a settlement; "other" must stay out because its receipt carries
  // no asset.
  const std::vector<tax::SettledReceipt> rows = {tax::testing::settled(plain), tax::testing::settled(asset)};
  EXPECT_EQ(asset_financing_entry_ids(state, rows), (std::set<std::string>{"pay", "repay-1", "repay-2"}));
}

}  // namespace
}  // namespace moraven::accounting
