/*
 * Takes the receipts of a period one at a time and appends what is wrong with each to the caller's
 * blockers and warnings. For each receipt the small-business check comes first, because it returns
 * the tax model that the later checks depend on; receipt and model then travel together as a
 * ReceiptUnderReview. The checks are independent of one another, so one receipt can collect
 * several findings, and those of one receipt stay together in each list. Amounts are compared in
 * whole cents where a difference of a cent would decide.
 */
#include "accounting/readiness_issues.hpp"

// The findings about each receipt of the period: whether it is confirmed,
// complete and consistent in its VAT, and what an expense still needs for
// its category.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/datev_checks.hpp"
#include "accounting/depreciation_assets.hpp"
#include "accounting/readiness_issues_text.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "tax/cents.hpp"
#include "tax/small_business.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

using records::Receipt;

// A receipt and the tax model that applies to it.
struct ReceiptUnderReview {
  // Held by reference, so the receipt must outlive this object; check_period_receipts builds one
  // for the length of a single call.
  const Receipt& receipt;
  std::string model;

  bool expense() const { return receipt.kind == "expense"; }
  bool income() const { return receipt.kind == "income"; }
  bool category_is(std::string_view category) const { return receipt.category == category; }
  // Income, or an expense of a regularly taxed business with input VAT.
  bool in_scope() const {
    // The amount is in euros, so the limit is half a cent and keeps floating-point remainders from
    // counting as input VAT. The absolute value lets credit notes through: -19.00 is in scope,
    // 0.004 is not.
    return income() || (model == "standard" && std::abs(receipt.deductibleVatAmount) > 0.005);
  }
  // A receipt whose VAT follows from its rate.
  bool rate_checked() const {
    return in_scope() &&
           (receipt.taxCase == "standard" || (receipt.taxCase == "reverse-charge" && expense()));
  }
};

// The tests do not exclude each other: an unconfirmed receipt without a vendor gets two blockers.
// A missing vendor and a missing invoice number share a single one.
void check_basics(const ReceiptUnderReview& item, std::vector<ReadinessIssue>& blockers) {
  const Receipt& receipt = item.receipt;
  if (receipt.status != "Abgelegt")
    push_issue(blockers, "unconfirmed", issue_texts("core-accounting.unconfirmed"), receipt.id);
  if (receipt.taxCase == "unassigned")
    push_issue(blockers, "tax-unassigned", issue_texts("core-accounting.taxUnassigned"), receipt.id);
  if (is_blank(receipt.vendor) || is_blank(receipt.invoiceNumber))
    push_issue(blockers, "document-fields", issue_texts("core-accounting.documentFields"), receipt.id);
  if (item.model == "tax-exempt" && item.income() && receipt.taxCase != "tax-exempt")
    push_issue(blockers, "tax-exempt-income", issue_texts("core-accounting.taxExemptIncome"), receipt.id);
}

void check_vat_rate(const ReceiptUnderReview& item, std::vector<ReadinessIssue>& blockers,
                    std::vector<ReadinessIssue>& warnings) {
  const Receipt& receipt = item.receipt;
  if (!item.rate_checked()) return;
  if (tax::vat_splits_deviate(receipt)) {
    push_issue(blockers, "vat-rate", issue_texts_by([&](i18n::Language language) {
                 return i18n::translate(
                     language, "core-accounting.vatRate",
                     {{"rate", i18n::format_percent(language, receipt.vatRate.value_or(0))}});
               }),
               receipt.id);
    // With a rate that does not fit the amounts, a remark about rounding would be beside the
    // point, so a receipt gets either the blocker or the warning.
    return;
  }
  std::vector<tax::VatSplitRow> rows = tax::vat_split_rows(receipt);
  if (rows.empty()) return;
  bool structured = vat_already_split(receipt);
  // The message is built anew for each language from the same rows, as its content is formatted
  // per language.
  push_issue(warnings, "datev-rounded-vat", issue_texts_by([&](i18n::Language language) {
               return datev_rounded_vat_message(language, rows, structured);
             }),
             receipt.id);
}

// The input VAT of a receipt split over several rates must be what it
// deducts, its private share aside.
void check_tax_split(const ReceiptUnderReview& item, std::vector<ReadinessIssue>& blockers) {
  const Receipt& receipt = item.receipt;
  if (!item.in_scope() || !receipt.vatSplits || !item.expense()) return;
  // Everything is converted to cents first, so that the comparison at the end can be exact.
  tax::EurAmounts own{tax::euro_cents(receipt.netAmount), tax::euro_cents(receipt.vatAmount),
                      tax::euro_cents(receipt.deductibleVatAmount)};
  std::optional<tax::PrivateShare> share =
      tax::private_share_of_payment(receipt, tax::euro_cents(receipt.grossAmount), own, false, 0);
  // Without a private share the whole VAT counts as business VAT. With VAT of 26.00 and a private
  // part of 5.20, 2600 - 520 leaves 2080 cents: a deduction of 20.80 passes, one of 26.00 is a
  // blocker.
  std::int64_t business_vat = tax::sub_saturating(own.vatCents, share ? share->vatCents : 0);
  if (business_vat != own.deductibleVatCents)
    push_issue(blockers, "tax-split", issue_texts("core-accounting.taxSplitRates"), receipt.id);
}

void check_partial_input_vat(const ReceiptUnderReview& item, std::vector<ReadinessIssue>& warnings) {
  const Receipt& receipt = item.receipt;
  // A private share, an asset, entertainment and gifts are left out here, so a lower deduction on
  // such receipts does not raise this warning.
  bool applies = item.model == "standard" &&
                 (receipt.taxCase == "reverse-charge" || receipt.taxCase == "standard") &&
                 receipt.privatePercent.value_or(0) == 0 && !receipt.asset &&
                 !item.category_is("Bewirtung") && !item.category_is("Geschenke");
  if (!applies) return;
  std::int64_t deductible = tax::euro_cents(receipt.deductibleVatAmount);
  std::int64_t vat =
      tax::sub_saturating(tax::euro_cents(receipt.vatAmount), tax::breakfast_vat_cents(receipt));
  // Nothing deducted at all is not a partial deduction. Magnitudes make credit notes behave like
  // invoices: 9.50 of 19.00 warns, and so does -9.50 of -19.00. Breakfast VAT is taken off first,
  // so with 8.40 of VAT, 1.40 of it for breakfast, a deduction of 7.00 counts as full.
  if (deductible == 0 || !(tax::magnitude(deductible) < tax::magnitude(vat))) return;
  std::string_view key = is_car_cost_category(receipt.category) ? "core-accounting.partialInputVatCar"
                                                                : "core-accounting.partialInputVat";
  push_issue(warnings, "partial-input-vat", issue_texts(key), receipt.id);
}

// A hotel bill at the reduced rate may include a breakfast.
bool has_reduced_rate(const Receipt& receipt) {
  // A receipt without a rate compares unequal to 7 and so has no reduced rate.
  if (!receipt.vatSplits) return receipt.vatRate == 7;
  return std::ranges::any_of(*receipt.vatSplits, [](const records::VatSplit& split) {
    // A row at 7 percent whose net and VAT amounts both round to zero cents is an empty row and
    // does not count.
    return split.rate == 7 &&
           !(tax::euro_cents(split.netAmount) == 0 && tax::euro_cents(split.vatAmount) == 0);
  });
}

// What an expense of some categories needs recorded for the tax advisor.
void check_expense_details(const ReceiptUnderReview& item, std::vector<ReadinessIssue>& warnings) {
  const Receipt& receipt = item.receipt;
  // Every finding here is a warning on this receipt, so the calls below differ only in code and
  // text key.
  auto warn = [&](std::string_view code, std::string_view key) {
    push_issue(warnings, code, issue_texts(key), receipt.id);
  };
  if (item.category_is("Geschenke") && !receipt.giftRecipients)
    warn("gift-recipients", "core-accounting.giftRecipients");
  if (item.category_is("Bewirtung") && !receipt.entertainment)
    warn("entertainment-details", "core-accounting.entertainmentDetails");
  // Applies only once details are recorded, so it cannot appear together with the warning above.
  // An empty list of participants counts as being alone.
  if (item.category_is("Bewirtung") && receipt.entertainment &&
      receipt.entertainment->participants.size() <= 1)
    warn("entertainment-alone", "core-accounting.entertainmentAlone");
  // A receipt whose recurring mark is absent is treated like one marked false; only an explicit
  // true waives the travel details.
  if ((item.category_is("Fahrtkosten") || item.category_is("Reisen")) && !receipt.travel &&
      receipt.recurring != true && !receipt.asset)
    warn("travel-details", "core-accounting.travelDetails");
  if (item.category_is("Reisen") && receipt.currency == "EUR" && !receipt.breakfast && !receipt.asset &&
      has_reduced_rate(receipt))
    warn("travel-breakfast", "core-accounting.travelBreakfast");
  if (item.category_is("Telefon & Internet") && !receipt.privatePercent && !receipt.asset)
    warn("mixed-use", "core-accounting.mixedUse");
  // Payments of tax skip the rule lookup. A check added below this line would be skipped for them
  // too.
  if (receipt.taxPayment) return;
  if (std::optional<NotDeductibleRule> rule = not_deductible_rule(receipt))
    warn(rule->code, rule->messageKey);
}

// Partial input VAT and category details are asked of expenses only; the other checks see income
// as well and decide for themselves whether they apply.
void check_receipt(const ReadinessReview& review, const ReceiptUnderReview& item,
                   std::vector<ReadinessIssue>& blockers, std::vector<ReadinessIssue>& warnings) {
  const Receipt& receipt = item.receipt;
  check_basics(item, blockers);
  check_vat_rate(item, blockers, warnings);
  check_tax_split(item, blockers);
  if (item.expense()) {
    check_partial_input_vat(item, warnings);
    check_expense_details(item, warnings);
  }
  // The mere presence of a VAT amount in euros raises the warning, whatever its value.
  if (receipt.vatAmountEur)
    push_issue(warnings, "datev-foreign-vat", issue_texts("core-accounting.datevForeignVat"), receipt.id);
  if (receipt.grossAmount == 0)
    push_issue(warnings, "zero-amount", issue_texts("core-accounting.zeroAmount"), receipt.id);
  check_receipt_mapping(receipt, review.profile, tax::is_excluded_from_turnover(receipt, review.assetSales),
                        review.scope.fiscalYearReview, blockers);
  if (std::optional<AssetIssue> advance = asset_advance_issue(receipt, review.state))
    push_issue(blockers, advance->code, advance->message, advance->messageDe, advance->receiptId);
}

}  // namespace

void check_period_receipts(const ReadinessReview& review, std::span<const records::Receipt> period_receipts,
                           const std::unordered_map<std::string, std::string>& earliest_payments,
                           const TaxModelYears& years, std::vector<ReadinessIssue>& blockers,
                           std::vector<ReadinessIssue>& warnings) {
  for (const Receipt& receipt : period_receipts) {
    // Has to run before check_receipt: besides adding its own findings it returns the tax model,
    // and in_scope, check_basics and check_partial_input_vat choose their cases by it.
    std::string model = check_small_business_status(receipt, earliest_payments, years, blockers, warnings);
    check_receipt(review, ReceiptUnderReview{receipt, std::move(model)}, blockers, warnings);
  }
}

}  // namespace moraven::accounting
