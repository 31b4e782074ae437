/*
 * Works out, for one receipt and its settlement data, the dates that decide its VAT period and its
 * EÜR year. Dates travel as ISO text (YYYY-MM-DD), whose text order is date order, so string
 * comparison finds the earlier or later one; they are parsed where days or months must be added.
 * The service period feeds the VAT timing date, both feed the tax-case rules, and tax_date picks
 * the rule that applies. The ten-day rule is a separate path that euer_date enters. Nothing is
 * kept between calls, and an empty optional means that no date, period or year applies.
 */
#include "tax/tax_dates.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tax/receipt_class.hpp"

namespace moraven::tax {

namespace {

bool is_class(const SettledReceipt& part, std::initializer_list<CountryClass> classes) {
  return std::find(classes.begin(), classes.end(), part.countryClass) != classes.end();
}

// Gates the VAT due date and the ten-day treatment of refunds, so a payment for a whole year gets
// neither.
bool is_quarter_or_month(const Period& period) {
  return period.kind == PeriodKind::quarter || period.kind == PeriodKind::month;
}

// VAT periods follow the calendar even when the fiscal year starts in July, so the calendar
// settings are fixed here instead of taking the caller's. A failed lookup becomes an empty
// optional, which callers treat as "no rule applies".
std::optional<TextRange> calendar_range(const Period& period) {
  Result<TextRange> range = period_date_range(period, FiscalYearSettings::calendar());
  if (!range) return std::nullopt;
  return *range;
}

bool is_draft_or_non_invoice(const Receipt& receipt) {
  return is_invoice_draft(receipt) || is_non_invoice_document(receipt);
}

}  // namespace

// The change with the greatest from-year not after the date's year wins over the base. With an
// empty base and the change ("2026", "agreed"), 2025-05-15 finds no change and gives false, while
// 2026-01-01 gives true.
bool VatBasisSettings::agreed_on(std::string_view date) const {
  std::string_view year = date.substr(0, std::min<std::size_t>(4, date.size()));
  const std::pair<std::string, std::string>* newest = nullptr;
  for (const auto& change : changes) {
    // The list need not be sorted, because each match is compared with the best one so far. With
    // >= the later entry wins when two share a year. Years compare as text, which orders them
    // correctly as long as they have four digits.
    if (change.first <= year && (newest == nullptr || change.first >= newest->first)) newest = &change;
  }
  return (newest != nullptr ? newest->second : base) == "agreed";
}

std::pair<std::string, std::string> service_period_of(const Receipt& receipt) {
  // Once invoice data exists, the receipt's own serviceDate and serviceEndDate are ignored, even
  // if the invoice data holds no usable service date and the invoice date has to stand in.
  if (receipt.invoiceData) {
    std::string date(json_text_field(&*receipt.invoiceData, "serviceDate").value_or(receipt.invoiceDate));
    return {date, date};
  }
  std::string start = receipt.serviceDate.value_or(receipt.invoiceDate);
  std::string end = receipt.serviceEndDate.value_or(start);
  return {start, end};
}

std::optional<TextRange> service_period_in_single_period(const Receipt& receipt,
                                                         const FiscalYearSettings& settings) {
  auto [start, end] = service_period_of(receipt);
  std::optional<TextRange> first = fiscal_year_range_of_date(settings, start);
  std::optional<TextRange> last = fiscal_year_range_of_date(settings, end);
  // Ranges are compared whole, so equal means the same fiscal year. An end date that belongs to no
  // year gives the same empty result as a period across two years, and callers cannot tell the two
  // apart.
  if (!first || !last || *first != *last) return std::nullopt;
  return first;
}

std::string vat_timing_date(const Receipt& receipt) {
  std::optional<Date> end = parse_iso_date(service_period_of(receipt).second);
  // A service end that is not a readable date leaves no month to count from, so the invoice date
  // decides alone.
  if (!end) return receipt.invoiceDate;
  // Going two months ahead and then one day back from the first of that month gives the last day
  // of the month after the service, whatever its length: 2025-01-31 becomes 2025-03-31, then
  // 2025-03-01, then 2025-02-28.
  Date moved = add_months_clamped(*end, 2);
  std::string latest = format_iso_date(add_days(Date{moved.year(), moved.month(), std::chrono::day{1}}, -1));
  return earlier_text(latest, receipt.invoiceDate);
}

// The first element is the timing date and the second the service end; callers rely on that order.
// A fixed pair is used as it stands, so its first date may lie after its second.
std::pair<std::string, std::string> service_or_invoice_dates(const SettledReceipt& part) {
  if (part.serviceDates) return *part.serviceDates;
  return {vat_timing_date(part.receipt), service_period_of(part.receipt).second};
}

// Doubles as the test for a refund: a gross amount of zero or more gives no date, and the callers
// then go on with their normal rule. An unpaid refund counts on its invoice date.
std::optional<std::string> refund_date(const SettledReceipt& part) {
  if (!(part.receipt.grossAmount < 0)) return std::nullopt;
  if (!part.paymentDate) return part.receipt.invoiceDate;
  return later_text(part.receipt.invoiceDate, *part.paymentDate);
}

// Takes the earlier of service end and payment, then moves it up to the invoice date if that is
// later. Service on 2025-02-20, payment on 2025-04-01 and invoice on 2025-03-02 give 2025-03-02.
std::string supply_date(const SettledReceipt& part) {
  if (std::optional<std::string> refund = refund_date(part)) return *refund;
  std::string date = service_or_invoice_dates(part).second;
  // This step must come before the invoice check: an advance payment can bring the date forward,
  // but never to before the invoice.
  if (part.paymentDate && *part.paymentDate < date) date = *part.paymentDate;
  if (part.receipt.invoiceDate > date) date = part.receipt.invoiceDate;
  return date;
}

std::string eu_acquisition_vat_date(const SettledReceipt& part) {
  if (std::optional<std::string> refund = refund_date(part)) return *refund;
  auto [timing, end] = service_or_invoice_dates(part);
  // The timing date falls before the service end when the invoice was issued before the service
  // ended; the service end then wins.
  return later_text(timing, end);
}

std::string reverse_charge_vat_date(const SettledReceipt& part) {
  if (std::optional<std::string> refund = refund_date(part)) return *refund;
  auto [timing, end] = service_or_invoice_dates(part);
  // Expenses from these three classes count on the timing date. Income, and expenses of any other
  // class such as an EU member state, count on the service end.
  bool timing_based =
      part.receipt.kind == "expense" &&
      is_class(part, {CountryClass::germany, CountryClass::northern_ireland, CountryClass::third_country});
  return timing_based ? timing : end;
}

std::optional<std::string> vat_date(const SettledReceipt& part) {
  if (!part.paymentDate) return std::nullopt;
  if (part.receipt.taxCase == "reverse-charge") {
    // Goods have to be tested before the general rule, because their date ignores when the payment
    // was made. The payment date still has to exist for this function to return anything.
    if (is_eu_goods_acquisition(part)) return eu_acquisition_vat_date(part);
    // An advance payment brings the date forward. For a refund, the second argument is never
    // before the payment, so the payment date results.
    return earlier_text(*part.paymentDate, reverse_charge_vat_date(part));
  }
  return *part.paymentDate;
}

// Empty both for a receipt that is no tax payment and for one whose period key cannot be parsed.
std::optional<Period> tax_payment_period(const Receipt& receipt) {
  if (!receipt.taxPayment) return std::nullopt;
  Result<Period> period = parse_period_key(receipt.taxPayment->period);
  if (!period) return std::nullopt;
  return *period;
}

std::optional<Date> vat_payment_due_date(const records::TaxPayment& payment) {
  if (payment.tax != "vat") return std::nullopt;
  Result<Period> period = parse_period_key(payment.period);
  if (!period || !is_quarter_or_month(*period)) return std::nullopt;
  std::optional<TextRange> range = calendar_range(*period);
  if (!range) return std::nullopt;
  std::optional<Date> last = parse_iso_date(range->to);
  if (!last) return std::nullopt;
  // The day after the period's end is the first of the next month, so adding a month and setting
  // day 10 cannot overflow. 2025-Q4 goes from 2025-12-31 to 2026-01-01 and on to 2026-01-10, or to
  // 2026-02-10 with the extension.
  Date due = add_days(*last, 1);
  if (payment.extendedDeadline) due = add_months_clamped(due, 1);
  return Date{due.year(), due.month(), std::chrono::day{10}};
}

std::optional<TextRange> payment_ten_day_period(std::string_view date, const FiscalYearSettings& settings) {
  std::optional<Date> day = parse_iso_date(date);
  if (!day) return std::nullopt;
  // Stepping back ten days makes early January look up the old year: 2026-01-10 becomes 2025-12-31
  // and finds 2025, while 2026-01-11 becomes 2026-01-01 and finds 2026, whose own window is still
  // far off.
  Date counted = add_days(*day, -10);
  std::optional<DateSpan> year =
      fiscal_year_containing(settings, Date{counted.year(), counted.month(), std::chrono::day{1}});
  if (!year) return std::nullopt;
  // Both ends are inclusive. For a year ending 2025-12-31 the window runs from 2025-12-22 to
  // 2026-01-10.
  if (*day < add_days(year->last, -9) || *day > add_days(year->last, 10)) return std::nullopt;
  return to_text_range(*year);
}

std::optional<TextRange> period_one_year_later(const TextRange& fiscal_year,
                                               const FiscalYearSettings& settings) {
  std::optional<Date> last = parse_iso_date(fiscal_year.to);
  if (!last) return std::nullopt;
  // Looks up the day after the end instead of adding twelve months, so the result follows the
  // settings even if the next fiscal year has another length.
  std::optional<DateSpan> next = fiscal_year_containing(settings, add_days(*last, 1));
  if (!next) return std::nullopt;
  return to_text_range(*next);
}

// Returns the date a payment counts on instead of its real one, or nothing when the rule does not
// move it. VAT payments can move back to the last day of the old year; recurring items can move
// back to that day or forward to the first day of the new year. Each condition that cannot be
// checked, such as a missing due date, means no move.
std::optional<std::string> ten_day_rule_date(const SettledReceipt& part, std::string_view payment_date,
                                             const FiscalYearSettings& settings) {
  const Receipt& receipt = part.receipt;
  std::string paid(payment_date);
  if (receipt.taxPayment && receipt.taxPayment->tax == "vat") {
    std::optional<Period> period = tax_payment_period(receipt);
    if (!period) return std::nullopt;
    std::optional<TextRange> range = calendar_range(*period);
    if (!range) return std::nullopt;
    // The fiscal year comes from the end of the VAT period, not from the payment. A payment made
    // within that year already counts there and needs no move.
    std::optional<TextRange> year = fiscal_year_range_of_date(settings, range->to);
    if (!year || !(paid > year->to)) return std::nullopt;
    if (receipt.kind != "income") {
      std::optional<Date> due = vat_payment_due_date(*receipt.taxPayment);
      if (!due) return std::nullopt;
      std::string due_text = format_iso_date(*due);
      // With direct debit a late collection does not count against the payer: for 2025-12, due on
      // 2026-01-10 and collected on 2026-01-13, the due date is tested, lies in the window and
      // gives 2025-12-31.
      std::string counted = receipt.taxPayment->directDebit ? earlier_text(paid, due_text) : paid;
      // The payment and the due date must both fall in the window. With the extension, the due
      // date for December is 2026-02-10, so even a payment on 2026-01-09 stays in the new year. An
      // empty window never equals year, which is known to hold a value here.
      if (payment_ten_day_period(counted, settings) == year &&
          payment_ten_day_period(due_text, settings) == year) {
        return year->to;
      }
      return std::nullopt;
    }
    // A refund has no due date to test. Instead its period must end on the very last day of the
    // fiscal year, as 2025-Q4 does for 2025; an earlier quarter is left to
    // ten_day_rule_candidate_year.
    if (payment_ten_day_period(paid, settings) == year && is_quarter_or_month(*period) &&
        range->to == year->to) {
      return year->to;
    }
    return std::nullopt;
  }
  // Income from a recurring series qualifies by itself; the financing repayment flag blocks just
  // the receipt's own recurring mark.
  bool recurring = (receipt.kind == "income" && is_recurring_series_invoice(receipt)) ||
                   (receipt.recurring.value_or(false) && !part.financingRepayment);
  if (!recurring) return std::nullopt;
  std::optional<TextRange> year = payment_ten_day_period(paid, settings);
  if (!year || !receipt.dueDate) return std::nullopt;
  // Without this check an expense lacking a service date would have its invoice date taken for the
  // service, and could be moved on that basis.
  if (receipt.kind == "expense" && !receipt.serviceDate) return std::nullopt;
  std::optional<TextRange> service = service_period_in_single_period(receipt, settings);
  // The due date must fall in the window of the same year end as the payment. January rent due on
  // 2026-01-15 therefore stays in 2025 when paid on 2025-12-28.
  if (!service || payment_ten_day_period(*receipt.dueDate, settings) != year) return std::nullopt;
  // Paid before the year end, the amount moves forward if the service belongs to the next year;
  // paid after it, the amount moves back if the service belongs to the old one. A payment already
  // made in the year of its service stays put.
  if (paid <= year->to) {
    if (service == period_one_year_later(*year, settings)) return service->from;
    return std::nullopt;
  }
  if (service == year) return year->to;
  return std::nullopt;
}

std::optional<std::string> euer_date(const SettledReceipt& part, const FiscalYearSettings& settings) {
  if (!part.paymentDate) return std::nullopt;
  return ten_day_rule_date(part, *part.paymentDate, settings).value_or(*part.paymentDate);
}

bool due_date_outside_ten_day_window(const std::optional<std::string>& due_date,
                                     const FiscalYearSettings& settings, const TextRange& fiscal_year) {
  // A missing due date counts as outside, so the caller offers no candidate year without one.
  if (!due_date) return true;
  std::optional<TextRange> window = payment_ten_day_period(*due_date, settings);
  return !window || *window != fiscal_year;
}

// Finds payments near a year end that ten_day_rule_date leaves alone but that might still belong
// to the neighbouring year, and returns that year. It proposes a year and moves nothing; euer_date
// does not consult it.
std::optional<TextRange> ten_day_rule_candidate_year(const SettledReceipt& part,
                                                     const FiscalYearSettings& settings) {
  if (!part.paymentDate) return std::nullopt;
  const std::string& paid = *part.paymentDate;
  std::optional<TextRange> year = payment_ten_day_period(paid, settings);
  if (!year) return std::nullopt;
  const Receipt& receipt = part.receipt;
  if (receipt.taxPayment) {
    std::optional<Period> period = tax_payment_period(receipt);
    if (!period) return std::nullopt;
    std::optional<TextRange> range = calendar_range(*period);
    if (!range) return std::nullopt;
    bool vat_refund =
        receipt.taxPayment->tax == "vat" && receipt.kind == "income" && is_quarter_or_month(*period);
    // Picks refunds for periods that ended before the year's last day, such as 2025-Q3 received on
    // 2026-01-05. Those ending on the last day are handled by ten_day_rule_date.
    if (vat_refund && paid > year->to && fiscal_year_range_of_date(settings, range->to) == year &&
        range->to < year->to) {
      return year;
    }
    return std::nullopt;
  }
  // An expense that the rule already moves is left out here, so it is not offered a second time.
  if (receipt.kind != "expense" || receipt.asset || receipt.category == "Geschenke" ||
      part.financingRepayment || ten_day_rule_date(part, paid, settings)) {
    return std::nullopt;
  }
  if (due_date_outside_ten_day_window(receipt.dueDate, settings, *year)) return std::nullopt;
  std::optional<TextRange> next = period_one_year_later(*year, settings);
  if (!next) return std::nullopt;
  std::optional<TextRange> service = service_period_in_single_period(receipt, settings);
  bool spans_years = !service.has_value();
  // The service cannot settle the year here, so the payment's side of the year end decides: paid
  // by the last day points to the next year, paid after it to the old one. With a due date of
  // 2025-12-30, payment on 2025-12-29 gives 2026 and on 2026-01-04 gives 2025.
  if (!receipt.serviceDate || (receipt.dueDate && receipt.recurring.value_or(false) && spans_years)) {
    return paid <= year->to ? next : year;
  }
  if (!service) return std::nullopt;
  // With the service in one known year, a candidate remains just when that year is the one across
  // the year end from the payment.
  if (paid <= year->to) return service == next ? next : std::nullopt;
  return service == year ? year : std::nullopt;
}

bool is_standard_income(const Receipt& receipt) {
  return receipt.kind == "income" && receipt.taxCase == "standard";
}

bool is_credit_or_cancellation(const Receipt& receipt) {
  return receipt.cancelsReceiptId.has_value() || document_type_of(receipt) == "credit-note" ||
         receipt.grossAmount < 0;
}

bool is_goods_sale(const Receipt& receipt, const AssetSaleSet& asset_sales) {
  return receipt.category == "Warenverkauf" || receipt.category == "Anlagenverkauf" ||
         asset_sales.contains(receipt.id);
}

bool vat_exempt_export_income(const SettledReceipt& part, const AssetSaleSet& asset_sales) {
  const Receipt& receipt = part.receipt;
  if (receipt.kind != "income") return false;
  // This tax case is enough by itself; country, flag and category are not looked at. Tax-exempt
  // income has to pass all the checks below.
  if (receipt.taxCase == "intra-eu-supply") return true;
  return receipt.taxCase == "tax-exempt" &&
         is_class(part, {CountryClass::eu_member, CountryClass::northern_ireland}) && part.countryFlag &&
         is_goods_sale(receipt, asset_sales);
}

bool vat_exempt_third_country_income(const SettledReceipt& part, const AssetSaleSet& asset_sales) {
  const Receipt& receipt = part.receipt;
  return receipt.kind == "income" && receipt.taxCase == "tax-exempt" &&
         part.countryClass == CountryClass::third_country && is_goods_sale(receipt, asset_sales);
}

bool is_tax_exempt_service_abroad(const SettledReceipt& part, const AssetSaleSet& asset_sales) {
  const Receipt& receipt = part.receipt;
  // An EU member state needs the country flag as well, while the other two classes count as abroad
  // without it.
  bool abroad = is_class(part, {CountryClass::northern_ireland, CountryClass::third_country}) ||
                (part.countryClass == CountryClass::eu_member && part.countryFlag);
  return receipt.kind == "income" && receipt.taxCase == "tax-exempt" && abroad &&
         !part.partnerVatId.empty() && !is_goods_sale(receipt, asset_sales);
}

bool is_untaxed_income(const SettledReceipt& part, const AssetSaleSet& asset_sales) {
  const Receipt& receipt = part.receipt;
  if (receipt.kind != "income") return false;
  // Reverse-charge income of an unknown country class counts as untaxed, since just Germany is
  // ruled out.
  return receipt.taxCase == "small-business" ||
         (receipt.taxCase == "reverse-charge" && part.countryClass != CountryClass::germany) ||
         receipt.taxCase == "tax-exempt" || vat_exempt_export_income(part, asset_sales);
}

bool is_new_vehicle_supply(const Receipt& receipt) {
  const records::Value* vehicle = invoice_data_field(receipt, "newVehicle");
  // The field must hold an object; a plain true does not make the supply one of a new vehicle.
  return receipt.kind == "income" && receipt.taxCase == "intra-eu-supply" && vehicle != nullptr &&
         vehicle->is_object();
}

bool is_eu_goods_acquisition(const SettledReceipt& part) {
  // Categories match byte for byte in UTF-8. Literals are split after hex escapes because an
  // escape swallows every hex digit that follows, as it would the "be" of "bel". A category not
  // listed is not treated as goods.
  static constexpr std::array<std::string_view, 6> goods = {"Wareneinkauf",
                                                            "Anlage: Computer & Peripherie",
                                                            "Anlage: B\xc3\xbc"
                                                            "rom\xc3\xb6"
                                                            "bel",
                                                            "Anlage: Pkw",
                                                            "Anlage: Telefon & Mobilger\xc3\xa4"
                                                            "te",
                                                            "Anlage: Sonstige Ausstattung"};
  const Receipt& receipt = part.receipt;
  return receipt.kind == "expense" && receipt.taxCase == "reverse-charge" &&
         is_class(part, {CountryClass::eu_member, CountryClass::northern_ireland}) &&
         std::find(goods.begin(), goods.end(), receipt.category) != goods.end();
}

bool is_tax_exempt_eu_purchase(const SettledReceipt& part) {
  static constexpr std::array<std::string_view, 6> services = {"Versicherung",
                                                               "Darlehenszinsen",
                                                               "Bankgeb\xc3\xbc"
                                                               "hren",
                                                               "L\xc3\xb6"
                                                               "hne & Geh\xc3\xa4"
                                                               "lter",
                                                               "Sozialabgaben",
                                                               "Miete & Pacht"};
  const Receipt& receipt = part.receipt;
  // Here the list excludes: a category counts as a purchase unless it is named above, so a newly
  // added category is included by default, the opposite of is_eu_goods_acquisition.
  return receipt.kind == "expense" && receipt.taxCase == "tax-exempt" &&
         is_class(part, {CountryClass::eu_member, CountryClass::northern_ireland}) &&
         std::find(services.begin(), services.end(), receipt.category) == services.end();
}

std::optional<StandardIncomeTaxDate> standard_income_tax_date(const SettledReceipt& part,
                                                              const VatBasisSettings& basis) {
  std::string second = service_or_invoice_dates(part).second;
  // The basis is looked up for the service end, not the payment, so a change of basis applies to
  // services from that year on.
  bool agreed = basis.agreed_on(second);
  if (is_credit_or_cancellation(part.receipt)) {
    // Must precede the payment checks, so that such a receipt keeps its service date under the
    // agreed basis even when it has been paid.
    if (part.cancelledVatTimingDate && agreed) return StandardIncomeTaxDate{second, true};
    if (!part.paymentDate) {
      if (!agreed) return std::nullopt;
      return StandardIncomeTaxDate{later_text(second, part.receipt.invoiceDate), true};
    }
    return StandardIncomeTaxDate{*part.paymentDate, false};
  }
  if (!part.paymentDate) {
    if (!agreed) return std::nullopt;
    return StandardIncomeTaxDate{second, true};
  }
  // A payment on or after the service end does not delay the tax under the agreed basis. An
  // earlier one is an advance and is taxed when received.
  if (*part.paymentDate >= second && agreed) return StandardIncomeTaxDate{second, true};
  return StandardIncomeTaxDate{*part.paymentDate, false};
}

// The branches run from special to general and their order matters, since several conditions can
// hold for one receipt. Deductible input VAT comes first, then drafts, standard income, EU
// purchases, untaxed or cancelled income, and reverse charge; what is left counts on payment and
// has no date while unpaid.
std::optional<std::string> tax_date(const SettledReceipt& part, const AssetSaleSet& asset_sales,
                                    const VatBasisSettings& basis) {
  const Receipt& receipt = part.receipt;
  if (receipt.kind == "expense" && receipt.taxCase == "standard" && receipt.deductibleVatAmount != 0) {
    return supply_date(part);
  }
  if (is_draft_or_non_invoice(receipt)) return vat_date(part);
  if (is_standard_income(receipt)) {
    std::optional<StandardIncomeTaxDate> date = standard_income_tax_date(part, basis);
    if (!date) return std::nullopt;
    return date->date;
  }
  // Must come before the reverse-charge branch: an unpaid goods acquisition already has a date
  // here, and tax-exempt purchases would otherwise wait for their payment.
  if (is_eu_goods_acquisition(part) || is_tax_exempt_eu_purchase(part)) return eu_acquisition_vat_date(part);
  if (is_untaxed_income(part, asset_sales) || part.cancelledVatTimingDate) {
    if (is_credit_or_cancellation(receipt) && !part.cancelledVatTimingDate) {
      return part.paymentDate.value_or(receipt.invoiceDate);
    }
    auto [first, second] = service_or_invoice_dates(part);
    // A cancelled receipt's timing date replaces this receipt's own, but it can affect the result
    // just for exempt supplies, where the later of it and the service end is used.
    std::string counted = part.cancelledVatTimingDate.value_or(first);
    if (vat_exempt_export_income(part, asset_sales)) return counted > second ? counted : second;
    return second;
  }
  if (receipt.taxCase == "reverse-charge") {
    // vat_date is empty while nothing is paid, so the date without a payment takes over and the
    // tax does not wait for one.
    if (std::optional<std::string> date = vat_date(part)) return date;
    return reverse_charge_vat_date(part);
  }
  return vat_date(part);
}

std::optional<std::string> agreed_basis_service_date(const SettledReceipt& part,
                                                     const VatBasisSettings& basis) {
  // Applies to ordinary standard income that has credit note splits; without splits there is no
  // separate service date to report.
  if (!is_standard_income(part.receipt) || is_credit_or_cancellation(part.receipt) || part.creditNoteSplits.empty()) {
    return std::nullopt;
  }
  std::string second = service_or_invoice_dates(part).second;
  if (!basis.agreed_on(second)) return std::nullopt;
  return second;
}

EarlierPaymentDate earlier_payment_date(const records::Receipt& receipt,
                                        const std::optional<std::string>& earliest_payment) {
  std::string end = service_period_of(receipt).second;
  // The comparison is strict: a payment on the service end itself returns that day with the flag
  // false. Expenses keep the service end even when paid earlier.
  if (receipt.kind == "income" && earliest_payment && *earliest_payment < end)
    return {*earliest_payment, true};
  return {end, false};
}

}  // namespace moraven::tax
