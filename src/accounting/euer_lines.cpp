/*
 * Turns the bookings, tax payments, depreciation and allowances of a period into labelled lines,
 * each with a sum in cents and the sources behind it. euer_lines filters the bookings, then the
 * map_ functions write through add_to into one shared map, which canonical_lines converts at the
 * end. Net amounts and costs are booked per run of neighbouring bookings, VAT separately on lines
 * of its own. The order of the input bookings therefore matters: bookings that belong together
 * must stand next to each other to form one item.
 */
#include "accounting/euer_lines.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "accounting/allowance_lines_rows.hpp"
#include "accounting/euer_lines_labels.hpp"
#include "i18n/translate.hpp"
#include "tax/cents.hpp"
#include "tax/profile_settings.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::accounting {

namespace {

using Lines = std::map<std::string, EuerLineEntry>;
using Evidence = std::vector<records::Value>;

constexpr std::string_view gifts_not_deductible = "Geschenke nicht abziehbar";

// The first use of a label creates its line, even for 0 cents, so callers that want no empty line
// must check before calling. Sums stop at the limits of the integer type instead of overflowing.
void add_to(Lines& lines, std::string_view label, std::int64_t cents, Evidence evidence) {
  EuerLineEntry& line = lines[std::string(label)];
  line.cents = tax::add_saturating(line.cents, cents);
  std::ranges::move(evidence, std::back_inserter(line.evidence));
}

// Used for the amounts shown in the sources; the sums themselves stay in whole cents.
double euros(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

records::Value optional_text(const std::optional<std::string>& text) {
  return text ? records::Value(*text) : records::Value(nullptr);
}

Evidence sources_of(std::span<const Booking* const> bookings) {
  Evidence evidence;
  evidence.reserve(bookings.size());
  for (const Booking* booking : bookings) evidence.push_back(booking_euer_source(*booking));
  return evidence;
}

bool is_reverse_charge(const Booking& booking) { return booking.taxCase == "reverse-charge"; }

// An income at the standard rate of 0 % outside the margin scheme.
bool has_zero_rate_mark(const Booking& booking) {
  return booking.kind == "income" && booking.taxCase == "standard" && booking.vatRate &&
         *booking.vatRate == 0 && !booking.marginPart;
}

// The zero-rate mark is part of the key because income_line sends marked income to Kz 103 and
// leaves other standard income on its category's line. One receipt with positions at 0 % and 19 %
// therefore gives two runs.
bool same_group(const Booking& a, const Booking& b) {
  return a.receiptId == b.receiptId && a.paymentId == b.paymentId && a.kind == b.kind &&
         a.category == b.category && has_zero_rate_mark(a) == has_zero_rate_mark(b);
}

// A split replaces the booking's own figures. output_vat_cents makes the same choice, so net and
// VAT come from the same source.
std::int64_t income_net_cents(const Booking& booking) {
  return booking.smallBusinessLimitSplit ? booking.smallBusinessLimitSplit->netCents : booking.netEurCents;
}

std::int64_t output_vat_cents(const Booking& booking) {
  return booking.smallBusinessLimitSplit ? booking.smallBusinessLimitSplit->vatCents : booking.vatEurCents;
}

// What a booking puts on its line: the net of an income, the cost of an
// expense (its gross less the input VAT that is deducted).
std::int64_t line_cents(const Booking& booking) {
  if (booking.kind == "income") return income_net_cents(booking);
  // A reverse-charge amount goes in whole, with no input VAT taken off. Any other expense of 11900
  // cents with 1900 deductible puts 10000 on its line.
  if (is_reverse_charge(booking)) return booking.amountEurCents;
  return tax::sub_saturating(booking.amountEurCents, booking.deductibleVatEurCents);
}

struct IncomeLine {
  std::optional<std::string_view> label;  // none: the category's own line
  bool alsoOfWhichUntaxed = false;        // the amount is shown on Kz 119 too
};

// The order of the checks decides. The small-business check for foreign supplies must precede the
// tax cases, or an "intra-eu-supply" would end on Kz 103 instead of Kz 111. A "not-taxable" income
// passes the first check even when excluded from turnover and is placed by its tax case.
IncomeLine income_line(const Booking& first) {
  if (first.excludedFromTurnover && first.taxCase != "not-taxable") return {euer_label::kz102};
  if (first.smallBusinessModel && (first.exemptForeignSupply || first.thirdCountryExport))
    return {euer_label::kz111};
  const std::string& tax_case = first.taxCase;
  if (tax_case == "standard") {
    return has_zero_rate_mark(first) ? IncomeLine{euer_label::kz103} : IncomeLine{};
  }
  if (tax_case == "tax-exempt" || tax_case == "not-taxable" || tax_case == "reverse-charge") {
    return first.smallBusinessModel ? IncomeLine{euer_label::kz111, true} : IncomeLine{euer_label::kz103};
  }
  if (tax_case == "small-business") {
    // With a split the income is treated like taxed income: its net stays on the category's line
    // and its VAT reaches Kz 140 through output_vat_cents.
    return first.smallBusinessLimitSplit ? IncomeLine{} : IncomeLine{euer_label::kz111};
  }
  if (tax_case == "intra-eu-supply") return {euer_label::kz103};
  return {};
}

// The amount of an expense run after the shares that are not deductible,
// and the line it goes to when the category decides it.
std::int64_t map_expense_run(Lines& lines, std::span<const Booking* const> run, std::int64_t amount,
                             std::string& label) {
  const Booking& first = *run.front();
  // Taken off the returned amount at the end. If it is 3000 of 10000 cents for "Bewirtung", Kz 165
  // gets 3000 and Kz 175 the remaining 7000.
  std::int64_t not_deductible = tax::entertainment_non_deductible(first.category, amount);
  if (first.category == "Bewirtung") {
    add_to(lines, euer_label::kz165, not_deductible, sources_of(run));
    label = euer_label::kz175;
  } else if (first.category == "Geschenke") {
    label = euer_label::kz174;
  } else if (const CategoryLine* car = car_cost_line(first.category)) {
    label = car->label;
  } else if (first.category == gifts_not_deductible) {
    // The whole gross, less the input VAT that the gifts' correction takes back.
    label = euer_label::kz164;
    // Example: a gross of 11900 with 1900 deductible arrives here as 10000. The loop adds the 1900
    // back, a correction of 1900 is taken off again, so Kz 164 gets 10000 and Kz 185 gets 1900.
    // Reverse-charge bookings are passed over because line_cents took nothing off them.
    if (first.giftVatCorrectionCents != 0)
      add_to(lines, euer_label::kz185, first.giftVatCorrectionCents, sources_of(run));
    for (const Booking* booking : run) {
      if (booking->kind == "expense" && !is_reverse_charge(*booking))
        amount = tax::add_saturating(amount, booking->deductibleVatEurCents);
    }
    amount = tax::sub_saturating(amount, first.giftVatCorrectionCents);
  }
  return tax::sub_saturating(amount, not_deductible);
}

void map_run(Lines& lines, std::span<const Booking* const> run, const records::AccountingProfile& profile) {
  const Booking& first = *run.front();
  if (first.hasAsset) return;  // its cost reaches the lines through the depreciation
  // A category without a label starts with an empty text, which the steps below may replace.
  std::string label = tax::category_euer_label(profile, first.category).value_or(std::string());
  std::int64_t amount = 0;
  for (const Booking* booking : run) amount = tax::add_saturating(amount, line_cents(*booking));
  if (first.kind == "income") {
    IncomeLine income = income_line(first);
    // The amount is added here and again on the income's own line below: Kz 119 repeats a part of
    // the income for information.
    if (income.alsoOfWhichUntaxed) add_to(lines, euer_label::kz119, amount, sources_of(run));
    if (income.label) label = *income.label;
  }
  // Set before map_expense_run, so a category that decides its own line there still has the last
  // word.
  if (first.assetFinancingInterest) label = euer_label::kz232;
  if (first.kind == "expense") amount = map_expense_run(lines, run, amount, label);
  add_to(lines, label, amount, sources_of(run));
}

// Consecutive bookings of one receipt, payment, direction and category form one line item.
void map_bookings(Lines& lines, std::span<const Booking* const> bookings,
                  const records::AccountingProfile& profile) {
  auto start = bookings.begin();
  while (start != bookings.end()) {
    // The first booking matches itself, so a run holds at least one booking and the loop moves on.
    // Categories in the order A, A, B, A within one payment give three runs, not two.
    auto end =
        std::find_if(start, bookings.end(), [&](const Booking* b) { return !same_group(**start, *b); });
    map_run(lines, std::span<const Booking* const>(start, end), profile);
    start = end;
  }
}

struct VatSums {
  std::int64_t output = 0;
  std::int64_t input = 0;
};

VatSums map_booked_vat(Lines& lines, std::span<const Booking* const> bookings) {
  VatSums sums;
  Evidence output_sources;
  Evidence input_sources;
  bool any_input = false;
  for (const Booking* booking : bookings) {
    // The private share of a reverse-charge purchase counts as output VAT alongside the income.
    if (booking->kind == "income" || (booking->privateShare && is_reverse_charge(*booking))) {
      if (std::int64_t vat = output_vat_cents(*booking); vat != 0) {
        sums.output = tax::add_saturating(sums.output, vat);
        output_sources.push_back(booking_euer_source(*booking));
      }
    }
    // Gifts that are not deductible are left out because map_expense_run puts their VAT correction
    // on Kz 185 itself; counting them here would add it twice.
    if (booking->kind == "expense" && booking->category != gifts_not_deductible &&
        !is_reverse_charge(*booking)) {
      // Remembers that some booking had input VAT, since the sum cannot tell: 1900 and a credit of
      // -1900 add up to 0 but still need the line. Once it appears, bookings with 0 are among its
      // sources too.
      any_input = any_input || booking->deductibleVatEurCents != 0;
      sums.input = tax::add_saturating(sums.input, booking->deductibleVatEurCents);
      input_sources.push_back(booking_euer_source(*booking));
    }
  }
  if (!output_sources.empty()) add_to(lines, euer_label::kz140, sums.output, std::move(output_sources));
  if (any_input) add_to(lines, euer_label::kz185, sums.input, std::move(input_sources));
  return sums;
}

// Payments to and refunds from the tax office: VAT on Kz 186 and 141, trade tax on Kz 168.
void map_tax_payments(Lines& lines, std::span<const tax::SettledReceipt> rows,
                      const records::AccountingProfile& profile) {
  tax::FiscalYearSettings settings = tax::fiscal_settings_of(profile);
  for (const tax::SettledReceipt& row : rows) {
    std::optional<double> gross = tax::gross_eur(row);
    // A payment without a euro amount counts as 0 but still appears among the sources of its line.
    std::int64_t cents = gross ? tax::euro_cents(*gross) : 0;
    bool refund = row.receipt.kind == "income";
    std::string_view label = refund ? euer_label::kz141 : euer_label::kz186;
    if (row.receipt.taxPayment && row.receipt.taxPayment->tax == "trade-tax") {
      label = euer_label::kz168;
      // Trade tax has one line for both directions, so a refund of 200.00 goes in as -20000. VAT
      // refunds have Kz 141 to themselves and keep their sign.
      if (refund) cents = tax::sub_saturating(0, cents);
    }
    records::Object source;
    source.set("receiptId", row.receipt.id);
    source.set("paymentId", optional_text(payment_id_of(row)));
    source.set("paymentDate", optional_text(row.paymentDate));
    source.set("euerDate", optional_text(tax::euer_date(row, settings)));
    source.set("amountEur", euros(cents));
    add_to(lines, label, cents, {std::move(source)});
  }
}

void map_depreciation(Lines& lines, std::span<const DepreciationRow> rows) {
  for (const DepreciationLine& line : depreciation_lines) {
    bool rest_values = line.kennzahl == "135";
    std::int64_t sum = 0;
    Evidence sources;
    for (const DepreciationRow& row : rows) {
      std::int64_t cents =
          rest_values ? row.restValueCents : (row.kennzahl == line.kennzahl ? row.depreciationCents : 0);
      if (cents == 0) continue;
      sum = tax::add_saturating(sum, cents);
      records::Object source;
      source.set("receiptId", row.receiptId);
      source.set("acquisitionDate", row.acquisitionDate);
      source.set("amountEur", euros(cents));
      sources.push_back(std::move(source));
    }
    if (!sources.empty()) add_to(lines, line.label, sum, std::move(sources));
  }
}

records::Value allowance_source(const AllowanceLine& line, std::int64_t cents) {
  records::Object source;
  // The label is always German, whatever the interface language.
  source.set("yearInputs", i18n::translate(i18n::Language::de, line.kind.labelKey));
  source.set("date", line.date);
  source.set("amountEur", euros(cents));
  return source;
}

// The allowance lines on their kinds' lines and their VAT on Kz 140; the sum of that VAT.
std::int64_t map_allowances(Lines& lines, std::span<const AllowanceLine> allowances) {
  // Summed apart from the lines so that euer_lines can add it to the VAT of the bookings; the
  // reported output VAT then covers both.
  std::int64_t vat_sum = 0;
  for (const AllowanceLine& line : allowances) {
    add_to(lines, line.kind.euerLabel, line.cents, {allowance_source(line, line.cents)});
    if (line.vatCents == 0) continue;
    add_to(lines, euer_label::kz140, line.vatCents, {allowance_source(line, line.vatCents)});
    vat_sum = tax::add_saturating(vat_sum, line.vatCents);
  }
  return vat_sum;
}

}  // namespace

EuerMapping euer_lines(const EuerInput& input) {
  EuerMapping mapping;
  // Pointers into input.bookings, valid because the input is not changed during the call.
  std::vector<const Booking*> period_bookings;
  std::vector<const Booking*> business_bookings;  // without the private shares
  for (const Booking& booking : input.bookings) {
    if (booking.kind != "income" && booking.kind != "expense") continue;
    // Tax payments come in through taxPaymentRows; taken from the bookings as well, they would
    // count twice.
    if (booking.isTaxPayment || booking.fromYearInputs) continue;
    // The first and the last day both belong to the period.
    if (booking.euerDate < input.periodStart || booking.euerDate > input.periodEnd) continue;
    period_bookings.push_back(&booking);
    // Private shares stay in period_bookings, where map_booked_vat needs them, and they count in
    // the gross totals below.
    if (!booking.privateShare) business_bookings.push_back(&booking);
    std::int64_t& gross = booking.kind == "income" ? mapping.incomeGrossCents : mapping.expenseGrossCents;
    gross = tax::add_saturating(gross, booking.amountEurCents);
  }

  Lines lines;
  // Several steps add to the same lines, such as Kz 140 and Kz 185, so the order of these calls is
  // also the order of the sources on them.
  map_bookings(lines, business_bookings, input.profile);
  VatSums vat = map_booked_vat(lines, period_bookings);
  map_tax_payments(lines, input.taxPaymentRows, input.profile);
  map_depreciation(lines, input.depreciationRows);
  std::int64_t allowance_vat = map_allowances(lines, input.allowanceLines);
  mapping.outputVatCents = tax::add_saturating(vat.output, allowance_vat);
  mapping.inputVatCents = vat.input;
  mapping.lines = canonical_lines(std::move(lines));
  return mapping;
}

}  // namespace moraven::accounting
