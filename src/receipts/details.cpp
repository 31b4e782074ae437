/*
 * Decides whether the optional details of a receipt fit its kind, category and amounts. Each
 * validator passes at once when its detail is absent; otherwise it runs its tests in order and
 * returns the first refusal, so the order decides which message the user sees. Nothing is
 * corrected or stored. Categories are compared with the stored German labels, and amounts that are
 * weighed against each other are first turned into whole cents.
 */
#include "receipts/details.hpp"

#include <cstdlib>

#include "i18n/labels.hpp"
#include "i18n/language.hpp"
#include "i18n/translate.hpp"
#include "master_data/keys.hpp"
#include "receipts/validation.hpp"
#include "records/money.hpp"
#include "tax/period.hpp"
#include "tax/receipt_class.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"
#include "vault/events.hpp"

namespace moraven::receipts {

namespace {

std::unexpected<std::string> refuse(std::string_view key) { return fail(i18n::translate(key)); }

bool expense(const Receipt& r) { return r.kind == "expense"; }
// The mere presence of invoice data marks an own document; its content is not looked at.
bool own_document(const Receipt& r) { return r.invoiceData.has_value(); }
// Rounding comes after scaling because a product such as 1.15 * 100 falls just short of 115 in
// binary, and cutting it off would lose a cent.
std::int64_t cents(double amount) { return records::round_to_cents(amount * 100); }

// Until the accounting core names the asset groups: the asset categories are
// the "Anlage: " labels, and "Anlage: Pkw" is the car group.
bool is_asset_category(std::string_view category) { return category.starts_with("Anlage: "); }
bool is_car_asset_category(std::string_view category) { return category == "Anlage: Pkw"; }

bool is_car_cost(std::string_view category) {
  return category == "Kfz-Leasing" || category == "Kfz-Steuer & Versicherung" ||
         category == "Kfz-Betriebskosten";
}

// An empty list fails, so a list that is present must hold at least one name. One bad name fails
// the whole list.
bool names_within(const std::vector<std::string>& names, std::size_t max_entries,
                  std::size_t max_characters) {
  if (names.empty() || names.size() > max_entries) return false;
  for (const auto& name : names)
    if (!is_trimmed_text_within(name, max_characters)) return false;
  return true;
}

}  // namespace

// Text that trimming would change is refused, not trimmed, so callers can keep the stored value as
// it is.
bool is_trimmed_text_within(std::string_view text, std::size_t max) {
  return !text.empty() && master_data::trim_text(text) == text && master_data::character_count(text) <= max;
}

// A start without an end is allowed, an end without a start is not.
Status validate_service_dates(const Receipt& r) {
  if (!r.serviceDate && !r.serviceEndDate) return {};
  if (own_document(r)) return refuse("core-receipts.ownDocumentServiceDate");
  if (!r.serviceDate) return refuse("core-receipts.serviceStartMissing");
  if (!is_iso_date(*r.serviceDate) || (r.serviceEndDate && !is_iso_date(*r.serviceEndDate)))
    return refuse("core-receipts.serviceDateInvalid");
  // ISO dates sort as text in calendar order, which is why both must pass the format check first.
  // Equal dates pass as a single day.
  if (r.serviceEndDate && *r.serviceEndDate < *r.serviceDate)
    return refuse("core-receipts.serviceEndBeforeStart");
  return {};
}

// The tax fixes the category the receipt must have, and the period then limits which options are
// allowed.
Status validate_tax_payment(const Receipt& r) {
  if (!r.taxPayment) return {};
  const auto& payment = *r.taxPayment;
  std::string_view category;
  if (payment.tax == "vat") {
    category = "Umsatzsteuer";
  } else if (payment.tax == "income-tax") {
    category = "Privatsteuern";
  } else if (payment.tax == "trade-tax") {
    category = "Gewerbesteuer";
  } else {
    return refuse("core-receipts.taxPaymentTaxInvalid");
  }
  // The comparison uses the stored label, while the message shows it in the interface language.
  if (r.category != category)
    return fail(
        i18n::translate("core-receipts.taxPaymentCategory",
                        {{"category", i18n::translate_stored_label(i18n::interface_language(), category)}}));
  // Written as a negation so that a NaN amount is refused as well.
  if (r.currency != "EUR" || !(r.grossAmount > 0)) return refuse("core-receipts.taxPaymentPositiveEur");
  // A VAT rate or VAT splits are refused by being present, even when they come to zero.
  if (r.taxCase != "tax-exempt" || r.vatAmount != 0 || r.deductibleVatAmount != 0 || r.vatRate || r.vatSplits)
    return refuse("core-receipts.taxPaymentWithoutVat");
  if (own_document(r)) return refuse("core-receipts.taxPaymentNotOwnDocument");
  auto period = tax::parse_period_key(payment.period);
  if (!period || period->kind == tax::PeriodKind::short_fiscal_year)
    return refuse("core-receipts.taxPaymentPeriodInvalid");
  const bool advance_return =
      period->kind == tax::PeriodKind::quarter || period->kind == tax::PeriodKind::month;
  // Both options need a VAT payment for a month or quarter: a direct debit for the year "2025" is
  // refused.
  if (payment.extendedDeadline || payment.directDebit) {
    if (payment.tax != "vat" || !advance_return) return refuse("core-receipts.taxPaymentVatReturnOnly");
  } else if (payment.tax == "trade-tax" && period->kind == tax::PeriodKind::month) {
    return refuse("core-receipts.tradeTaxQuarterly");
  }
  return {};
}

Status validate_asset(const Receipt& r) {
  if (!r.asset) return {};
  if (!expense(r) || own_document(r) || r.taxPayment || !(r.grossAmount > 0))
    return refuse("core-receipts.assetExpenseOnly");
  if (!is_asset_category(r.category)) return refuse("core-receipts.assetCategory");
  // Tests whether the electric flag is present, not its value: even false is refused on an asset
  // that is not a car.
  if (r.asset->electric && !is_car_asset_category(r.category)) return refuse("core-receipts.assetElectric");
  if (r.asset->usefulLifeYears < 1 || r.asset->usefulLifeYears > 50)
    return refuse("core-receipts.assetUsefulLife");
  if (!r.asset->disposal) return {};
  const auto& disposal = *r.asset->disposal;
  // Disposal on the first day of the service period is still allowed. The format check comes first
  // because the dates are compared as text.
  if (!is_iso_date(disposal.date) || disposal.date < tax::service_period_of(r).first)
    return refuse("core-receipts.assetDisposalBeforeAcquisition");
  // The sale must be another receipt with a well-formed id; whether that receipt exists is not
  // checked here.
  if (disposal.saleReceiptId &&
      (!vault::is_canonical_uuid(*disposal.saleReceiptId) || *disposal.saleReceiptId == r.id))
    return refuse("core-receipts.assetSaleInvalid");
  return {};
}

Status validate_private_share(const Receipt& r) {
  if (!r.privatePercent) return {};
  const int percent = *r.privatePercent;
  if (percent >= 100) return refuse("core-receipts.privateShareRange");
  // A share of 0 percent may stand beside a breakfast amount; any other share may not.
  if (percent != 0 && r.breakfast && r.breakfast->amount != 0)
    return refuse("core-receipts.breakfastWithPrivateShare");
  if (!expense(r) || own_document(r) || r.taxPayment || r.asset || r.category == "Bewirtung" ||
      r.category == "Geschenke" || is_car_cost(r.category))
    return refuse("core-receipts.privateShareOnlySupplierExpenses");
  const std::int64_t vat = cents(r.vatAmount);
  const std::int64_t private_vat =
      records::round_to_cents(static_cast<double>(percent) * static_cast<double>(vat) / 100);
  // The deductible VAT may not exceed what the private share leaves. With 19.00 VAT and 30
  // percent, 570 of 1900 cents are private, so 13.30 passes and 13.31 is refused. Absolute values
  // apply the same limit to negative amounts.
  if (std::llabs(cents(r.deductibleVatAmount)) > std::llabs(vat - private_vat))
    return refuse("core-receipts.privateShareInputVat");
  return {};
}

Status validate_gift_recipients(const Receipt& r) {
  if (!r.giftRecipients) return {};
  if (!expense(r) || r.category != "Geschenke") return refuse("core-receipts.giftRecipientsOnlyGifts");
  if (!names_within(*r.giftRecipients, 50, 100)) return refuse("core-receipts.giftRecipientsRange");
  return {};
}

Status validate_entertainment(const Receipt& r) {
  if (!r.entertainment) return {};
  if (!expense(r) || r.category != "Bewirtung") return refuse("core-receipts.entertainmentOnlyEntertainment");
  if (!is_trimmed_text_within(r.entertainment->occasion, 300) ||
      !names_within(r.entertainment->participants, 50, 100))
    return refuse("core-receipts.entertainmentDetails");
  return {};
}

Status validate_travel(const Receipt& r) {
  if (!r.travel) return {};
  if (!expense(r) || (r.category != "Fahrtkosten" && r.category != "Reisen"))
    return refuse("core-receipts.travelOnlyTravel");
  if (!is_trimmed_text_within(r.travel->occasion, 300) || !is_trimmed_text_within(r.travel->destination, 300))
    return refuse("core-receipts.travelDetails");
  return {};
}

Status validate_breakfast(const Receipt& r) {
  if (!r.breakfast) return {};
  if (!expense(r) || r.category != "Reisen" || r.currency != "EUR" || own_document(r) || r.asset)
    return refuse("core-receipts.breakfastOnlyHotels");
  const double rate = r.breakfast->vatRate;
  // The gross amount the breakfast can be part of; it stays empty when no part of the receipt has
  // the breakfast's rate.
  std::optional<std::int64_t> gross_of_rate;
  if (!r.vatSplits) {
    // Without splits the whole gross amount is the limit, with a missing receipt rate read as 0. A
    // breakfast at rate 0 fits any receipt rate.
    if (rate == r.vatRate.value_or(0) || rate == 0) gross_of_rate = cents(r.grossAmount);
  } else {
    for (const auto& split : *r.vatSplits) {
      if (split.rate == rate) {
        // The first split with the same rate sets the limit; later ones are not added.
        gross_of_rate = cents(split.netAmount) + cents(split.vatAmount);
        break;
      }
    }
  }
  const std::int64_t breakfast = cents(r.breakfast->amount);
  if (breakfast < 0) return refuse("core-receipts.breakfastInvalid");
  // Zero passes before the rate is looked at, so its rate need not occur on the receipt.
  if (breakfast == 0) return {};
  if (!gross_of_rate || breakfast > *gross_of_rate) return refuse("core-receipts.breakfastInvalid");
  // The VAT contained in the breakfast must be left out of the deductible VAT.
  if (cents(r.deductibleVatAmount) > cents(r.vatAmount) - tax::breakfast_vat_cents(r))
    return refuse("core-receipts.breakfastInputVat");
  return {};
}

Status validate_recurring(const Receipt& r) {
  if (!r.recurring) return {};
  // The flag is either absent or true; a stored false is refused.
  if (!*r.recurring) return refuse("core-receipts.recurringInvalid");
  if (!expense(r) || r.taxPayment || r.asset || r.category == "Geschenke")
    return refuse("core-receipts.recurringOnlyExpenses");
  return {};
}

Status validate_purpose(const Receipt& r) {
  if (!r.purpose) return {};
  const std::string& p = *r.purpose;
  // The trim test sees only the ends, so line breaks inside the text need their own search.
  if (!is_trimmed_text_within(p, 100) || p.find('\n') != std::string::npos ||
      p.find('\r') != std::string::npos)
    return refuse("core-receipts.purposeInvalid");
  return {};
}

}  // namespace moraven::receipts
