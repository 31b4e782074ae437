/*
 * Turns a kind of VAT hint into its code, its severity and its text with the form's Kennzahl
 * numbers filled in. All of this comes from one table indexed by the kind, so the lookups agree as
 * long as the table follows the order of `VatHintKind`. `build_vat_hint` joins these pieces with
 * the receipts concerned, and from then on a hint is recognised by its code. Two further functions
 * judge finished hints and statement lines, and one gives a fixed German note.
 */
#include "tax/vat_hints.hpp"

#include <array>
#include <vector>

#include "i18n/labels.hpp"
#include "i18n/translate.hpp"

namespace moraven::tax {

namespace {

// Fills the placeholder `name` of a text with a number of the VAT form. The value is text because
// one placeholder can stand for a pair, such as "35/36".
struct Kennzahl {
  std::string_view name;
  std::string_view value;
};

// `code` identifies the hint in a finished `VatHint`, `key` finds its text in the translations.
// The names in `placeholders` have to match those used in that text.
struct HintKindRow {
  std::string_view code;
  VatHintSeverity severity;
  std::string_view key;
  std::vector<Kennzahl> placeholders;
};

using enum VatHintSeverity;

// The position of a row is the numeric value of its `VatHintKind`, so a new kind needs its row at
// the same place as in the enum. The compiler rejects surplus rows, but a missing one leaves an
// empty row at the end, and swapped rows give hints the wrong text without any error. The table is
// built once, on first use, and lives until the program ends, so references and views into it stay
// valid.
const std::array<HintKindRow, vat_hint_kind_count>& hint_kinds() {
  static const std::array<HintKindRow, vat_hint_kind_count> rows = {{
      {"payment-conflict", action, "core-accounting.vatHintPaymentConflict", {}},
      {"unconfirmed", action, "core-accounting.vatHintUnconfirmed", {}},
      {"tax-attention", action, "core-accounting.vatHintTaxAttention", {}},
      {"taxable-unpaid",
       check,
       "core-accounting.vatHintTaxableUnpaid",
       {{"standard19", "81"}, {"standard7", "86"}, {"zeroRate", "87"}, {"otherRate", "35/36"}}},
      {"income-unpaid",
       check,
       "core-accounting.vatHintIncomeUnpaid",
       {{"euServiceNotTaxable", "21"},
        {"otherExemptWithDeduction", "43"},
        {"otherNotTaxable", "45"},
        {"exemptWithoutDeduction", "48"},
        {"recipientOwesTax", "60"},
        {"intraEuSupply", "41"}}},
      {"refund-open", check, "core-accounting.vatHintRefundOpen", {}},
      {"taxable-eur-missing",
       action,
       "core-accounting.vatHintTaxableEurMissing",
       {{"standard19", "81"}, {"standard7", "86"}, {"otherRate", "35/36"}}},
      {"income-eur-missing", action, "core-accounting.vatHintIncomeEurMissing", {}},
      {"income-bank-rate", check, "core-accounting.vatHintIncomeBankRate", {}},
      {"input-vat-eur-missing",
       action,
       "core-accounting.vatHintInputVatEurMissing",
       {{"inputVat", "66"},
        {"euServiceReceived", "46/47"},
        {"otherReverseChargeReceived", "84/85"},
        {"reverseChargeInputVat", "67"}}},
      {"unsettled-advance", check, "core-accounting.vatHintUnsettledAdvance", {{"inputVat", "66"}}},
      {"credit-note-written-off", check, "core-accounting.vatHintCreditNoteWrittenOff", {{"inputVat", "66"}}},
      {"own-credit-note-written-off", check, "core-accounting.vatHintOwnCreditNoteWrittenOff", {}},
      {"written-off-rest", check, "core-accounting.vatHintWrittenOffRest", {{"standard19", "81"}}},
      {"credit-note-after-discount",
       check,
       "core-accounting.vatHintCreditNoteAfterDiscount",
       {{"inputVat", "66"}}},
      {"foreign-input-vat",
       check,
       "core-accounting.vatHintForeignInputVat",
       {{"inputVat", "66"},
        {"euServiceReceived", "46/47"},
        {"otherReverseChargeReceived", "84/85"},
        {"reverseChargeInputVat", "67"}}},
      {"vat-rate", action, "core-accounting.vatHintVatRate", {{"standard19", "81"}, {"standard7", "86"}}},
      {"gift-input-vat", check, "core-accounting.vatHintGiftInputVat", {{"inputVat", "66"}}},
      {"small-business-ended",
       check,
       "core-accounting.vatHintSmallBusinessEnded",
       {{"standard19", "81"}, {"standard7", "86"}}},
      {"small-business-paid-after",
       check,
       "core-accounting.vatHintSmallBusinessPaidAfter",
       {{"exemptWithoutDeduction", "48"}}},
      {"small-business-income", action, "core-accounting.smallBusinessIncome", {}},
      {"small-business-tax", action, "core-accounting.smallBusinessTax", {}},
      {"founding-year-limit", info, "core-accounting.vatHintFoundingYearLimit", {{"regularFrom", "70"}}},
      {"margin-scheme", info, "core-accounting.vatHintMarginScheme", {{"standard19", "81"}}},
      {"zero-rate-income", check, "core-accounting.vatHintZeroRateIncome", {{"zeroRate", "87"}}},
      {"untaxed-income", action, "core-accounting.vatHintUntaxedIncome", {{"zeroRate", "87"}}},
      {"tax-exempt-income",
       check,
       "core-accounting.vatHintTaxExemptIncome",
       {{"exemptWithoutDeduction", "48"}, {"intraEuSupply", "41"}, {"otherExemptWithDeduction", "43"}}},
      {"tax-exempt-income-third-country",
       check,
       "core-accounting.vatHintTaxExemptIncomeThirdCountry",
       {{"exemptWithoutDeduction", "48"}, {"otherNotTaxable", "45"}}},
      {"tax-exempt-income-abroad",
       check,
       "core-accounting.vatHintTaxExemptIncomeAbroad",
       {{"otherExemptWithDeduction", "43"}, {"euServiceNotTaxable", "21"}, {"otherNotTaxable", "45"}}},
      {"tax-exempt-intra-eu-supply",
       check,
       "core-accounting.vatHintTaxExemptIntraEuSupply",
       {{"intraEuSupply", "41"}}},
      {"summary-report",
       info,
       "core-accounting.vatHintSummaryReport",
       {{"intraEuSupply", "41"}, {"euServiceNotTaxable", "21"}}},
      {"new-vehicle-report", info, "core-accounting.vatHintNewVehicleReport", {{"newVehicleSupply", "44"}}},
      {"reverse-charge-income-country",
       action,
       "core-accounting.vatHintReverseChargeIncomeCountry",
       {{"euServiceNotTaxable", "21"}, {"recipientOwesTax", "60"}, {"otherNotTaxable", "45"}}},
      {"reverse-charge-expense-country",
       action,
       "core-accounting.vatHintReverseChargeExpenseCountry",
       {{"euServiceReceived", "46/47"},
        {"otherReverseChargeReceived", "84/85"},
        {"balance", "83"},
        {"reverseChargeInputVat", "67"}}},
      {"acquisitions-imports",
       check,
       "core-accounting.vatHintAcquisitionsAndImports",
       {{"acquisition19", "89"},
        {"acquisition7", "93"},
        {"acquisitionInputVat", "61"},
        {"euServiceReceived", "46/47"},
        {"otherReverseChargeReceived", "84/85"},
        {"reverseChargeInputVat", "67"},
        {"importVat", "62"}}},
      {"special-prepayment", info, "core-accounting.vatHintSpecialPrepayment", {{"specialPrepayment", "39"}}},
  }};
  return rows;
}

// The index is not checked: `kind` must be a real enumerator with a value below
// `vat_hint_kind_count`.
const HintKindRow& row_of(VatHintKind kind) { return hint_kinds()[static_cast<std::size_t>(kind)]; }

}  // namespace

// There is no default case, so compilers that warn about incomplete switches will point here when
// a severity is added.
std::string_view vat_hint_severity_code(VatHintSeverity severity) {
  switch (severity) {
    case VatHintSeverity::action:
      return "action";
    case VatHintSeverity::check:
      return "check";
    case VatHintSeverity::info:
      return "info";
  }
  // Reached for a value outside the three enumerators, which is treated as the mildest severity.
  return "info";
}

// The view points at a string literal of the table, so callers may keep it.
std::string_view hint_kind_code(VatHintKind kind) { return row_of(kind).code; }

VatHintSeverity hint_kind_severity(VatHintKind kind) { return row_of(kind).severity; }

// Collects the values of the row first, adds those that depend on the language, and then fills
// them into the translated text. The language is a parameter because `build_vat_hint` needs the
// same hint in two languages.
std::string vat_hint_text(VatHintKind kind, i18n::Language language) {
  const HintKindRow& row = row_of(kind);
  std::vector<i18n::Placeholder> values;
  for (const Kennzahl& kennzahl : row.placeholders) values.emplace_back(kennzahl.name, kennzahl.value);
  // The rows of these two kinds have no numbers. Their one value is itself a translated phrase,
  // which a fixed table could not hold.
  if (kind == VatHintKind::small_business_income || kind == VatHintKind::small_business_tax) {
    values.emplace_back("decisive", std::string(i18n::translate(language, "core-accounting.theseIncome")));
  }
  // The labels are passed in German, the form in which they are looked up, and come back in the
  // requested language. They are put in front, so the order is goods, asset sale, then the three
  // numbers of the row.
  if (kind == VatHintKind::tax_exempt_income_abroad) {
    values.insert(values.begin(),
                  {i18n::Placeholder("goods", i18n::translate_stored_label(language, "Warenverkauf")),
                   i18n::Placeholder("assetSale", i18n::translate_stored_label(language, "Anlagenverkauf"))});
  }
  std::string text(i18n::translate(language, row.key));
  // Tests the collected values and not the row's list, because the small-business kinds have an
  // empty list and still need filling.
  if (values.empty()) return text;
  return i18n::fill_placeholders(text, values);
}

// The German message is stored beside the one in the interface language, even when both are the
// same. The language is read at this moment, so a hint built earlier keeps its text after a
// switch.
VatHint build_vat_hint(VatHintKind kind, std::vector<std::string> receipt_ids) {
  VatHint hint;
  hint.code = std::string(hint_kind_code(kind));
  hint.message = vat_hint_text(kind, i18n::interface_language());
  hint.germanMessage = vat_hint_text(kind, i18n::Language::de);
  hint.receiptIds = std::move(receipt_ids);
  hint.severity = hint_kind_severity(kind);
  return hint;
}

// Compares codes taken from the table, so renaming a code there needs no change here. A hint with
// an unknown code counts as concerning more.
bool hint_concerns_more_than_open_invoices(const VatHint& hint) {
  return hint.code != hint_kind_code(VatHintKind::income_unpaid) &&
         hint.code != hint_kind_code(VatHintKind::taxable_unpaid);
}

// Negative amounts count as turnover too; a missing amount or 0 does not. No lines at all give
// false.
bool has_taxable_turnover_lines(std::span<const StatementLineView> lines) {
  static constexpr std::array<std::string_view, 7> taxable = {"35", "46", "81", "84", "86", "89", "93"};
  for (const StatementLineView& line : lines) {
    if (!line.amountCents || *line.amountCents == 0) continue;
    for (std::string_view prefix : taxable) {
      // Matching the start lets "35" find a line named "35/36" and "46" one named "46/47". A line
      // named "66" matches none of the prefixes.
      if (line.kennzahl.starts_with(prefix)) return true;
    }
  }
  return false;
}

// Stays German whatever the interface language is, unlike the `message` of a hint.
std::string small_business_vat_note() {
  return i18n::translate(i18n::Language::de, "core-accounting.vatSmallBusinessNote",
                         {{"kzEu", "46/47"}, {"kzOther", "84/85"}, {"kzOwn", "48"}});
}

}  // namespace moraven::tax
