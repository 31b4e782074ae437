#pragma once
// The hints that explain a VAT advance-return statement, the German note on
// small-business VAT for the DATEV batch, and the fixed order of EÜR lines.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/language.hpp"
#include "records/json_form.hpp"
#include "tax/euer_form.hpp"

namespace moraven::tax {

enum class VatHintKind : std::uint8_t {
  payment_conflict = 0,
  unconfirmed = 1,
  tax_attention = 2,
  taxable_unpaid = 3,
  income_unpaid = 4,
  refund_open = 5,
  taxable_eur_missing = 6,
  income_eur_missing = 7,
  income_bank_rate = 8,
  input_vat_eur_missing = 9,
  unsettled_advance = 10,
  credit_note_written_off = 11,
  own_credit_note_written_off = 12,
  written_off_rest = 13,
  credit_note_after_discount = 14,
  foreign_input_vat = 15,
  vat_rate = 16,
  gift_input_vat = 17,
  small_business_ended = 18,
  small_business_paid_after = 19,
  small_business_income = 20,
  small_business_tax = 21,
  founding_year_limit = 22,
  margin_scheme = 23,
  zero_rate_income = 24,
  untaxed_income = 25,
  tax_exempt_income = 26,
  tax_exempt_income_third_country = 27,
  tax_exempt_income_abroad = 28,
  tax_exempt_intra_eu_supply = 29,
  summary_report = 30,
  new_vehicle_report = 31,
  reverse_charge_income_country = 32,
  reverse_charge_expense_country = 33,
  acquisitions_imports = 34,
  special_prepayment = 35,
};

inline constexpr std::size_t vat_hint_kind_count = 36;

enum class VatHintSeverity : std::uint8_t { action, check, info };

std::string_view vat_hint_severity_code(VatHintSeverity severity);

struct VatHint {
  std::optional<std::int64_t> baseCents;
  std::optional<std::int64_t> taxCents;
  std::string code;
  std::string message;
  std::string germanMessage;
  std::vector<std::string> receiptIds;
  VatHintSeverity severity = VatHintSeverity::info;
  friend bool operator==(const VatHint&, const VatHint&) = default;
};

// The written form of a hint; the German message stays inside the program.
constexpr auto enum_codes(records::FormOf<VatHintSeverity>) {
  return records::codes("action", "check", "info");
}
constexpr auto record_form(records::FormOf<VatHint>) {
  return records::record(
      "VatHint", records::Strict, records::always("code", &VatHint::code),
      records::always("message", &VatHint::message), records::always("receiptIds", &VatHint::receiptIds),
      records::optional("baseCents", &VatHint::baseCents), records::optional("taxCents", &VatHint::taxCents),
      records::always("severity", &VatHint::severity));
}

std::string_view hint_kind_code(VatHintKind kind);
VatHintSeverity hint_kind_severity(VatHintKind kind);

// The hint's message in a language, its Kennzahl placeholders filled.
std::string vat_hint_text(VatHintKind kind, i18n::Language language);

// A hint in the interface language with its German copy; no amounts yet.
VatHint build_vat_hint(VatHintKind kind, std::vector<std::string> receipt_ids);

// Every hint except those about open invoices ("income-unpaid", "taxable-unpaid").
bool hint_concerns_more_than_open_invoices(const VatHint& hint);

// What the turnover test reads of a statement line.
struct StatementLineView {
  std::string_view kennzahl;
  std::optional<std::int64_t> amountCents;
};

// A non-zero line of taxable turnover or of tax owed as recipient.
bool has_taxable_turnover_lines(std::span<const StatementLineView> lines);

// The note on small-business VAT, always in German.
std::string small_business_vat_note();

// Sorts EÜR lines by their Kennzahl in the EÜR order, stably; lines without
// a Kennzahl, or with one outside the order, come last.
template <class Line, class KennzahlOf>
void sort_by_kennzahl_order(std::vector<Line>& lines, KennzahlOf kennzahl_of) {
  auto rank = [&](const Line& line) -> std::size_t {
    std::optional<std::string_view> kennzahl = kennzahl_of(line);
    if (!kennzahl) return SIZE_MAX;
    return euer_line_position(*kennzahl).value_or(SIZE_MAX);
  };
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const Line& a, const Line& b) { return rank(a) < rank(b); });
}

}  // namespace moraven::tax
