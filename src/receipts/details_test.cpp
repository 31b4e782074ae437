/*
 * Checks the detail rules through validate_receipt, the validation of a whole receipt, and not
 * through the single validators. A table pairs a change to a receipt with the message key
 * expected, where an empty key means that the receipt passes. Each refused case should therefore
 * break one rule only, or another check may answer first. A separate test compares a message that
 * has a category filled in.
 */
#include "receipts/details.hpp"

#include <gtest/gtest.h>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"
#include "receipts/test_support.hpp"
#include "receipts/validation.hpp"

namespace moraven::receipts {
namespace {

using testing_support::sample_expense;

// Sets what the tax payment check demands besides the arguments: tax-exempt, no rate, zero VAT and
// a positive amount. A case then fails only through its tax, category or period, or through what
// it changes afterwards.
void tax_payment(Receipt& r, std::string tax, std::string category, std::string period) {
  r.taxPayment = records::TaxPayment{std::move(tax), std::move(period), false, false};
  r.category = std::move(category);
  r.taxCase = "tax-exempt";
  r.vatRate.reset();
  r.vatAmount = r.deductibleVatAmount = 0;
  r.netAmount = r.grossAmount = 500;
}

TEST(DetailRules, each_detail_answers_its_own_message) {
  const std::vector<testing_support::RuleCase> cases = {
      {"service day", [](Receipt& r) { r.serviceDate = r.serviceEndDate = "2025-03-01"; }, ""},
      {"service end before",
       [](Receipt& r) {
         // The end is the day before the start, the smallest step that must be refused.
         r.serviceDate = "2025-03-01";
         r.serviceEndDate = "2025-02-28";
       },
       "core-receipts.serviceEndBeforeStart"},
      {"service end only", [](Receipt& r) { r.serviceEndDate = "2025-03-01"; },
       "core-receipts.serviceStartMissing"},
      {"tax payment ok", [](Receipt& r) { tax_payment(r, "trade-tax", "Gewerbesteuer", "2025-Q2"); }, ""},
      {"trade tax monthly", [](Receipt& r) { tax_payment(r, "trade-tax", "Gewerbesteuer", "2025-05"); },
       "core-receipts.tradeTaxQuarterly"},
      {"short year", [](Receipt& r) { tax_payment(r, "vat", "Umsatzsteuer", "2025-R"); },
       "core-receipts.taxPaymentPeriodInvalid"},
      {"direct debit yearly",
       [](Receipt& r) {
         tax_payment(r, "vat", "Umsatzsteuer", "2025");
         // A yearly VAT payment is accepted by itself; the direct debit is what needs a month or
         // quarter.
         r.taxPayment->directDebit = true;
       },
       "core-receipts.taxPaymentVatReturnOnly"},
      {"tax in usd",
       [](Receipt& r) {
         tax_payment(r, "vat", "Umsatzsteuer", "2025");
         // Changed after the helper has run, so the currency is the only thing wrong.
         r.currency = "USD";
       },
       "core-receipts.taxPaymentPositiveEur"},
      {"asset life",
       [](Receipt& r) {
         // An asset category is needed here, as the category is checked before the useful life.
         r.category = "Anlage: Software";
         // One year above the upper limit of 50.
         r.asset = records::Asset{51, {}, {}};
       },
       "core-receipts.assetUsefulLife"},
      {"asset electric",
       [](Receipt& r) {
         r.category = "Anlage: Software";
         // The flag is false on purpose: on software its presence alone is refused.
         r.asset = records::Asset{3, {}, false};
       },
       "core-receipts.assetElectric"},
      {"asset sold to itself",
       [](Receipt& r) {
         r.category = "Anlage: Software";
         // The receipt names itself as its own sale. The date has to be acceptable, because it is
         // checked before the sale id.
         r.asset = records::Asset{3, records::AssetDisposal{"2027-01-01", r.id}, {}};
       },
       "core-receipts.assetSaleInvalid"},
      {"private 100", [](Receipt& r) { r.privatePercent = 100; }, "core-receipts.privateShareRange"},
      {"private on meal",
       [](Receipt& r) {
         r.category = "Bewirtung";
         // Even a share of 0 percent is refused on a business meal, as the check asks whether the
         // field is set.
         r.privatePercent = 0;
       },
       "core-receipts.privateShareOnlySupplierExpenses"},
      {"private 30 ok",
       [](Receipt& r) {
         r.privatePercent = 30;
         // Exactly at the limit: 70 percent of 19.00 VAT. The next case goes one cent above it.
         r.deductibleVatAmount = 13.30;
       },
       ""},
      {"private 30 too much",
       [](Receipt& r) {
         r.privatePercent = 30;
         r.deductibleVatAmount = 13.31;
       },
       "core-receipts.privateShareInputVat"},
      {"gift name with space",
       [](Receipt& r) {
         r.category = "Geschenke";
         // The leading space is the only flaw; the name is otherwise within its limits.
         r.giftRecipients = std::vector<std::string>{" A"};
       },
       "core-receipts.giftRecipientsRange"},
      {"meal without guests",
       [](Receipt& r) {
         r.category = "Bewirtung";
         // The occasion is fine, but the list of participants is empty.
         r.entertainment = records::Entertainment{"Projekt", {}};
       },
       "core-receipts.entertainmentDetails"},
      {"travel on meal",
       [](Receipt& r) {
         r.category = "Bewirtung";
         // Both texts are valid, so the category alone causes the refusal.
         r.travel = records::Travel{"a", "b"};
       },
       "core-receipts.travelOnlyTravel"},
      {"breakfast vat",
       [](Receipt& r) {
         r.category = "Reisen";
         r.vatRate = 7;
         r.netAmount = 142.86;
         r.vatAmount = 10;
         // All of the VAT is deducted, leaving nothing out for the breakfast. The breakfast itself
         // fits: its rate is that of the receipt, and 15 is below the gross 152.86.
         r.deductibleVatAmount = 10;
         r.grossAmount = 152.86;
         r.breakfast = records::Breakfast{15, 7};
       },
       "core-receipts.breakfastInputVat"},
      {"breakfast zero",
       [](Receipt& r) {
         r.category = "Reisen";
         // An amount of zero ends the check before the rate and the deductible VAT are compared.
         r.breakfast = records::Breakfast{0, 19};
       },
       ""},
      {"recurring false", [](Receipt& r) { r.recurring = false; }, "core-receipts.recurringInvalid"},
      {"purpose 100", [](Receipt& r) { r.purpose = std::string(100, 'p'); }, ""},
      {"purpose 101", [](Receipt& r) { r.purpose = std::string(101, 'p'); }, "core-receipts.purposeInvalid"},
      {"purpose two lines", [](Receipt& r) { r.purpose = "a\nb"; }, "core-receipts.purposeInvalid"},
      {"purpose empty", [](Receipt& r) { r.purpose = ""; }, "core-receipts.purposeInvalid"},
  };
  testing_support::expect_rule_cases(cases, [](const Receipt& r) { return validate_receipt(r); });
}

TEST(DetailRules, a_tax_payment_names_the_category_it_belongs_to) {
  Receipt r = sample_expense();
  // VAT is paired with the trade tax category, and the message must name the category that VAT
  // requires, not the one given.
  tax_payment(r, "vat", "Gewerbesteuer", "2025-Q1");
  // The expected label is translated in the same way as in the check, so the test holds in any
  // interface language.
  EXPECT_EQ(validate_receipt(r).error(),
            i18n::translate(
                "core-receipts.taxPaymentCategory",
                {{"category", i18n::translate_stored_label(i18n::interface_language(), "Umsatzsteuer")}}));
}

}  // namespace
}  // namespace moraven::receipts
