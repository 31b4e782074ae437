/*
 * Runs whole period reviews and profit previews against a temporary workspace. A test changes the
 * profile or builds receipts in memory, the fixture's helpers write them to the workspace
 * database, and the review then reads everything back from there. A changed profile therefore has
 * no effect until it is stored again. Each helper holds the workspace connection only until it
 * returns, so the helpers can be called one after another.
 */
#include "accounting/period_review.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "accounting/euer_preview.hpp"
#include "accounting/package_entries.hpp"
#include "database/settings.hpp"
#include "database/uuid.hpp"
#include "i18n/translate.hpp"
#include "receipts/rows.hpp"
#include "receipts/test_support.hpp"
#include "records/json.hpp"
#include "settlements/event_log.hpp"
#include "testing/temp_workspace.hpp"
#include "workspace/settings.hpp"

namespace moraven::accounting {
namespace {

// A filed bill of 119 euros with 19 euros of deductible VAT.
records::Receipt bill(std::string id, std::string date) {
  // The amounts come from the sample expense; other tests rely on its gross of 11900 cents when
  // they state payments and totals.
  records::Receipt r = receipts::testing_support::sample_expense();
  r.id = std::move(id);
  r.invoiceDate = std::move(date);
  r.status = "Abgelegt";
  return r;
}

// Receipt ids are UUIDs; `n` tells them apart.
std::string id_of(int n) { return "f0000000-0000-4000-8000-00000000000" + std::to_string(n); }

bool has_code(const std::vector<ReadinessIssue>& issues, std::string_view code) {
  return std::ranges::any_of(issues, [&](const ReadinessIssue& issue) { return issue.code == code; });
}

// A calendar-year business under the standard tax model.
class PeriodReviewWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language outlives the fixture, so it is set before each test and given back in TearDown.
    i18n::set_interface_language(i18n::Language::de);
    profile = workspace::default_accounting_profile();
    store_profile();
  }
  void TearDown() override { i18n::reset_interface_language(); }

  void store_profile() {
    auto guard = ws.storage().lock_workspace_connection().value();
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(database::write_setting(guard.connection(), "accounting_profile", records::write_json(profile)));
  }
  // Stores the receipt, paid in full on `paid_on` when given.
  void store(const records::Receipt& receipt, std::optional<std::string> paid_on = std::nullopt) {
    auto guard = ws.storage().lock_workspace_connection().value();
    auto written = receipts::write_receipt_row(guard.connection(), receipt, std::nullopt);
    ASSERT_TRUE(written) << written.error();
    // Without a payment date no event is written and the receipt stays open.
    if (!paid_on) return;
    // The amount is fixed, so the payment is in full only for receipts that keep the gross of 119
    // euros.
    records::Entry entry{.id = database::new_uuid_v4(),
                         .kind = records::EntryKind::payment,
                         .date = *paid_on,
                         .amountCents = 11900};
    auto paid = settlements::append_payment_event(
        guard.connection(), records::SettlementSet{.receiptId = receipt.id, .settlement = {.entries = {entry}}});
    ASSERT_TRUE(paid) << paid.error();
  }
  // The DATEV checks are skipped unless a test asks for them, as few of these tests look at what
  // they add.
  Result<PeriodReview> review(std::string_view key, DatevChecks checks = DatevChecks::skip) {
    auto guard = ws.storage().lock_workspace_connection().value();
    return review_accounting_period(guard.connection(), ws.root(), key, checks);
  }

  testing::TempWorkspace ws;
  records::AccountingProfile profile;
};

TEST_F(PeriodReviewWorkspace, an_empty_year_is_reviewed_with_its_periods_and_variants) {
  auto year = review("2025");
  ASSERT_TRUE(year) << year.error();
  const ExportReview& reply = year->review;
  EXPECT_EQ(reply.period, "2025");
  EXPECT_EQ(reply.taxYear, "2025");
  EXPECT_EQ(reply.periodStart, "2025-01-01");
  EXPECT_EQ(reply.periodEnd, "2025-12-31");
  EXPECT_EQ(reply.receiptCount, 0u);
  // The year itself, four quarters and twelve months make 17 choices. The statements below number
  // 16, as the year has none of its own.
  EXPECT_EQ(reply.availablePeriods.size(), 17u);
  EXPECT_EQ(reply.datevVariant, "DATEV-Format Buchungsstapel v13 (EXTF/CSV)");
  EXPECT_EQ(reply.elsterRuleVersion, "anlage-euer-2025-manual-v14");
  EXPECT_TRUE(has_code(year->warnings, "empty-period"));
  for (const ReadinessIssue& warning : year->warnings) EXPECT_EQ(warning.severity, IssueSeverity::check);
  EXPECT_EQ(year->fiscalYearVatPeriods.size(), 16u);
  EXPECT_EQ(year->vatPeriods.size(), 16u);
}

TEST_F(PeriodReviewWorkspace, a_quarter_keeps_its_own_statement_and_no_year_findings) {
  store(bill(id_of(1), "2025-02-03"), "2025-02-10");
  // The second bill lies in the same fiscal year but outside the quarter, so it must show up in
  // the year's bookings and nowhere in the quarter's.
  store(bill(id_of(2), "2025-05-03"), "2025-05-10");
  auto quarter = review("2025-Q1");
  ASSERT_TRUE(quarter) << quarter.error();
  EXPECT_EQ(quarter->review.elsterRuleVersion, std::nullopt);
  EXPECT_EQ(quarter->review.receiptCount, 1u);
  EXPECT_EQ(quarter->review.paymentCount, 1u);
  ASSERT_EQ(quarter->vatPeriods.size(), 1u);
  EXPECT_EQ(quarter->vatPeriods[0].period, "2025-Q1");
  EXPECT_EQ(quarter->fiscalYearVatPeriods.size(), 16u);
  EXPECT_FALSE(has_code(quarter->warnings, "empty-period"));
  {
    auto guard = ws.storage().lock_workspace_connection().value();
    // The event texts are not part of the review's first answer; this second call fills them into
    // the same object. Both bills have a payment event, but only the one of the quarter's receipt
    // is taken.
    ASSERT_TRUE(read_package_event_logs(guard.connection(), *quarter));
  }
  EXPECT_EQ(quarter->paymentEventTexts.size(), 1u);
  // all_of is true for an empty list, so the list must be shown to hold something first.
  ASSERT_FALSE(quarter->bookings.empty());
  EXPECT_TRUE(std::ranges::all_of(quarter->bookings, [](const Booking& b) { return b.receiptId == id_of(1); }));
  EXPECT_TRUE(std::ranges::any_of(quarter->fiscalYearBookings, [](const Booking& b) { return b.receiptId == id_of(2); }));
}

TEST_F(PeriodReviewWorkspace, the_year_statements_list_quarters_then_months_and_a_month_keeps_its_own) {
  auto month = review("2025-03");
  ASSERT_TRUE(month) << month.error();
  ASSERT_EQ(month->fiscalYearVatPeriods.size(), 16u);
  // The four quarters take the places 0 to 3 and month m the place 3 + m, so December stands at
  // 15.
  EXPECT_EQ(month->fiscalYearVatPeriods[0].period, "2025-Q1");
  EXPECT_EQ(month->fiscalYearVatPeriods[3].period, "2025-Q4");
  EXPECT_EQ(month->fiscalYearVatPeriods[4].period, "2025-01");
  EXPECT_EQ(month->fiscalYearVatPeriods[15].period, "2025-12");
  ASSERT_EQ(month->vatPeriods.size(), 1u);
  EXPECT_EQ(month->vatPeriods[0].period, "2025-03");
}

TEST_F(PeriodReviewWorkspace, a_fiscal_year_off_the_quarters_has_month_statements_only) {
  // With a start in February, the first calendar quarter would straddle two fiscal years. The year
  // then has twelve month statements from February on, and asking for a quarter fails with a
  // message of its own.
  profile.fiscalYearStartMonth = 2;
  store_profile();
  auto month = review("2025-05");
  ASSERT_TRUE(month) << month.error();
  ASSERT_EQ(month->fiscalYearVatPeriods.size(), 12u);
  EXPECT_EQ(month->fiscalYearVatPeriods[0].period, "2025-02");
  ASSERT_EQ(month->vatPeriods.size(), 1u);
  EXPECT_EQ(month->vatPeriods[0].period, "2025-05");
  auto quarter = review("2025-Q1");
  ASSERT_FALSE(quarter);
  EXPECT_EQ(quarter.error(), i18n::translate("core-accounting.quarterAcrossFiscalYears"));
}

// The VAT of December 2025, paid on 8 January 2026 within the ten days.
TEST_F(PeriodReviewWorkspace, a_vat_payment_counted_in_the_year_before_joins_only_that_years_review) {
  records::Receipt payment = bill(id_of(1), "2026-01-08");
  // The payment names the period it settles, December 2025, which differs from the year of its
  // payment date.
  payment.taxPayment = records::TaxPayment{"vat", "2025-12", false, false};
  store(payment, "2026-01-08");
  auto year = review("2025");
  ASSERT_TRUE(year) << year.error();
  // The ten-day rule moves the payment into 2025, so the year's review counts its receipt although
  // nothing was paid in that year.
  EXPECT_EQ(year->review.receiptCount, 1u);
  ASSERT_EQ(year->fiscalYearTaxPayments.size(), 1u);
  EXPECT_TRUE(has_code(year->warnings, "tax-payment-ten-day"));
  auto december = review("2025-Q4");
  ASSERT_TRUE(december) << december.error();
  // Moved rows join a review of the whole fiscal year only. The quarter counts no receipt, yet its
  // list of the fiscal year's tax payments still holds the payment.
  EXPECT_EQ(december->review.receiptCount, 0u);
  EXPECT_EQ(december->fiscalYearTaxPayments.size(), 1u);
  auto january = review("2026-01");
  ASSERT_TRUE(january) << january.error();
  // In January the receipt counts by its payment date, and the finding tells that the amount
  // belongs to the year before.
  EXPECT_EQ(january->review.receiptCount, 1u);
  EXPECT_TRUE(has_code(january->warnings, "tax-payment-ten-day"));
}

TEST_F(PeriodReviewWorkspace, a_year_review_books_the_year_once) {
  store(bill(id_of(1), "2025-02-03"), "2025-02-10");
  auto year = review("2025");
  ASSERT_TRUE(year) << year.error();
  EXPECT_EQ(year->review.receiptCount, 1u);
  // The sizes are compared first so that the index below cannot run past the shorter list. The
  // bookings are compared as JSON text, which covers all the fields written there.
  ASSERT_EQ(year->bookings.size(), year->fiscalYearBookings.size());
  for (std::size_t i = 0; i < year->bookings.size(); ++i)
    EXPECT_EQ(records::write_json(year->bookings[i]), records::write_json(year->fiscalYearBookings[i]));
}

TEST_F(PeriodReviewWorkspace, the_originals_to_pack_are_listed_only_with_the_datev_checks) {
  const std::filesystem::path original = ws.root() / "originals" / "scan.pdf";
  std::filesystem::create_directories(original.parent_path());
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before the review looks for the file.
  std::ofstream(original, std::ios::binary) << "%PDF-1.4 scan";
  records::Receipt filed = bill(id_of(1), "2025-02-03");
  filed.originalFileName = "scan.pdf";
  filed.originalPath = original.string();
  store(filed, "2025-02-10");
  auto checked = review("2025", DatevChecks::run);
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_EQ(checked->packageOriginals.size(), 1u);
  EXPECT_EQ(checked->packageOriginals[0].receiptId, id_of(1));
  // Receipt and file are unchanged; only the skipped checks empty the list.
  auto unchecked = review("2025");
  ASSERT_TRUE(unchecked) << unchecked.error();
  EXPECT_TRUE(unchecked->packageOriginals.empty());
}

TEST_F(PeriodReviewWorkspace, the_open_margin_purchases_are_those_bought_by_the_period_end) {
  profile.marginScheme = true;
  store_profile();
  for (const auto& [n, date] : {std::pair{1, "2025-02-01"}, std::pair{2, "2025-05-01"}}) {
    records::Receipt purchase = bill(id_of(n), date);
    purchase.vendor = "Privat Meier";
    purchase.category = "Wareneinkauf";
    // Net and gross are equal and the VAT amounts zero, so the purchase holds no input VAT.
    purchase.netAmount = purchase.grossAmount = 500;
    purchase.vatRate = 0;
    purchase.vatAmount = purchase.deductibleVatAmount = 0;
    // The purchases are stored unpaid, so their invoice date and not a payment decides whether
    // they count.
    store(purchase);
  }
  auto quarter = review("2025-Q1");
  ASSERT_TRUE(quarter) << quarter.error();
  // The quarter ends on 31 March, before the second purchase in May; the year's end takes in both.
  ASSERT_EQ(quarter->marginBalances.size(), 1u);
  EXPECT_EQ(quarter->marginBalances[0].receiptId, id_of(1));
  auto year = review("2025");
  ASSERT_TRUE(year) << year.error();
  EXPECT_EQ(year->marginBalances.size(), 2u);
}

TEST_F(PeriodReviewWorkspace, a_profile_without_datev_drops_the_datev_findings_and_variant) {
  profile.datev = false;
  store_profile();
  auto year = review("2025");
  ASSERT_TRUE(year) << year.error();
  EXPECT_EQ(year->review.datevVariant, std::nullopt);
  EXPECT_FALSE(has_code(year->blockers, "datev-chart"));
  // An absent choice counts as working with DATEV, so the missing chart is a blocker again. This
  // finding appears even though the DATEV checks are skipped here.
  profile.datev.reset();
  store_profile();
  auto with_datev = review("2025");
  ASSERT_TRUE(with_datev) << with_datev.error();
  EXPECT_TRUE(has_code(with_datev->blockers, "datev-chart"));
}

TEST_F(PeriodReviewWorkspace, allowances_that_cannot_be_worked_out_are_a_finding) {
  // The index operator creates the year's entry. Its allowances cannot be worked out, which must
  // end as a blocker with no allowance lines and not as a failed review.
  profile.years["2031"].homeOfficeDays = 10;
  store_profile();
  auto year = review("2031");
  ASSERT_TRUE(year) << year.error();
  EXPECT_TRUE(has_code(year->blockers, "allowance-year"));
  EXPECT_TRUE(year->allowanceLines.empty());
}

TEST_F(PeriodReviewWorkspace, a_key_that_is_no_period_fails_the_review) {
  // A quarter above 4, a year of two digits and a month above 12 all end in the same message.
  for (std::string_view key : {"2025-Q5", "25", "2025-13"}) {
    auto failed = review(key);
    ASSERT_FALSE(failed) << key;
    EXPECT_EQ(failed.error(), i18n::translate("core-accounting.periodInvalid"));
  }
}

TEST_F(PeriodReviewWorkspace, the_export_review_answers_the_reply_on_a_connection_of_its_own) {
  store(bill(id_of(1), "2025-02-03"), "2025-02-10");
  // The test holds no connection guard here; the helpers above have released theirs.
  auto reply = accounting_export_review(ws.storage(), "2025-02");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->receiptCount, 1u);
  EXPECT_TRUE(std::ranges::all_of(reply->warnings, [](const records::ReviewIssue& w) { return w.severity == "check"; }));
}

// What a review answers, in one text: the reply with its findings, the
// bookings, the statements' fields and the receipts of the period.
std::string answers_of(const PeriodReview& review) {
  std::string text = records::write_json(export_review_reply(review));
  for (const Booking& booking : review.fiscalYearBookings) text += records::write_json(booking);
  // A field without tax is written as -1, so that it differs in the text from a tax of zero.
  for (const elster::VatStatement& statement : review.fiscalYearVatPeriods)
    for (const elster::VatField& field : statement.fields)
      text += statement.period + field.code + std::to_string(field.taxCents.value_or(-1));
  for (const std::string& id : review.periodReceiptIds) text += id;
  return text;
}

TEST_F(PeriodReviewWorkspace, the_shared_settlements_answer_as_a_review_that_replays_its_own) {
  // The small business's bill loses its deductible VAT, the standard one keeps it.
  for (std::string_view model : {"standard", "small-business"}) {
    SCOPED_TRACE(model);
    profile.taxModel = std::string(model);
    store_profile();
    // Both rounds write into the same workspace, so fixed ids would meet the receipts of the first
    // round. The second round therefore reviews four bills.
    store(bill(database::new_uuid_v4(), "2025-02-03"), "2025-02-10");
    store(bill(database::new_uuid_v4(), "2025-05-03"));
    for (std::string_view key : {"2025", "2025-Q1", "2025-05"}) {
      auto afresh = review(key, DatevChecks::run);
      ASSERT_TRUE(afresh) << afresh.error();
      auto connection = storage::open_database_connection(ws.root());
      ASSERT_TRUE(connection) << connection.error();
      // The transaction gives all reads of the shared review one state of the database, and it
      // ends with this turn of the loop.
      auto transaction = database::Transaction::begin(*connection);
      ASSERT_TRUE(transaction) << transaction.error();
      auto shared = review_accounting_snapshot(ws.storage(), *connection, ws.root(), key, DatevChecks::run);
      ASSERT_TRUE(shared) << shared.error();
      EXPECT_EQ(answers_of(*shared), answers_of(*afresh)) << key;
    }
    auto previewed = euer_preview(ws.storage(), "2025");
    ASSERT_TRUE(previewed) << previewed.error();
    // The guard is taken only after the preview that goes through the storage has returned.
    auto guard = ws.storage().lock_workspace_connection().value();
    auto replayed = euer_preview(guard.connection(), ws.root(), "2025");
    ASSERT_TRUE(replayed) << replayed.error();
    EXPECT_EQ(records::write_json(*previewed), records::write_json(*replayed));
  }
}

TEST_F(PeriodReviewWorkspace, the_euer_preview_takes_only_fiscal_years) {
  // The quarter and the month are valid keys for a review; the preview refuses them with the same
  // message as a text that is no period.
  for (std::string_view key : {"2025-Q1", "2025-03", "abc"}) {
    auto refused = euer_preview(ws.storage(), key);
    ASSERT_FALSE(refused) << key;
    EXPECT_EQ(refused.error(), i18n::translate("core-storage.reportYearInvalid"));
  }
}

TEST_F(PeriodReviewWorkspace, a_short_fiscal_year_is_previewed_without_the_inputs_of_the_year_key) {
  profile.fiscalYearStartMonth = 7;
  // The start moves from July to January, which leaves a short fiscal year with the key "2025-R"
  // beside "2025".
  profile.fiscalYearChanges["2025"] = 1;
  profile.years["2025"].furtherWithdrawalsCents = 50000;
  store_profile();
  auto preview = euer_preview(ws.storage(), "2025-R");
  ASSERT_TRUE(preview) << preview.error();
  // The 50000 cents are entered under "2025" and must not be added to the short year, so the total
  // equals the known withdrawals.
  EXPECT_EQ(preview->withdrawalsCents, preview->knownWithdrawalsCents);
}

TEST_F(PeriodReviewWorkspace, a_year_without_bookings_previews_zero_totals) {
  auto preview = euer_preview(ws.storage(), "2025");
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_TRUE(preview->lines.empty());
  // Nothing booked gives true zeros; absent totals are kept for sums that cannot be stated.
  EXPECT_EQ(preview->incomeCents, 0);
  EXPECT_EQ(preview->expensesCents, 0);
  EXPECT_EQ(preview->profitCents, 0);
  EXPECT_FALSE(preview->issues.empty());
}

TEST_F(PeriodReviewWorkspace, the_euer_preview_sums_the_year_and_adds_further_private_amounts) {
  profile.years["2025"].furtherWithdrawalsCents = 50000;
  store_profile();
  store(bill(id_of(1), "2025-02-03"), "2025-02-10");
  auto preview = euer_preview(ws.storage(), "2025");
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_FALSE(preview->lines.empty());
  EXPECT_EQ(preview->incomeCents, 0);
  // Cash accounting counts the VAT paid to the vendor as an expense too, so the full 11900 cents
  // appear and not the net 10000.
  EXPECT_EQ(preview->expensesCents, 11900);
  EXPECT_EQ(preview->profitCents, -11900);
  EXPECT_EQ(preview->knownWithdrawalsCents, 0);
  // The known withdrawals are 0 and the profile adds 50000. The deposits have no further amount
  // and stay at the known one.
  EXPECT_EQ(preview->withdrawalsCents, 50000);
  EXPECT_EQ(preview->depositsCents, preview->knownDepositsCents);
}

TEST_F(PeriodReviewWorkspace, euer_lines_show_income_before_expenses_in_form_order) {
  records::Receipt sale = bill(id_of(3), "2025-03-01");
  sale.kind = "income";
  sale.category = "Dienstleistungen";
  sale.deductibleVatAmount = 0;
  store(sale, "2025-03-05");
  store(bill(id_of(1), "2025-02-03"), "2025-02-10");
  auto preview = euer_preview(ws.storage(), "2025");
  ASSERT_TRUE(preview) << preview.error();
  std::vector<std::string> sections;
  for (const records::EuerLine& line : preview->lines) sections.push_back(line.section.value_or("none"));
  ASSERT_FALSE(sections.empty());
  // In the alphabet income sorts after expenses, so income first means descending order.
  EXPECT_TRUE(std::ranges::is_sorted(sections, std::greater<>{})) << records::write_json(preview->lines);
  EXPECT_EQ(preview->incomeCents, 11900);
  EXPECT_EQ(preview->expensesCents, 11900);
  // The sale and the bill have the same gross, 11900 - 11900 = 0.
  EXPECT_EQ(preview->profitCents, 0);
}

TEST_F(PeriodReviewWorkspace, a_category_without_euer_line_leaves_the_totals_open) {
  records::Receipt unmapped = bill(id_of(1), "2025-02-03");
  unmapped.category = "Sonderposten";
  store(unmapped, "2025-02-10");
  auto preview = euer_preview(ws.storage(), "2025");
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_TRUE(std::ranges::any_of(preview->lines, [](const records::EuerLine& line) { return line.label.empty(); }));
  // One amount without a line leaves all three totals absent, so that a partial sum cannot pass
  // for the result.
  EXPECT_EQ(preview->incomeCents, std::nullopt);
  EXPECT_EQ(preview->expensesCents, std::nullopt);
  EXPECT_EQ(preview->profitCents, std::nullopt);
}

}  // namespace
}  // namespace moraven::accounting
