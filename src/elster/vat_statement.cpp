/*
 * Builds the VAT statement of one period from the settled receipts. statement_row_facts first
 * works out, without regard to a period, the dates and flags of each row; a StatementBuilder then
 * walks the rows, values those with a date in the period in cents, corrects them for refunds and
 * advances, and routes them to lines, hints and the summary report. finish adds the entries that
 * come from no row, totals the balance and must run last, since it hands over what was collected.
 * Facts are looked up by row position, so they must stem from the same span of rows.
 */
#include "elster/vat_statement.hpp"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "elster/vat_accumulators.hpp"
#include "elster/vat_lines.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/period_names.hpp"
#include "tax/receipt_class.hpp"
#include "tax/tax_dates.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::elster {

namespace {

using records::Receipt;
using tax::SettledReceipt;
using tax::VatHintKind;
using Kind = VatLineKind;

// Compared letter by letter with the category of a private-use entry in finish; an entry spelled
// otherwise is not counted.
constexpr std::string_view private_car_use_category = "Privatnutzung Kfz 19 % USt";

// The rates an invoice may show without a hint on foreign input VAT: the
// German rates and the average rates of farmers and foresters.
bool is_average_rate(double rate) {
  return rate == 19 || rate == 7 || rate == 0 || rate == 5.5 || rate == 7.8;
}

// Saturating, because a plain minus would overflow on the lowest 64-bit value.
std::int64_t negated(std::int64_t cents) { return tax::sub_saturating(0, cents); }

// round(amount × part ÷ whole); the whole is not 0.
std::int64_t share_of(std::int64_t amount, std::int64_t part, std::int64_t whole) {
  // The product is formed in floating point, where two large cent amounts cannot overflow as
  // integers would. A share of 2380 in a base of 10000 out of 11900 gives 2000.
  return records::round_to_cents(static_cast<double>(amount) * static_cast<double>(part) /
                                 static_cast<double>(whole));
}

std::string year_text(std::string_view date) {
  return std::string(date.substr(0, std::min<std::size_t>(4, date.size())));
}

// Looks up the model dated for the year and falls back to the current one. The flag beside it
// tells the two apart: true for a dated entry, false for the fallback.
tax::ModelInEffect tax_model_of_year(const vault::ProfileTimelines& timelines, std::string_view year) {
  if (std::optional<std::string> dated = vault::value_on_date(timelines.tax_models, year))
    return {*dated, true};
  return {timelines.current_tax_model, false};
}

// The first entry of the year wins. No entry is different from an entry of 0: without one, finish
// writes no Kz 39 and keeps its hint.
std::optional<std::int64_t> special_prepayment_of(const vault::ProfileTimelines& timelines,
                                                  std::int32_t year) {
  for (const auto& [entry_year, cents] : timelines.vat_extensions) {
    if (entry_year == year) return cents;
  }
  return std::nullopt;
}

// How a row's receipt stands to the small-business rule in effect on the
// decisive date: its earliest payment before the end of the service, else
// that end.
tax::SmallBusinessConflict small_business_conflict_of(const SettledReceipt& row,
                                                      const std::optional<std::string>& earliest,
                                                      const VatStatementContext& context) {
  tax::EarlierPaymentDate decisive = tax::earlier_payment_date(row.receipt, earliest);
  tax::ModelInEffect in_effect = tax_model_of_year(context.timelines, year_text(decisive.date));
  std::string effective =
      tax::effective_tax_model(context.smallBusiness.ends, in_effect.model, row.receipt.id, decisive.date);
  return tax::small_business_case_conflict(row.receipt, effective, in_effect);
}

// The figures of one occurrence of a row, in EUR cents.
struct Amounts {
  std::int64_t vat = 0;
  std::int64_t deductible = 0;
  std::int64_t base = 0;
};

// Collects one period's figures. The rows, context and facts are only referenced and must outlive
// the builder. The order of use is construction, walk once per row, then finish once.
class StatementBuilder {
 public:
  StatementBuilder(std::span<const SettledReceipt> all, const tax::Period& period,
                   const VatStatementContext& context, const StatementRowFacts& facts)
      : all_(all),
        period_(period),
        context_(context),
        facts_(facts),
        ends_(context.smallBusiness.ends),
        basis_(vault::vat_basis_settings(context.timelines)),
        asset_sales_(facts.assetSales) {
    Result<tax::TextRange> range = tax::period_date_range(period, tax::FiscalYearSettings::calendar());
    // A period without a date range leaves range_ empty. in_period is then false for any date, so
    // no row counts, and finish still returns a statement.
    if (range) range_ = *range;
    year_ = year_text(range_.from);
    // Must come after range_ is set, because prepare compares dates with it.
    prepare();
  }

  void walk(const SettledReceipt& row);
  VatStatement finish();

 private:
  // Dates are compared as text.
  bool in_period(std::string_view date) const { return !range_.from.empty() && range_.contains(date); }
  bool dated_in_period(const std::optional<std::string>& date) const { return date && in_period(*date); }
  // Takes the position from the row's address, so the row must be an element of all_ itself. A
  // copy, such as the one made in amounts_of, would give a meaningless index into the facts.
  std::size_t position_of(const SettledReceipt& row) const {
    return static_cast<std::size_t>(&row - all_.data());
  }
  // The VAT date of a row of `all_`.
  const std::optional<std::string>& tax_date_of(const SettledReceipt& row) const {
    return facts_.taxDates[position_of(row)];
  }

  void prepare();
  // The sign is +1 when the row counts on its VAT date, -1 when it is written off, and 0 when only
  // its advances are taken off at the end of the service.
  void occurrence(const SettledReceipt& row, int sign);
  void check_small_business_case(const SettledReceipt& row);
  void reduce_by_advances(const SettledReceipt& row);
  std::optional<Amounts> amounts_of(const SettledReceipt& row, int sign, bool agreed);
  void route(const SettledReceipt& row, int sign, const Amounts& amounts);
  void route_rate_part(std::string_view id, std::optional<double> rate, tax::ReductionVatPart::Kind kind,
                       std::int64_t base, std::int64_t vat);
  void route_standard_income(const SettledReceipt& row, const Amounts& amounts);
  void check_input_vat(const SettledReceipt& row, int sign, const Amounts& amounts);
  const tax::SmallBusinessEnd* counting_end() const;

  std::span<const SettledReceipt> all_;
  tax::Period period_;
  const VatStatementContext& context_;
  const StatementRowFacts& facts_;
  const tax::SmallBusinessEnds& ends_;
  tax::VatBasisSettings basis_;
  const tax::AssetSaleSet& asset_sales_;
  tax::TextRange range_;
  std::string year_;
  // Ids of the receipts that a cancellation dated in this period cancels; occurrence gives these
  // no hint about being unpaid.
  std::unordered_set<std::string> cancelled_in_period_;
  VatLines lines_;
  HintSet hints_;
  SummaryReport summary_;
  // The part of the exempt line that comes from small-business income, kept apart so that finish
  // can tell whether the line holds anything else.
  std::int64_t small_business_turnover_ = 0;
  std::int64_t private_car_use_ = 0;
};

// Runs before any row is walked, since a cancellation may stand after the receipt it cancels. The
// id is read without a check because the facts list only rows that have one as cancellations.
void StatementBuilder::prepare() {
  for (std::size_t position : facts_.cancellations) {
    if (dated_in_period(facts_.taxDates[position]))
      cancelled_in_period_.insert(*all_[position].receipt.cancelsReceiptId);
  }
  for (std::size_t position : facts_.creditNoteWriteOffs) {
    if (dated_in_period(all_[position].writeOffDate))
      hints_.add(VatHintKind::own_credit_note_written_off, all_[position].receipt.id);
  }
}

// A row can count up to three times, each on a date of its own: an invoice due in March and
// written off in June adds its amounts in March and takes them back in June. With both dates in
// one period, both are booked there.
void StatementBuilder::walk(const SettledReceipt& row) {
  const Receipt& receipt = row.receipt;
  // The facts already leave these rows out of their walked list, but a caller may also pass
  // positions of its own choice, so they are tested again here.
  if (tax::is_invoice_draft(receipt) || tax::is_non_invoice_document(receipt) || receipt.taxPayment) return;

  bool counts = dated_in_period(tax_date_of(row));
  // An unpaid row of nothing counts only for the advances it deducts.
  if (counts && !row.paymentDate && tax::euro_cents(receipt.grossAmount) == 0 &&
      row.advanceDeductionsCents.empty())
    counts = false;
  if (counts) occurrence(row, +1);

  if (dated_in_period(row.writeOffDate)) occurrence(row, -1);

  if (dated_in_period(facts_.advanceServiceEnds[position_of(row)])) occurrence(row, 0);
}

// Takes one occurrence from its amounts to route. The steps build on each other: refunds and
// advances change the amounts, so hints given before them show the full base, while route sees
// only what is left.
void StatementBuilder::occurrence(const SettledReceipt& row, int sign) {
  const Receipt& receipt = row.receipt;
  // Comes before the amounts are worked out, so the conflict is reported even for a row that
  // cannot be valued.
  check_small_business_case(row);
  if (sign == 0) {
    reduce_by_advances(row);
    return;
  }
  if (sign < 0 && receipt.kind == "income") hints_.add(VatHintKind::written_off_rest, receipt.id);

  const bool agreed = facts_.agreed[position_of(row)];
  std::optional<Amounts> found = amounts_of(row, sign, agreed);
  // amounts_of has already added the hint that says why there is no amount.
  if (!found) return;
  Amounts amounts = *found;

  // A split found here replaces the usual amounts and ends the occurrence. It is taken from the
  // row and knows no sign, so a write-off is negated here: a net of 10000 is booked as -10000. The
  // line gets no tax, which goes only into the hint.
  if (std::optional<tax::VatSplitOfGross> split = tax::vat_split_of_gross(row, ends_)) {
    std::int64_t net = sign < 0 ? negated(split->netCents) : split->netCents;
    std::int64_t vat = sign < 0 ? negated(split->vatCents) : split->vatCents;
    lines_.add(split->rate == 7 ? Kind::standard7 : Kind::standard19, net, 0);
    hints_.add(VatHintKind::small_business_ended, receipt.id, net, vat);
    return;
  }

  if (tax::small_business_end_position(row, ends_) == tax::SmallBusinessEndPosition::paid_after_end)
    hints_.add(VatHintKind::small_business_paid_after, receipt.id, amounts.base);

  // Only income that counts without any payment or write-off is reported as unpaid. Credits,
  // cancellations and receipts cancelled within the period are left out, as is a base of 0.
  if (sign > 0 && !row.paymentDate && !row.writeOffDate && receipt.kind == "income" && amounts.base != 0 &&
      !tax::is_credit_or_cancellation(receipt) && !cancelled_in_period_.contains(receipt.id)) {
    hints_.add(tax::is_standard_income(receipt) ? VatHintKind::taxable_unpaid : VatHintKind::income_unpaid,
               receipt.id, amounts.base);
  }

  std::int64_t gross = tax::euro_cents(receipt.grossAmount);
  std::int64_t open_refund = row.openRefundCents;
  // A refund still open lowers base and tax in proportion to the gross. With a gross of 11900, a
  // base of 10000, a tax of 1900 and 2380 open, 2000 and 380 go off, leaving 8000 and 1520. The
  // test for a gross of 0 guards the division in share_of.
  if (agreed && open_refund != 0 && gross != 0) {
    std::int64_t refund = share_of(open_refund, amounts.base, gross);
    hints_.add(VatHintKind::refund_open, receipt.id, refund);
    // The refund takes up the whole base, so nothing is left to route.
    if (refund == amounts.base) return;
    amounts.vat = tax::sub_saturating(amounts.vat, share_of(open_refund, amounts.vat, gross));
    amounts.base = tax::sub_saturating(amounts.base, refund);
    amounts.deductible = 0;
  }

  // Untaxed income has only a base to correct. The open refund and the advances are gathered in
  // one deduction and taken off at the end: a base of 100000 with advances of 30000 leaves 70000.
  if (tax::is_untaxed_income(row, asset_sales_)) {
    std::int64_t deduction = 0;
    if (gross != 0 && open_refund != 0) {
      std::int64_t refund = share_of(open_refund, amounts.base, gross);
      if (refund != 0) hints_.add(VatHintKind::refund_open, receipt.id, refund);
      if (refund == amounts.base) return;
      deduction = refund;
    }
    bool in_euros = receipt.currency == "EUR";
    // Advances come off only where the invoice counts, not where it is written off. They are
    // subtracted only for a receipt in EUR; in another currency a hint stands in for the
    // subtraction.
    if (sign > 0) {
      std::int64_t advances = 0;
      for (std::int64_t cents : row.advanceDeductionsCents) advances = tax::add_saturating(advances, cents);
      if (in_euros) {
        deduction = tax::add_saturating(deduction, advances);
      } else if (advances != 0) {
        hints_.add(VatHintKind::income_eur_missing, receipt.id);
      }
    }
    if (!in_euros && row.paymentDate) hints_.add(VatHintKind::income_bank_rate, receipt.id, amounts.base);
    amounts.base = tax::sub_saturating(amounts.base, deduction);
  }

  // Deviating splits matter only where VAT is reported, so an ordinary expense without deductible
  // tax gets no hint.
  if (row.vatSplitsDeviate && sign > 0) {
    bool standard_expense = receipt.kind == "expense" && receipt.taxCase == "standard";
    bool reverse_charge_expense = receipt.kind == "expense" && receipt.taxCase == "reverse-charge";
    if (tax::is_standard_income(receipt) || (standard_expense && amounts.deductible != 0) ||
        reverse_charge_expense)
      hints_.add(VatHintKind::vat_rate, receipt.id);
  }

  route(row, sign, amounts);
}

// The conflict was worked out per row in statement_row_facts; here it only becomes a hint, and the
// amounts stay as they are.
void StatementBuilder::check_small_business_case(const SettledReceipt& row) {
  switch (facts_.smallBusinessConflicts[position_of(row)]) {
    case tax::SmallBusinessConflict::income_taxed_after_change:
      hints_.add(VatHintKind::small_business_income, row.receipt.id);
      break;
    case tax::SmallBusinessConflict::tax_on_small_business:
      hints_.add(VatHintKind::small_business_tax, row.receipt.id);
      break;
    case tax::SmallBusinessConflict::none:
      break;
  }
}

// Advances received before the service was performed were taxed when paid;
// the final invoice's turnover shrinks by them in the period of the service.
void StatementBuilder::reduce_by_advances(const SettledReceipt& row) {
  // Without the parts there is nothing to subtract. The hint tells the user, and the turnover is
  // not reduced.
  if (!row.reductionVatParts) {
    hints_.add(VatHintKind::taxable_eur_missing, row.receipt.id);
    return;
  }
  for (const tax::ReductionVatPart& part : *row.reductionVatParts) {
    // Negated, so that a part with a net of 10000 and a VAT of 1900 at 19 % adds -10000 and -1900
    // to the line.
    route_rate_part(row.receipt.id, part.rate, part.kind, negated(part.netCents), negated(part.vatCents));
  }
}

// Values a row in one of three ways: as the agreed invoice, by its payment, or as an unpaid
// receipt. When a figure is missing it adds a hint and returns nothing, so a caller need not
// report again.
std::optional<Amounts> StatementBuilder::amounts_of(const SettledReceipt& row, int sign, bool agreed) {
  const Receipt& receipt = row.receipt;
  Amounts amounts;
  if (row.paymentDate && agreed && tax::income_needs_eur_vat_amount(receipt)) {
    // Due when agreed: valued as the invoice, not as the payment.
    SettledReceipt unpaid = row;
    // Clearing the payment on a copy makes receipt_eur_amounts treat the row as unpaid; the row in
    // all_ keeps its payment.
    unpaid.paymentDate.reset();
    unpaid.paidAmountEur.reset();
    std::optional<tax::ReceiptEurAmounts> eur = tax::receipt_eur_amounts(unpaid);
    if (!eur) {
      hints_.add(VatHintKind::taxable_eur_missing, receipt.id);
      return std::nullopt;
    }
    amounts = {eur->vatCents, eur->deductibleVatCents, eur->baseCents};
  } else if (row.paymentDate) {
    std::optional<tax::EurAmounts> eur = tax::eur_amounts_for_payment(receipt, row.paidAmountEur);
    std::optional<std::int64_t> base = tax::net_eur_cents(row);
    // A row with a reporting class of its own is not valued either, even when both amounts are
    // there.
    if (!eur || !base || tax::vat_reporting_class(row)) {
      hints_.add(agreed ? VatHintKind::taxable_eur_missing : VatHintKind::tax_attention, receipt.id);
      return std::nullopt;
    }
    amounts = {eur->vatCents, eur->deductibleVatCents, *base};
  } else {
    std::optional<tax::ReceiptEurAmounts> eur = tax::receipt_eur_amounts(row);
    if (!eur) {
      // The order picks the hint: a tax-exempt EU purchase is named as such before the agreed
      // basis is looked at, and only then do expense and income differ.
      VatHintKind kind = tax::is_tax_exempt_eu_purchase(row) ? VatHintKind::acquisitions_imports
                         : agreed                            ? VatHintKind::taxable_eur_missing
                         : receipt.kind == "expense"         ? VatHintKind::input_vat_eur_missing
                                                             : VatHintKind::income_eur_missing;
      hints_.add(kind, receipt.id);
      return std::nullopt;
    }
    amounts = {eur->vatCents, eur->deductibleVatCents, eur->baseCents};
  }
  // A write-off takes back all three figures, so the later steps add them without looking at the
  // sign.
  if (sign < 0) amounts = {negated(amounts.vat), negated(amounts.deductible), negated(amounts.base)};
  return amounts;
}

// The first branch that fits decides, so the order matters: special supplies are tested before the
// general tax cases. A row that fits no branch adds nothing. Taxes owed and taxes deducted go to
// separate lines, and the balance brings them together.
void StatementBuilder::route(const SettledReceipt& row, int sign, const Amounts& amounts) {
  const Receipt& receipt = row.receipt;
  const std::string& id = receipt.id;
  std::int64_t base = amounts.base;
  std::int64_t vat = amounts.vat;
  std::int64_t deductible = amounts.deductible;
  bool income = receipt.kind == "income";
  bool expense = receipt.kind == "expense";
  const std::string& tax_case = receipt.taxCase;
  tax::CountryClass region = row.countryClass;
  using enum tax::CountryClass;

  // Tested before the other supplies to EU countries, because this one gets a hint of its own and
  // no entry in the summary report.
  if (income && tax::is_new_vehicle_supply(receipt)) {
    lines_.add(Kind::new_vehicle_supply, base, 0);
    hints_.add(VatHintKind::new_vehicle_report, id, base);
  } else if (income && tax::vat_exempt_export_income(row, asset_sales_)) {
    lines_.add(Kind::intra_eu_supply, base, 0);
    hints_.add(VatHintKind::summary_report, id, base);
    summary_.add(row, "L", base);
    // The row is reported as an intra-EU supply although its tax case says otherwise, so the user
    // is told.
    if (tax_case != "intra-eu-supply") hints_.add(VatHintKind::tax_exempt_intra_eu_supply, id, base);
  } else if (expense && tax_case == "standard") {
    // Only the deductible part is booked, not the full tax. The checks that follow add hints but
    // leave this line unchanged.
    lines_.add(Kind::input_vat, 0, deductible);
    check_input_vat(row, sign, amounts);
  } else if (expense && tax_case == "reverse-charge") {
    // Reverse charge books the tax twice, once as owed and once as deductible. With a base of
    // 10000 and 1900 for both, the balance does not move; with only part deductible, the rest is
    // owed.
    if (tax::is_eu_goods_acquisition(row)) {
      bool reduced = receipt.vatRate && *receipt.vatRate == 7;
      lines_.add(reduced ? Kind::acquisition7 : Kind::acquisition19, base, vat);
      lines_.add(Kind::acquisition_input_vat, 0, deductible);
    } else if (region == unknown) {
      // Without a country no line fits the tax owed, so only the deduction is booked. The tax
      // travels in the hint instead, and finish starts the balance with it; dropping it from the
      // hint would make the balance too low.
      lines_.add(Kind::reverse_charge_input_vat, 0, deductible);
      hints_.add(VatHintKind::reverse_charge_expense_country, id, base, vat);
    } else {
      lines_.add(region == eu_member ? Kind::eu_service_received : Kind::other_reverse_charge_received, base,
                 vat);
      lines_.add(Kind::reverse_charge_input_vat, 0, deductible);
    }
  } else if (expense && tax::is_tax_exempt_eu_purchase(row)) {
    // An acquisition without tax on the receipt gets no line, only the hint.
    hints_.add(VatHintKind::acquisitions_imports, id, base);
  } else if (income && tax_case == "tax-exempt") {
    // Services abroad come first, then other exempt income from third countries; whatever is left
    // counts as exempt without deduction.
    if (tax::is_tax_exempt_service_abroad(row, asset_sales_)) {
      bool eu_service = region == eu_member;
      lines_.add(eu_service ? Kind::eu_service_not_taxable : Kind::other_not_taxable, base, 0);
      hints_.add(VatHintKind::tax_exempt_income_abroad, id, base);
      if (eu_service) {
        hints_.add(VatHintKind::summary_report, id, base);
        summary_.add(row, "S", base);
      }
    } else if (tax::vat_exempt_third_country_income(row, asset_sales_)) {
      lines_.add(Kind::other_exempt_with_deduction, base, 0);
      hints_.add(VatHintKind::tax_exempt_income_abroad, id, base);
    } else {
      lines_.add(Kind::exempt_without_deduction, base, 0);
      // Northern Ireland is treated as outside the EU unless goods are sold.
      bool outside_eu = region == third_country ||
                        (region == northern_ireland && !tax::is_goods_sale(receipt, asset_sales_));
      hints_.add(outside_eu ? VatHintKind::tax_exempt_income_third_country : VatHintKind::tax_exempt_income,
                 id, base);
    }
  } else if (income && tax_case == "reverse-charge") {
    // The recipient's country picks the line. An EU recipient also needs an entry in the summary
    // report, and an unknown country gives a hint but no line, so that turnover is missing from
    // the lines until the country is known.
    switch (region) {
      case germany:
        lines_.add(Kind::recipient_owes_tax, base, 0);
        break;
      case eu_member:
        lines_.add(Kind::eu_service_not_taxable, base, 0);
        hints_.add(VatHintKind::summary_report, id, base);
        summary_.add(row, "S", base);
        break;
      case northern_ireland:
      case third_country:
        lines_.add(Kind::other_not_taxable, base, 0);
        break;
      case unknown:
        hints_.add(VatHintKind::reverse_charge_income_country, id, base);
        break;
      case no_recipient:
        break;
    }
  } else if (income && tax_case == "small-business") {
    lines_.add(Kind::exempt_without_deduction, base, 0);
    small_business_turnover_ = tax::add_saturating(small_business_turnover_, base);
  } else if (income && tax_case == "standard") {
    route_standard_income(row, amounts);
  }
}

// Books one part of a turnover by its rate, for the shares of an invoice as well as for the
// negated parts of its advances. Both take the same way, so a reduction lands on the line its rate
// would have used.
void StatementBuilder::route_rate_part(std::string_view id, std::optional<double> rate,
                                       tax::ReductionVatPart::Kind kind, std::int64_t base,
                                       std::int64_t vat) {
  using PartKind = tax::ReductionVatPart::Kind;
  if (kind == PartKind::not_counted) return;
  // The hint does not end the method; the taxed margin is still booked on the line of its rate.
  if (kind == PartKind::margin) hints_.add(VatHintKind::margin_scheme, id, base, vat);
  if (rate == 19.0) {
    lines_.add(Kind::standard19, base, vat);
  } else if (rate == 7.0) {
    lines_.add(Kind::standard7, base, vat);
  } else if (rate == 0.0) {
    hints_.add(VatHintKind::zero_rate_income, id, base);
    lines_.add(Kind::zero_rate, base, vat);
  } else if (vat == 0) {
    hints_.add(VatHintKind::untaxed_income, id, base);
  } else {
    lines_.add(Kind::other_rate, base, vat);
  }
}

void StatementBuilder::route_standard_income(const SettledReceipt& row, const Amounts& amounts) {
  const Receipt& receipt = row.receipt;
  std::int64_t gross = tax::gross_eur(row).transform(tax::euro_cents).value_or(0);
  std::vector<tax::RateShare> shares = tax::split_amounts_over_vat_rates(
      receipt, gross, tax::DeductionTotals{amounts.base, amounts.vat, amounts.deductible}, false);
  // No shares means that the whole amount goes to the single rate on the receipt.
  if (shares.empty()) {
    route_rate_part(receipt.id, receipt.vatRate, tax::ReductionVatPart::Kind::regular, amounts.base,
                    amounts.vat);
    return;
  }
  for (const tax::RateShare& share : shares) {
    using PartKind = tax::ReductionVatPart::Kind;
    // A share without a margin mark is regular turnover. Of a marked share, only the taxed part is
    // booked; the rest is passed on as not counted and dropped by route_rate_part.
    PartKind kind = !share.margin                                 ? PartKind::regular
                    : *share.margin == records::MarginPart::taxed ? PartKind::margin
                                                                  : PartKind::not_counted;
    route_rate_part(receipt.id, share.rate, kind, share.netCents, share.vatCents);
  }
}

// Adds hints on deductions that need a second look. The first three do not depend on a deductible
// amount; the checks on foreign tax do, and stop at the first reason found so that a receipt gets
// that hint once per call.
void StatementBuilder::check_input_vat(const SettledReceipt& row, int sign, const Amounts& amounts) {
  const Receipt& receipt = row.receipt;
  std::int64_t deductible = amounts.deductible;
  // The deductible amount is already negative in a write-off, so it is negated for display: -1900
  // is shown as 1900.
  if (sign < 0 && row.creditNoteWriteOff)
    hints_.add(VatHintKind::credit_note_written_off, receipt.id, std::nullopt, negated(deductible));
  if (!row.creditNoteReceiptIds.empty()) {
    hints_.add(VatHintKind::credit_note_after_discount, receipt.id);
    for (const std::string& credit_note : row.creditNoteReceiptIds)
      hints_.add(VatHintKind::credit_note_after_discount, credit_note);
  }
  if (row.unsettledAdvance) hints_.add(VatHintKind::unsettled_advance, receipt.id, std::nullopt, deductible);
  if (deductible == 0) return;
  bool foreign_region = row.countryClass == tax::CountryClass::eu_member ||
                        row.countryClass == tax::CountryClass::third_country;
  // A foreign partner with a German VAT ID is not reported here; its rates are still checked
  // below.
  if (foreign_region && !row.partnerVatId.starts_with("DE")) {
    hints_.add(VatHintKind::foreign_input_vat, receipt.id, std::nullopt, deductible);
    return;
  }
  for (const tax::VatSplitCents& split : tax::vat_split_cents(receipt)) {
    // One split with tax at an unusual rate is enough, for example 20 %, and the hint then carries
    // the whole deductible amount. A split without tax is passed over whatever its rate.
    if (split.vatCents != 0 && !is_average_rate(split.rate)) {
      hints_.add(VatHintKind::foreign_input_vat, receipt.id, std::nullopt, deductible);
      return;
    }
  }
}

// The end of the small-business rule in the period's year, once it lies
// within or before the period.
const tax::SmallBusinessEnd* StatementBuilder::counting_end() const {
  if (range_.to.empty()) return nullptr;
  auto end = ends_.find(year_);
  if (end == ends_.end() || end->second.date > range_.to) return nullptr;
  return &end->second;
}

// Completes the statement in a fixed order: entries without a receipt first, then the hints that
// look at the lines, then the fields and the balance, and last the take calls that hand over hints
// and report. Lines added after shown would be missing from the fields.
VatStatement StatementBuilder::finish() {
  const i18n::Language language = i18n::interface_language();
  for (const GiftCorrection& gift : context_.giftCorrections) {
    if (gift.amountCents == 0 || !in_period(gift.date)) continue;
    // A gift takes back input VAT, so the line gets the negated amount while the hint shows it as
    // it is.
    lines_.add(Kind::input_vat, 0, negated(gift.amountCents));
    hints_.add(VatHintKind::gift_input_vat, gift.receiptId, std::nullopt, gift.amountCents);
  }
  for (const PrivateUseEntry& entry : context_.privateUse) {
    if (entry.category != private_car_use_category || !in_period(entry.date)) continue;
    // The entry is booked as a base with no tax of its own. The same sum is kept in
    // private_car_use_ so that the statement can also show it separately.
    lines_.add(Kind::standard19, entry.amountCents, 0);
    private_car_use_ = tax::add_saturating(private_car_use_, entry.amountCents);
  }
  const tax::SmallBusinessEnd* end = counting_end();
  auto founding = context_.smallBusiness.foundingYearCandidates.find(year_);
  if (!range_.to.empty() && founding != context_.smallBusiness.foundingYearCandidates.end() &&
      founding->second.date <= range_.to) {
    hints_.add(VatHintKind::founding_year_limit);
  }
  // Added in every statement, whether or not a purchase raised it.
  hints_.add(VatHintKind::acquisitions_imports);
  bool december = period_.kind == tax::PeriodKind::month && period_.number == 12;
  if (december) hints_.add(VatHintKind::special_prepayment);
  // The extra sentence appears only when the supplies leave a base; supplies and corrections that
  // add up to 0 do not need it.
  const VatLineSums* intra_eu = lines_.find(Kind::intra_eu_supply);
  if (intra_eu != nullptr && intra_eu->baseCents != 0) {
    hints_.append_sentence(VatHintKind::summary_report, "core-accounting.vatHintSummaryReportExemption");
  }

  VatStatement statement;
  statement.period = tax::period_key(period_);
  statement.label = tax::period_label(period_, language, tax::FiscalYearSettings::calendar());

  // This tax stands in no line, so the balance has to start with it. It must be read before the
  // hints are taken.
  std::int64_t balance = hints_.tax_of(VatHintKind::reverse_charge_expense_country);
  // counting_end also returns an end from an earlier period of the year, so the date is tested
  // again: Kz 70 belongs only in the period that holds the change.
  if (end != nullptr && !end->receiptId.empty() && range_.contains(end->date) &&
      context_.smallBusiness.smallBusinessYears.contains(year_)) {
    VatField regular_from = vat_field(Kind::regular_from);
    regular_from.date = end->date;
    statement.fields.push_back(std::move(regular_from));
  }
  // The lines follow Kz 70 and come before Kz 39, which keeps the order of the return.
  VatLines::Shown shown = lines_.shown();
  balance = tax::add_saturating(balance, shown.balanceCents);
  for (VatField& field : shown.fields) statement.fields.push_back(std::move(field));
  if (december) {
    // Only the December return sets off the prepayment: a balance of 50000 with 12000 prepaid
    // becomes 38000. The hint added above asks for a value that is now there, so it is removed.
    if (std::optional<std::int64_t> prepayment = special_prepayment_of(context_.timelines, period_.year)) {
      VatField line = vat_field(Kind::special_prepayment);
      line.taxCents = *prepayment;
      statement.fields.push_back(std::move(line));
      hints_.remove(VatHintKind::special_prepayment);
      balance = tax::sub_saturating(balance, *prepayment);
    }
  }
  statement.balance = vat_field(Kind::balance);
  statement.balance.taxCents = balance;

  for (std::size_t position : facts_.vatPayments) {
    // Used without a check because the facts list only rows for which this same call gave a VAT
    // payment.
    std::optional<tax::TaxPaymentCents> payment = tax::tax_payment_cents(all_[position]);
    if (payment->taxPayment.period != statement.period) continue;
    // recordedCents stays empty until a payment for this period is found, so no payment at all can
    // be told from payments that add up to 0.
    statement.recordedCents = tax::add_saturating(statement.recordedCents.value_or(0), payment->cents);
  }

  // The first day of the period decides which basis the note names.
  std::string_view basis_key =
      basis_.agreed_on(range_.from) ? "core-accounting.vatAgreedNote" : "core-accounting.vatReceivedNote";
  statement.basisNote = i18n::translate(language, basis_key);
  statement.germanBasisNote = i18n::translate(i18n::Language::de, basis_key);
  if (end != nullptr) {
    statement.note = tax::small_business_end_text(language, *end);
    statement.germanNote = tax::small_business_end_text(i18n::Language::de, *end);
  }
  const VatLineSums* exempt = lines_.find(Kind::exempt_without_deduction);
  std::int64_t exempt_base = exempt == nullptr ? 0 : exempt->baseCents;
  // The turnover is shown only when the exempt line holds nothing but small-business income. If
  // both are 123456, it shows 123400; with other exempt income on the line, it shows 0.
  statement.smallBusinessTurnoverCents =
      exempt_base == small_business_turnover_ ? floor_to_euros(small_business_turnover_) : 0;
  statement.privateCarUseCents = private_car_use_;
  statement.hints = hints_.take();
  std::tie(statement.summaryReport, statement.summaryReportEntries) = summary_.take();
  return statement;
}

// Shared by the overloads below, which differ only in the rows they walk; it keeps the order of
// walking first and finishing last in one place.
VatStatement build(std::span<const SettledReceipt> all, const tax::Period& period,
                   const VatStatementContext& context, const StatementRowFacts& facts, auto&& walk_rows) {
  StatementBuilder builder(all, period, context, facts);
  walk_rows(builder);
  return builder.finish();
}

}  // namespace

// Several rows may share a receipt id, one per payment. The smaller text is the earlier date as
// long as dates are written year first, so "2026-02-10" replaces "2026-03-05". Repayments of
// financing do not count as payments here.
std::unordered_map<std::string, std::string> earliest_payment_dates(std::span<const SettledReceipt> rows) {
  std::unordered_map<std::string, std::string> earliest;
  for (const SettledReceipt& row : rows) {
    if (row.financingRepayment || !row.paymentDate) continue;
    auto [at, inserted] = earliest.try_emplace(row.receipt.id, *row.paymentDate);
    if (!inserted && *row.paymentDate < at->second) at->second = *row.paymentDate;
  }
  return earliest;
}

// Gathers what does not depend on a period, so one result can serve several statements built from
// the same rows and context. Five vectors or lists are looked up later by position: those reserved
// below hold one entry per row, while the others list only the positions that qualify.
StatementRowFacts statement_row_facts(std::span<const SettledReceipt> all,
                                      const VatStatementContext& context) {
  StatementRowFacts facts{.earliest = earliest_payment_dates(all), .assetSales = tax::asset_sale_set(all)};
  const tax::VatBasisSettings basis = vault::vat_basis_settings(context.timelines);
  facts.taxDates.reserve(all.size());
  facts.agreed.reserve(all.size());
  facts.smallBusinessConflicts.reserve(all.size());
  facts.advanceServiceEnds.reserve(all.size());
  for (std::size_t position = 0; position < all.size(); ++position) {
    const SettledReceipt& row = all[position];
    const Receipt& receipt = row.receipt;
    facts.taxDates.push_back(
        tax::tax_date_after_small_business_end(row, facts.assetSales, context.smallBusiness.ends, basis));
    // Only standard income can be agreed; other rows stay false and are valued by payment or as
    // unpaid receipts.
    bool agreed = false;
    if (tax::is_standard_income(receipt)) {
      if (std::optional<tax::StandardIncomeTaxDate> point = tax::standard_income_tax_date(row, basis))
        agreed = point->serviceBased;
    }
    facts.agreed.push_back(agreed);
    auto earliest = facts.earliest.find(receipt.id);
    facts.smallBusinessConflicts.push_back(small_business_conflict_of(
        row, earliest == facts.earliest.end() ? std::nullopt : std::optional<std::string>(earliest->second),
        context));
    std::optional<std::string> service_end;
    // Set only for an invoice that deducts advances, and only if the agreed basis holds at the end
    // of its service. walk then takes the advances off in the period of that date.
    if (tax::is_standard_income(receipt) && !tax::is_credit_or_cancellation(receipt) &&
        !row.advanceDeductionsCents.empty()) {
      std::string end = tax::service_or_invoice_dates(row).second;
      if (basis.agreed_on(end)) service_end = std::move(end);
    }
    // Pushed even when empty; a gap would shift the entries of all later rows.
    facts.advanceServiceEnds.push_back(std::move(service_end));

    // Payments and written-off credit notes are collected before the filter below, because tax
    // payment rows are not walked and would otherwise never reach finish.
    if (std::optional<tax::TaxPaymentCents> payment = tax::tax_payment_cents(row);
        payment && payment->taxPayment.tax == "vat")
      facts.vatPayments.push_back(position);
    if (receipt.kind == "income" && row.creditNoteWriteOff && row.writeOffDate)
      facts.creditNoteWriteOffs.push_back(position);
    if (tax::is_invoice_draft(receipt) || tax::is_non_invoice_document(receipt) || receipt.taxPayment)
      continue;
    facts.walked.push_back(position);
    // Filled only for rows that are walked, so a draft cancellation does not mark its receipt as
    // cancelled.
    if (receipt.cancelsReceiptId) facts.cancellations.push_back(position);
  }
  return facts;
}

VatStatement build_vat_statement(std::span<const SettledReceipt> all, const tax::Period& period,
                                 const VatStatementContext& context, const StatementRowFacts& facts) {
  return build(all, period, context, facts, [&](StatementBuilder& builder) {
    // Only a row with one of its dates in the period counts in the statement.
    const Result<tax::TextRange> range = tax::period_date_range(period, tax::FiscalYearSettings::calendar());
    if (!range || range->from.empty()) return;
    const auto inside = [&](const std::optional<std::string>& date) {
      return date && range->contains(*date);
    };
    for (std::size_t position : facts.walked) {
      const SettledReceipt& row = all[position];
      // Mirrors the three dates tested in walk. A further date there must be added here too, or
      // its rows would be passed over.
      if (inside(facts.taxDates[position]) || inside(row.writeOffDate) ||
          inside(facts.advanceServiceEnds[position]))
        builder.walk(row);
    }
  });
}

VatStatement build_vat_statement(std::span<const SettledReceipt> all, const tax::Period& period,
                                 const VatStatementContext& context) {
  // Works out the facts for this one call; for several periods it is cheaper to build them once
  // and use the overload above.
  return build_vat_statement(all, period, context, statement_row_facts(all, context));
}

VatStatement build_vat_statement(std::span<const SettledReceipt> all, std::span<const std::size_t> positions,
                                 const tax::Period& period, const VatStatementContext& context) {
  // The facts cover all rows, not just the chosen ones, because positions index the full span.
  // Cancellations, written-off credit notes and VAT payments of the other rows therefore still
  // reach the statement.
  const StatementRowFacts facts = statement_row_facts(all, context);
  return build(all, period, context, facts, [&](StatementBuilder& builder) {
    for (std::size_t position : positions) builder.walk(all[position]);
  });
}

}  // namespace moraven::elster
