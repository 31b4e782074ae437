/*
 * Decides whether a receipt may be written, and answers with the message of the first rule it
 * breaks. validate_receipt goes from identity and links through amounts, tax case and currency to
 * the detail rules, the document type and the file type. Later rules build on earlier ones:
 * amounts are known to be finite before they are compared, and the kind is known before the tax
 * rules use it. The split check is a function of its own that counts in whole cents, while the
 * receipt totals are compared as doubles within a small tolerance.
 */
#include "receipts/validation.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "database/sqlite.hpp"
#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/details.hpp"
#include "records/money.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {

using master_data::trim_text;

namespace {

// Slightly more than one cent, so a difference of exactly one cent passes despite binary rounding:
// 119.01 against 119.00 is accepted, 119.02 is not.
constexpr double kTolerance = 0.011;

// For messages without placeholders; those that carry values call fail and translate directly.
std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

// +1 or -1 by the sign bit.
int signum(double value) { return std::signbit(value) ? -1 : 1; }

// Zero goes with either sign. A gross of 0 counts as positive, so beside it a net of 5 passes and
// a net of -5 does not.
bool same_sign_or_zero(double value, double gross) { return value == 0 || signum(value) == signum(gross); }

// The pointer leads into the receipt's own invoiceData, so it must not outlive the receipt or a
// change to that data.
const records::Value* invoice_member(const Receipt& receipt, std::string_view key) {
  if (!receipt.invoiceData || !receipt.invoiceData->is_object()) return nullptr;
  return receipt.invoiceData->find(key);
}

// A member of another type reads as missing, so callers cannot tell a number under the key from no
// key at all.
std::optional<std::string_view> invoice_text(const Receipt& receipt, std::string_view key) {
  const records::Value* v = invoice_member(receipt, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->as_string());
}

// In cents, which makes 100,000,000,000 euros; the limit itself is still accepted, with either
// sign.
constexpr std::int64_t kLargestEurVatCents = 10'000'000'000'000;

}  // namespace

bool is_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Ensures that the conversions below see digits only and cannot throw; the length check above
  // keeps the indexes in range.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(std::string(text.substr(0, 4)));
  const unsigned month = static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))));
  const unsigned day = static_cast<unsigned>(std::stoi(std::string(text.substr(8, 2))));
  // ok() knows the length of each month and leap years: 2024-02-29 passes, 2025-02-29 does not.
  return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{month},
                                     std::chrono::day{day}}
      .ok();
}

std::string reference_invoice_number(const Receipt& receipt) {
  auto text = invoice_text(receipt, "referenceInvoiceNumber");
  return text ? trim_text(*text) : std::string();
}

std::string describe_receipt_error(i18n::Language language, std::string_view vendor, std::string_view date,
                                   std::string_view number) {
  const std::string v = trim_text(vendor);
  const std::string n = trim_text(number);
  const std::string d = i18n::format_date(language, date);
  // A number made up of blanks is empty after trimming and gives the message without a number.
  if (!n.empty())
    return i18n::translate(language, "core-receipts.describeWithNumber",
                           {{"vendor", v}, {"date", d}, {"number", n}});
  return i18n::translate(language, "core-receipts.describe", {{"vendor", v}, {"date", d}});
}

// Checks the count, then each split by itself, then the sums. Amounts are turned into whole cents
// first, so the sums are exact and need no tolerance.
Status validate_vat_splits(const std::vector<records::VatSplit>& splits, double net, double vat,
                           double gross) {
  if (splits.size() < 2) return refuse("core-receipts.vatSplitsTooFew");
  if (splits.size() > 8) return fail(i18n::translate("core-receipts.vatSplitsTooMany", {{"max", 8}}));
  std::int64_t net_sum = 0;
  std::int64_t vat_sum = 0;
  for (std::size_t i = 0; i < splits.size(); ++i) {
    const auto& split = splits[i];
    // A split with margin set is refused under the same message as a rate outside 0 to 100.
    bool rate_ok = std::isfinite(split.rate) && split.rate >= 0 && split.rate <= 100 && !split.margin;
    // Compares with the earlier splits only, which is enough to find any pair: of two splits at 7,
    // the second is refused.
    for (std::size_t j = 0; j < i && rate_ok; ++j)
      if (splits[j].rate == split.rate) rate_ok = false;
    if (!rate_ok) return refuse("core-receipts.vatSplitRatesInvalid");
    if (!std::isfinite(split.netAmount) || !std::isfinite(split.vatAmount) ||
        !same_sign_or_zero(split.netAmount, gross) || !same_sign_or_zero(split.vatAmount, gross))
      return refuse("core-receipts.vatSplitRatesInvalid");
    const std::int64_t net_cents = records::round_to_cents(split.netAmount * 100);
    const std::int64_t vat_cents = records::round_to_cents(split.vatAmount * 100);
    const std::int64_t expected = records::round_to_cents(static_cast<double>(net_cents) * split.rate / 100);
    // The VAT may be up to 99 cents away from net times rate. For 100.00 at 19 percent 1900 cents
    // are expected: 19.99 is 99 off and passes, 20.00 is 100 off and is refused.
    if (std::llabs(vat_cents - expected) > 99)
      return fail(i18n::translate("core-receipts.vatSplitRateMismatch",
                                  {{"rate", i18n::format_percent(i18n::interface_language(), split.rate)}}));
    net_sum += net_cents;
    vat_sum += vat_cents;
  }
  // The gross is compared before net and VAT, so a set of splits that misses both gets the gross
  // message.
  if (net_sum + vat_sum != records::round_to_cents(gross * 100))
    return refuse("core-receipts.vatSplitsGrossMismatch");
  if (net_sum != records::round_to_cents(net * 100) || vat_sum != records::round_to_cents(vat * 100))
    return refuse("core-receipts.vatSplitsSumMismatch");
  return {};
}

Status validate_receipt(const Receipt& r) {
  const bool own_document = r.invoiceData.has_value();
  const bool income = r.kind == "income";
  const std::string_view document_type = tax::document_type_of(r);

  // The receipt's own id must be in canonical form, while links to partners and documents may use
  // any spelling that parses as a UUID.
  if (!vault::is_canonical_uuid(r.id)) return refuse("core-receipts.receiptIdInvalid");
  if (r.partnerId && !master_data::parses_as_uuid(*r.partnerId))
    return refuse("core-receipts.partnerLinkInvalid");
  if (r.cancelsReceiptId) {
    // The id must be the one derived from the cancelled invoice, so two cancellations of the same
    // invoice text would share one id. The gross may be zero or negative.
    if (!income || !master_data::parses_as_uuid(*r.cancelsReceiptId) ||
        cancellation_receipt_id(*r.cancelsReceiptId) != r.id || document_type != "cancellation" ||
        r.grossAmount > 0)
      return refuse("core-receipts.cancellationLinkInvalid");
  }
  // Only a receipt without invoiceData needs a vendor here.
  if (trim_text(r.vendor).empty() && !own_document) return refuse("core-receipts.partnerMissing");
  if (r.kind != "income" && r.kind != "expense") return refuse("core-receipts.kindInvalid");
  if (!is_iso_date(r.invoiceDate)) return refuse("core-receipts.invoiceDateInvalid");

  if (!std::isfinite(r.grossAmount)) return refuse("core-receipts.amountInvalid");
  // Among own documents only credit notes and cancellations on the income side may be negative. A
  // receipt without invoiceData may be negative whatever its kind.
  if (own_document && r.grossAmount < 0 &&
      !(income && (document_type == "credit-note" || document_type == "cancellation")))
    return refuse("core-receipts.amountInvalid");

  static constexpr std::array<std::string_view, 6> kTaxCases = {
      "standard", "small-business", "tax-exempt", "reverse-charge", "intra-eu-supply", "unassigned"};
  if (std::find(kTaxCases.begin(), kTaxCases.end(), std::string_view(r.taxCase)) == kTaxCases.end())
    return refuse("core-receipts.taxCaseInvalid");
  if (r.taxCase == "intra-eu-supply" && !income) return refuse("core-receipts.intraEuSupplyOnlyIncome");

  if (!std::isfinite(r.netAmount) || !std::isfinite(r.vatAmount) || !std::isfinite(r.deductibleVatAmount))
    return refuse("core-receipts.vatAmountsInvalid");
  // Compared by size, so the rule holds for negative receipts too: with 19.00 VAT, 19.01
  // deductible passes and 19.02 does not.
  if (std::fabs(r.deductibleVatAmount) > std::fabs(r.vatAmount) + kTolerance)
    return refuse("core-receipts.vatAmountsInvalid");
  if (r.vatRate && (!std::isfinite(*r.vatRate) || *r.vatRate < 0 || *r.vatRate > 100))
    return refuse("core-receipts.vatAmountsInvalid");
  if (income && std::fabs(r.deductibleVatAmount) > kTolerance)
    return refuse("core-receipts.vatAmountsInvalid");
  // Runs before the sum check, so net -100, VAT 19 and gross -119 is refused for its signs, not
  // for its total.
  if (!same_sign_or_zero(r.netAmount, r.grossAmount) || !same_sign_or_zero(r.vatAmount, r.grossAmount) ||
      !same_sign_or_zero(r.deductibleVatAmount, r.grossAmount))
    return refuse("core-receipts.vatAmountsInvalid");

  if (r.vatSplits) {
    // Splits and a single rate exclude each other, so vatRate must be unset when splits are given.
    if (r.taxCase != "standard" || r.vatRate || own_document)
      return refuse("core-receipts.vatSplitsOnlyStandard");
    TRY(validate_vat_splits(*r.vatSplits, r.netAmount, r.vatAmount, r.grossAmount));
  }

  const bool standard = r.taxCase == "standard";
  // Outside the standard case VAT is no part of the gross: a reverse-charge expense may hold net
  // 100, VAT 19 and gross 100.
  const double expected_gross = standard ? r.netAmount + r.vatAmount : r.netAmount;
  if (std::fabs(r.grossAmount - expected_gross) > kTolerance)
    return refuse("core-receipts.amountsInconsistent");
  const bool vat_free = r.taxCase == "small-business" || r.taxCase == "tax-exempt" ||
                        r.taxCase == "intra-eu-supply" || r.taxCase == "unassigned";
  if (vat_free && (std::fabs(r.vatAmount) > kTolerance || std::fabs(r.deductibleVatAmount) > kTolerance))
    return refuse("core-receipts.amountsInconsistent");
  // Only income is held to zero VAT under reverse charge; an expense may carry the amount beside
  // its gross.
  if (r.taxCase == "reverse-charge" && income && std::fabs(r.vatAmount) > kTolerance)
    return refuse("core-receipts.amountsInconsistent");

  // Checks the form only, three letters from A to Z, not whether such a currency exists.
  const bool currency_ok = r.currency.size() == 3 && std::all_of(r.currency.begin(), r.currency.end(),
                                                                 [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!currency_ok) return refuse("core-receipts.currencyInvalid");

  if (r.vatAmountEur) {
    const double eur = *r.vatAmountEur;
    // A value that is not finite is never rounded; it becomes 0 here and is refused by the finite
    // check below.
    const std::int64_t cents = std::isfinite(eur) ? records::round_to_cents(eur * 100) : 0;
    if (!tax::needs_eur_vat_amount(r) || eur == 0 || !std::isfinite(eur) ||
        signum(eur) != signum(r.vatAmount) || cents < -kLargestEurVatCents || cents > kLargestEurVatCents)
      return refuse("core-receipts.eurVatInvalid");
  }

  if (own_document) {
    const records::Value* invoice_eur = invoice_member(r, "vatAmountEur");
    if (invoice_eur != nullptr && !invoice_eur->is_number())
      return refuse("core-receipts.invoiceEurVatInvalid");
    const bool both_absent = invoice_eur == nullptr && !r.vatAmountEur;
    // The amount is kept in the receipt and in invoiceData, and the two must be the same double,
    // without tolerance. One present without the other is refused as well.
    const bool both_equal =
        invoice_eur != nullptr && r.vatAmountEur && invoice_eur->as_double() == *r.vatAmountEur;
    if (!both_absent && !both_equal) return refuse("core-receipts.eurVatDiffersFromInvoice");
    if (tax::has_stored_document(r)) {
      for (std::string_view key : {"dueDate", "serviceDate"}) {
        auto date = invoice_text(r, key);
        // An empty or missing date is accepted, and so is a value that is no text, because
        // invoice_text reports it as missing.
        if (date && !date->empty() && !is_iso_date(*date)) return refuse("core-receipts.invoiceDatesInvalid");
      }
    }
  }

  if (r.dueDate && !is_iso_date(*r.dueDate)) return refuse("core-receipts.dueDateInvalid");

  // Each TRY returns at the first failure, so the order of these calls decides which message a
  // receipt with several faults gets.
  TRY(validate_service_dates(r));
  TRY(validate_tax_payment(r));
  TRY(validate_asset(r));
  TRY(validate_private_share(r));
  TRY(validate_gift_recipients(r));
  TRY(validate_entertainment(r));
  TRY(validate_travel(r));
  TRY(validate_breakfast(r));
  TRY(validate_recurring(r));
  TRY(validate_purpose(r));

  // These four types need nothing further; the empty branch keeps them from reaching the
  // unknown-type answer at the end.
  if (document_type == "quote" || document_type == "invoice" || document_type == "credit-note" ||
      document_type == "cancellation") {
  } else if (document_type == "delivery-note") {
    auto reference = invoice_text(r, "referenceDocumentId");
    // A delivery note carries no amount, so its gross must be exactly 0, and it must name the
    // document it refers to.
    if (!income || r.grossAmount != 0 || !reference || !master_data::parses_as_uuid(*reference))
      return refuse("core-receipts.deliveryNoteFromQuote");
  } else if (document_type == "order-confirmation") {
    if (!income) return refuse("core-receipts.orderConfirmationIncomeOnly");
    auto reference = invoice_text(r, "referenceDocumentId");
    if (!reference || !master_data::parses_as_uuid(*reference))
      return refuse("core-receipts.orderConfirmationUnlinked");
    // Needed in addition to the link; a number of blanks counts as missing because it is trimmed.
    if (reference_invoice_number(r).empty())
      return refuse("core-receipts.orderConfirmationWithoutQuoteNumber");
  } else {
    return fail(i18n::translate("core-receipts.documentTypeUnknown", {{"kind", document_type}}));
  }

  if (r.originalFileName || r.mimeType) {
    // File name and MIME type come together or not at all; one without the other is refused like a
    // pair that does not match.
    if (!r.originalFileName || !r.mimeType || !mime_matches_extension(*r.originalFileName, *r.mimeType))
      return refuse("core-receipts.fileTypeInvalid");
  }
  return {};
}

}  // namespace moraven::receipts
