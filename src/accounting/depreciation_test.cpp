/*
 * Runs compute_depreciation on small sets of settled receipts and checks the rows, issues, yearly
 * sums and JSON that come out. A typical test builds receipts with asset_receipt, adds a disposal
 * with disposed, wraps them with rows_of and evaluates them with year_2025; only_row then picks
 * the single row. Payments in another currency are built by hand, because their euro amounts sit
 * on the settled row and not on the receipt. Inputs are in euros, expected results in whole cents.
 */
#include "accounting/depreciation.hpp"

#include <gtest/gtest.h>

#include "records/json.hpp"
#include "tax/test_support.hpp"

namespace moraven::accounting {
namespace {

using records::Receipt;
using tax::SettledReceipt;

constexpr auto computer = "Anlage: Computer & Peripherie";
constexpr auto software = "Anlage: Software";

// An expense in EUR that acquires an asset on `date`, with its input VAT deductible.
Receipt asset_receipt(std::string id, const char* category, double net, std::uint8_t life, std::string date) {
  // A net of 1200 gives 228 of VAT and a gross of 1428. As the VAT is deductible in full, the
  // tests expect the net, 120000 cents, as the cost.
  Receipt receipt = tax::testing::receipt_of("expense", net * 1.19, std::move(id));
  receipt.netAmount = net;
  receipt.vatAmount = net * 0.19;
  receipt.deductibleVatAmount = receipt.vatAmount;
  receipt.category = category;
  receipt.serviceDate = std::move(date);
  receipt.asset = records::Asset{life, std::nullopt, std::nullopt};
  return receipt;
}

// The receipt must already carry an asset, which is dereferenced unchecked. It is taken by value,
// so the caller's receipt keeps its state.
Receipt disposed(Receipt receipt, std::string date, std::optional<std::string> sale = std::nullopt) {
  receipt.asset->disposal = records::AssetDisposal{std::move(date), std::move(sale)};
  return receipt;
}

std::vector<SettledReceipt> rows_of(std::initializer_list<Receipt> receipts) {
  std::vector<SettledReceipt> rows;
  for (const Receipt& receipt : receipts) rows.push_back(tax::testing::settled(receipt));
  return rows;
}

DepreciationResult year_2025(const std::vector<SettledReceipt>& rows) {
  return compute_depreciation(rows, "2025-01-01", "2025-12-31");
}

// A failed EXPECT lets the test run on, so an empty result gives a default row instead of reading
// the front of an empty vector.
DepreciationRow only_row(const DepreciationResult& result) {
  EXPECT_EQ(result.rows.size(), 1u);
  return result.rows.empty() ? DepreciationRow{} : result.rows.front();
}

TEST(Depreciation, writes_a_linear_asset_off_by_months_from_the_month_of_acquisition) {
  const auto row = only_row(year_2025(rows_of({asset_receipt("r1", computer, 1200, 3, "2024-03-10")})));
  EXPECT_EQ(row.method, DepreciationMethod::linear);
  EXPECT_EQ(row.kennzahl, "130");
  EXPECT_EQ(row.acquisitionDate, "2024-03-10");
  EXPECT_EQ(row.costCents, 120000);
  // The cost is spread over 36 months. March to December 2024 are ten of them: 120000 × 10 / 36 =
  // 33333, which leaves 86667. The twelve months of 2025 take 40000 and leave 46667.
  EXPECT_EQ(row.openingCents, 86667);
  EXPECT_EQ(row.additionCents, 0);
  EXPECT_EQ(row.depreciationCents, 40000);
  EXPECT_EQ(row.closingCents, 46667);
  EXPECT_EQ(row.restValueCents, 0);
  EXPECT_EQ(row.title, "Vendor");
}

TEST(Depreciation, counts_the_month_of_acquisition_in_full_whatever_its_day) {
  for (const char* date : {"2025-03-01", "2025-03-31"}) {
    const auto row = only_row(year_2025(rows_of({asset_receipt("r1", computer, 1200, 3, date)})));
    // March to December are ten of 36 months, 120000 × 10 / 36 = 33333, for the first day of March
    // as for the last.
    EXPECT_EQ(row.depreciationCents, 33333) << date;
    EXPECT_EQ(row.additionCents, 120000) << date;
    EXPECT_EQ(row.openingCents, 0) << date;
    EXPECT_EQ(row.closingCents, 86667) << date;
  }
}

TEST(Depreciation, keeps_a_row_for_an_asset_whose_useful_life_has_run_out) {
  const auto row = only_row(year_2025(rows_of({asset_receipt("r1", computer, 1200, 3, "2020-06-15")})));
  // The 36 months from June 2020 end with May 2023, so nothing is left to write off in 2025, yet
  // the row is still there with zeros.
  EXPECT_EQ(row.openingCents, 0);
  EXPECT_EQ(row.depreciationCents, 0);
  EXPECT_EQ(row.closingCents, 0);
}

TEST(Depreciation, writes_a_one_year_computer_off_in_its_year_and_keeps_an_empty_row_after) {
  const auto rows = rows_of({asset_receipt("r1", computer, 1500, 1, "2025-06-01")});
  const auto first = only_row(year_2025(rows));
  EXPECT_EQ(first.method, DepreciationMethod::full_year);
  EXPECT_EQ(first.additionCents, 150000);
  EXPECT_EQ(first.depreciationCents, 150000);
  EXPECT_EQ(first.closingCents, 0);
  // The same receipts are evaluated for the following year: the whole cost went in 2025, so the
  // asset opens at 0 and no depreciation follows.
  const auto next = only_row(compute_depreciation(rows, "2026-01-01", "2026-12-31"));
  EXPECT_EQ(next.openingCents, 0);
  EXPECT_EQ(next.depreciationCents, 0);
  EXPECT_EQ(next.closingCents, 0);
}

TEST(Depreciation, chooses_the_method_by_net_amount_category_and_useful_life) {
  struct Case {
    const char* category;
    double net;
    std::uint8_t life;
    DepreciationMethod method;
    const char* kennzahl;
  };
  const Case cases[] = {
      {software, 800.00, 3, DepreciationMethod::gwg, "132"},
      {software, 800.01, 3, DepreciationMethod::linear, "131"},
      {software, 900.00, 1, DepreciationMethod::full_year, "131"},
      {computer, 500.00, 3, DepreciationMethod::linear, "130"},  // no low-value write-off for computers
      {computer, 500.00, 1, DepreciationMethod::full_year, "130"},
      {"Anlage: Pkw", 20000.00, 1, DepreciationMethod::linear, "130"},  // no full-year write-off for cars
      {"Anlage: Immaterielle Wirtschaftsg\xc3\xbc"
       "ter",
       300.00, 0, DepreciationMethod::linear, "131"},
      {"Anlage: Unbekannt", 300.00, 3, DepreciationMethod::gwg, "132"},
      {"Anlage: Unbekannt", 3000.00, 3, DepreciationMethod::linear, "130"},
  };
  for (const Case& c : cases) {
    const auto row =
        only_row(year_2025(rows_of({asset_receipt("r1", c.category, c.net, c.life, "2025-02-01")})));
    EXPECT_EQ(row.method, c.method) << c.category << " " << c.net;
    EXPECT_EQ(row.kennzahl, c.kennzahl) << c.category << " " << c.net;
  }
  EXPECT_EQ(depreciation_method_code(DepreciationMethod::full_year), "full-year");
}

TEST(Depreciation, counts_a_stored_useful_life_of_zero_as_one_year) {
  const auto row = only_row(year_2025(rows_of({asset_receipt("r1",
                                                             "Anlage: Immaterielle Wirtschaftsg\xc3\xbc"
                                                             "ter",
                                                             1200, 0, "2025-07-01")})));
  EXPECT_EQ(row.usefulLifeYears, 1);
  // With a life of one year, July to December are six of twelve months: half of 120000.
  EXPECT_EQ(row.depreciationCents, 60000);
}

TEST(Depreciation, leaves_out_low_value_assets_of_earlier_years_and_assets_off_the_books) {
  // Each receipt is left out for a reason of its own: a low-value asset acquired the day before
  // the year, an asset acquired the day after it, and one disposed of the day before it. None of
  // them is a problem to report.
  const auto result = year_2025(rows_of({
      asset_receipt("gwg", software, 500, 3, "2024-12-31"),
      asset_receipt("later", computer, 1200, 3, "2026-01-01"),
      disposed(asset_receipt("gone", computer, 1200, 3, "2023-01-01"), "2024-12-31"),
  }));
  EXPECT_TRUE(result.rows.empty());
  EXPECT_TRUE(result.issues.empty());
}

TEST(Depreciation, gives_a_credit_note_negative_depreciation_by_the_same_rounding) {
  const auto row = only_row(year_2025(rows_of({asset_receipt("r1", computer, -1200, 3, "2024-03-10")})));
  EXPECT_EQ(row.costCents, -120000);
  // Mirrors the positive case to the cent: -120000 less ten months of -33333 leaves -86667.
  // Rounding that always went downwards could move one of the two by a cent.
  EXPECT_EQ(row.openingCents, -86667);
  EXPECT_EQ(row.depreciationCents, -40000);
  EXPECT_EQ(row.closingCents, -46667);
}

TEST(Depreciation, writes_off_up_to_the_month_of_a_disposal_and_keeps_the_rest_value) {
  const auto row = only_row(
      year_2025(rows_of({disposed(asset_receipt("r1", computer, 1200, 3, "2024-03-10"), "2025-06-30")})));
  EXPECT_EQ(row.disposalDate, "2025-06-30");
  EXPECT_EQ(row.depreciationCents, 20000);  // January to June
  // The year opens at 86667 and six months take 20000. The remaining 66667 leaves the books as
  // rest value, which is why the closing value is 0.
  EXPECT_EQ(row.restValueCents, 66667);
  EXPECT_EQ(row.closingCents, 0);
  EXPECT_FALSE(row.saleReceiptId);
}

TEST(Depreciation, counts_a_disposal_after_the_year_as_none) {
  // The disposal names a sale receipt that is not among the rows. That must raise no issue,
  // because the disposal lies after the year and its sale is not looked at yet.
  const auto row = only_row(year_2025(
      rows_of({disposed(asset_receipt("r1", computer, 1200, 3, "2024-03-10"), "2026-02-01", "missing")})));
  EXPECT_FALSE(row.disposalDate);
  EXPECT_FALSE(row.saleReceiptId);
  EXPECT_EQ(row.restValueCents, 0);
  EXPECT_EQ(row.closingCents, 46667);
  EXPECT_TRUE(year_2025(rows_of({disposed(asset_receipt("r1", computer, 1200, 3, "2024-03-10"), "2026-02-01",
                                          "missing")}))
                  .issues.empty());
}

TEST(Depreciation, puts_the_proceeds_of_a_sale_of_several_assets_on_the_first_of_them) {
  // The gross of 595 contains VAT; the proceeds expected below are the net, 50000 cents.
  Receipt sale = tax::testing::receipt_of("income", 595, "sale");
  sale.netAmount = 500;
  const auto result = year_2025(rows_of({
      disposed(asset_receipt("b", computer, 1200, 3, "2024-05-01"), "2025-09-01", "sale"),
      disposed(asset_receipt("a", computer, 1200, 3, "2024-05-01"), "2025-09-01", "sale"),
      sale,
  }));
  ASSERT_EQ(result.rows.size(), 2u);
  // The assets go in as "b", "a" and come out sorted by id, since their dates are equal. The first
  // row in that order takes the whole proceeds, so adding up the rows counts the sale once.
  EXPECT_EQ(result.rows[0].receiptId, "a");
  EXPECT_EQ(result.rows[0].saleReceiptId, "sale");
  EXPECT_EQ(result.rows[0].saleProceedsCents, 50000);
  EXPECT_EQ(result.rows[1].saleReceiptId, "sale");
  EXPECT_FALSE(result.rows[1].saleProceedsCents);
  EXPECT_TRUE(result.issues.empty());
}

TEST(Depreciation, reports_a_sale_receipt_that_is_missing_no_income_or_a_draft) {
  // The expense and the draft both carry the id "sale", so the disposal's reference does find them
  // and they must be turned down for what they are. The third case has no such receipt at all.
  Receipt expense = tax::testing::receipt_of("expense", 119, "sale");
  Receipt draft = tax::testing::with_invoice_data(R"({"documentType":"invoice"})", "Bereit");
  draft.id = "sale";
  for (const auto& others :
       {std::vector<Receipt>{}, std::vector<Receipt>{expense}, std::vector<Receipt>{draft}}) {
    std::vector<SettledReceipt> rows =
        rows_of({disposed(asset_receipt("r1", computer, 1200, 3, "2024-05-01"), "2025-09-01", "sale")});
    for (const Receipt& other : others) rows.push_back(tax::testing::settled(other));
    const auto result = year_2025(rows);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].code, "asset-sale-receipt");
    EXPECT_EQ(result.issues[0].receiptId, "r1");
    ASSERT_EQ(result.rows.size(), 1u);
    // The row keeps the reference to the sale receipt although no proceeds could be taken from it.
    EXPECT_EQ(result.rows[0].saleReceiptId, "sale");
    EXPECT_FALSE(result.rows[0].saleProceedsCents);
  }
}

TEST(Depreciation, takes_the_proceeds_of_a_sale_in_another_currency_from_the_euro_amounts_of_its_payments) {
  Receipt sale = tax::testing::receipt_of("income", 600, "sale");
  sale.currency = "USD";
  sale.netAmount = 600;
  sale.vatAmount = 0;
  sale.taxCase = "export";
  struct Case {
    std::optional<double> secondEur;
    std::optional<std::int64_t> proceeds;
  };
  // The first payment is worth 300 euros in both cases. With 310 for the second the proceeds are
  // 61000 cents; with no euro amount for it they stay empty, rather than counting the 300 alone.
  for (const Case& c : {Case{310, 61000}, Case{std::nullopt, std::nullopt}}) {
    std::vector<SettledReceipt> rows =
        rows_of({disposed(asset_receipt("r1", computer, 1200, 3, "2024-05-01"), "2025-09-01", "sale")});
    for (std::optional<double> eur : {std::optional<double>(300), c.secondEur}) {
      SettledReceipt payment = tax::testing::settled(sale, "2025-09-01");
      payment.paidAmountEur = eur;
      rows.push_back(payment);
    }
    const auto result = year_2025(rows);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_EQ(only_row(result).saleProceedsCents, c.proceeds);
  }
}

// An asset bought in dollars, paid in two instalments of the given euro amounts.
std::vector<SettledReceipt> paid_in_dollars(std::optional<double> first_eur,
                                            std::optional<double> second_eur) {
  Receipt receipt = asset_receipt("usd", computer, 1000, 3, "2025-01-15");
  receipt.currency = "USD";
  receipt.grossAmount = 1000;
  receipt.netAmount = 1000;
  receipt.vatAmount = 0;
  receipt.deductibleVatAmount = 0;
  receipt.taxCase = "reverse-charge";
  std::vector<SettledReceipt> rows;
  for (auto eur : {first_eur, second_eur}) {
    // Both parts keep the id "usd" and carry half of the amount, so the calculation has to join
    // the two rows into one asset.
    Receipt part = receipt;
    part.grossAmount = 500;
    part.netAmount = 500;
    SettledReceipt row = tax::testing::settled(part, "2025-02-01");
    row.paidAmountEur = eur;
    rows.push_back(row);
  }
  return rows;
}

TEST(Depreciation, sums_the_euro_amounts_of_the_payments_of_an_asset_in_another_currency) {
  const auto row = only_row(year_2025(paid_in_dollars(460.10, 470.20)));
  // 460.10 + 470.20 = 930.30 euros. The dollar amounts play no part, and without VAT cost and net
  // are equal.
  EXPECT_EQ(row.costCents, 93030);
  EXPECT_EQ(row.netCents, 93030);
}

TEST(Depreciation, reports_an_asset_whose_payment_has_no_euro_amounts_and_gives_it_no_row) {
  // One instalment without a euro amount is enough: the asset gets an issue instead of a row with
  // half its cost.
  const auto result = year_2025(paid_in_dollars(460.10, std::nullopt));
  EXPECT_TRUE(result.rows.empty());
  ASSERT_EQ(result.issues.size(), 1u);
  EXPECT_EQ(result.issues[0].code, "asset-eur-basis");
  EXPECT_EQ(result.issues[0].receiptId, "usd");
  EXPECT_FALSE(result.issues[0].message.empty());
}

TEST(Depreciation, leaves_out_the_rows_derived_from_an_asset_receipt) {
  auto rows = paid_in_dollars(460.10, 470.20);
  // A copy of the first payment with a write-off date and no euro amount. Taken for a payment, it
  // would cause an "asset-eur-basis" issue; it goes in front, so code that looks just at the first
  // row of a receipt would fail here.
  SettledReceipt reminder = rows.front();
  reminder.paidAmountEur.reset();
  reminder.writeOffDate = "2025-03-01";
  rows.insert(rows.begin(), reminder);
  const auto result = year_2025(rows);
  EXPECT_TRUE(result.issues.empty());
  EXPECT_EQ(only_row(result).costCents, 93030);
}

TEST(Depreciation, sorts_rows_by_acquisition_date_then_receipt_id) {
  // "b" comes first by its date; "a" and "c" share a date, so the id decides, against the order in
  // which they were passed.
  const auto result = year_2025(rows_of({
      asset_receipt("c", computer, 1200, 3, "2025-02-01"),
      asset_receipt("b", computer, 1200, 3, "2025-01-01"),
      asset_receipt("a", computer, 1200, 3, "2025-02-01"),
  }));
  ASSERT_EQ(result.rows.size(), 3u);
  EXPECT_EQ(result.rows[0].receiptId, "b");
  EXPECT_EQ(result.rows[1].receiptId, "a");
  EXPECT_EQ(result.rows[2].receiptId, "c");
}

TEST(Depreciation, sums_regular_and_low_value_write_offs_and_rest_values_for_the_year_report) {
  const auto result = year_2025(rows_of({
      asset_receipt("linear", computer, 1200, 3, "2025-01-01"),
      asset_receipt("gwg", software, 500, 3, "2025-01-01"),
      disposed(asset_receipt("sold", computer, 1200, 3, "2024-03-10"), "2025-06-30"),
  }));
  const tax::DepreciationSums sums = depreciation_sums(result.rows);
  // The linear asset gives 40000 for its full year and the sold one 20000 for January to June. The
  // low-value asset is summed apart, and the 66667 left of the sold one counts as rest value, not
  // as depreciation.
  EXPECT_EQ(sums.afaCents, 40000 + 20000);
  EXPECT_EQ(sums.gwgCents, 50000);
  EXPECT_EQ(sums.residualCents, 66667);
}

TEST(Depreciation, writes_its_row_with_the_method_code_and_absent_disposal_as_null) {
  auto row = only_row(year_2025(rows_of({asset_receipt("r1", computer, 1500, 1, "2025-06-01")})));
  // The whole text is compared, so the order of the keys is fixed too, and absent values must
  // appear as null instead of being dropped.
  EXPECT_EQ(
      records::write_json(row),
      R"({"receiptId":"r1","title":"Vendor","category":"Anlage: Computer & Peripherie",)"
      R"("acquisitionDate":"2025-06-01","disposalDate":null,"saleReceiptId":null,"saleProceedsCents":null,)"
      R"("method":"full-year","kennzahl":"130","costCents":150000,"netCents":150000,"openingCents":0,)"
      R"("additionCents":150000,"depreciationCents":150000,"restValueCents":0,"closingCents":0,)"
      R"("usefulLifeYears":1})");
}

}  // namespace
}  // namespace moraven::accounting
