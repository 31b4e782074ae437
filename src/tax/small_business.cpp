#include "tax/small_business.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>

#include "i18n/format.hpp"
#include "i18n/translate.hpp"
#include "records/money.hpp"
#include "tax/cents.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

// A year text read as a signed integer with an optional sign.
std::optional<std::int64_t> parse_year(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return value;
}

std::string year_text_of(std::string_view date) { return std::string(date.substr(0, 4)); }

const Receipt& receipt_of(const Receipt& receipt) { return receipt; }
const Receipt& receipt_of(const SettledReceipt& part) { return part.receipt; }

template <class Item>
AssetSaleSet collect_asset_sales(std::span<const Item> items) {
  AssetSaleSet sales;
  for (const Item& item : items) {
    const Receipt& receipt = receipt_of(item);
    if (receipt.asset && receipt.asset->disposal && receipt.asset->disposal->saleReceiptId) {
      sales.insert(*receipt.asset->disposal->saleReceiptId);
    }
  }
  AssetSaleSet with_cancellations = sales;
  for (const Item& item : items) {
    const Receipt& receipt = receipt_of(item);
    if (receipt.cancelsReceiptId && sales.contains(*receipt.cancelsReceiptId))
      with_cancellations.insert(receipt.id);
  }
  return with_cancellations;
}

bool counts_as_turnover_case(const SettledReceipt& part, const AssetSaleSet& sales) {
  const std::string& tax_case = part.receipt.taxCase;
  return tax_case == "standard" || tax_case == "unassigned" || tax_case == "small-business" ||
         vat_exempt_export_income(part, sales) || vat_exempt_third_country_income(part, sales) ||
         (tax_case == "reverse-charge" && part.countryClass == CountryClass::germany);
}

bool pair_less(std::string_view date_a, std::string_view id_a, std::string_view date_b,
               std::string_view id_b) {
  if (date_a != date_b) return date_a < date_b;
  return id_a < id_b;
}

}  // namespace

AssetSaleSet asset_sale_set(std::span<const records::Receipt> receipts) {
  return collect_asset_sales(receipts);
}
AssetSaleSet asset_sale_set(std::span<const SettledReceipt> receipts) {
  return collect_asset_sales(receipts);
}

bool is_excluded_from_turnover(const records::Receipt& receipt, const AssetSaleSet& asset_sales) {
  return asset_sales.contains(receipt.id) || receipt.category == "Anlagenverkauf";
}

bool is_counted_turnover(const records::Receipt& receipt, const AssetSaleSet& asset_sales) {
  return receipt.kind == "income" && !receipt.taxPayment && !is_excluded_from_turnover(receipt, asset_sales);
}

bool is_small_business_income(const records::Receipt& receipt) {
  return receipt.kind == "income" && receipt.taxCase == "small-business" && !is_invoice_draft(receipt) &&
         !is_non_invoice_document(receipt) && !receipt.taxPayment;
}

namespace {

// A payment counted as turnover, its texts viewed in the payments of a year.
struct Payment {
  std::string_view date;
  std::string_view receiptId;
  std::int64_t cents = 0;
};

void put_in_order(std::vector<Payment>& payments) {
  std::sort(payments.begin(), payments.end(), [](const Payment& a, const Payment& b) {
    return std::tie(a.date, a.receiptId, a.cents) < std::tie(b.date, b.receiptId, b.cents);
  });
}

template <class Visit>
void for_each_payment(const TurnoverPayments& payments, Visit visit) {
  std::string_view texts = payments.texts;
  for (const TurnoverPayments::Shape& shape : payments.shapes) {
    visit(Payment{texts.substr(0, shape.dateSize), texts.substr(shape.dateSize, shape.idSize), shape.cents});
    texts.remove_prefix(shape.dateSize + shape.idSize);
  }
}

// The payments that count as turnover, whatever their year, worked out once
// for all the years asked about and grouped by the first four characters of
// their date, in the order of the receipts. Their texts are copied side by
// side, so that comparing a year with the last call's and putting it in
// order reads memory close together instead of reaching into every receipt.
class Turnover {
 public:
  explicit Turnover(std::span<const SettledReceipt> receipts) {
    const AssetSaleSet sales = asset_sale_set(receipts);
    // Most payments fall in the year of the one before them.
    TurnoverPayments* group = nullptr;
    std::string_view group_text;
    for (const SettledReceipt& part : receipts) {
      const Receipt& receipt = part.receipt;
      // The cheap tests first: most parts are expenses or unpaid.
      if (!part.paymentDate || !is_counted_turnover(receipt, sales)) continue;
      if (is_invoice_draft(receipt) || is_non_invoice_document(receipt) || !gross_eur(part)) continue;
      if (!counts_as_turnover_case(part, sales)) continue;
      std::optional<EurAmounts> eur = eur_amounts_for_payment(receipt, part.paidAmountEur);
      if (!eur) continue;
      const std::string_view date = *part.paymentDate;
      const std::string_view text = date.substr(0, 4);
      if (group == nullptr || text != group_text) {
        const auto found = groups_.try_emplace(std::string(text)).first;
        group = &found->second;
        group_text = found->first;
      }
      group->texts.append(date).append(receipt.id);
      group->shapes.push_back(
          {static_cast<std::uint32_t>(date.size()), static_cast<std::uint32_t>(receipt.id.size()), eur->netCents});
    }
  }

  // The payments whose dates start as the range's ends both do, which hold
  // all of the range; none when the ends start differently.
  const TurnoverPayments* group_of(const TextRange& range) const {
    static const TurnoverPayments none;
    const std::string_view text = std::string_view(range.from).substr(0, 4);
    if (text.size() != 4 || !range.to.starts_with(text)) return nullptr;
    const auto found = groups_.find(text);
    return found == groups_.end() ? &none : &found->second;
  }

  // The payments within the range, viewed in this turnover.
  std::vector<Payment> within(const TextRange& range) const {
    std::vector<Payment> payments;
    if (range.from.empty()) return payments;
    const auto take = [&](const Payment& payment) {
      if (range.contains(payment.date)) payments.push_back(payment);
    };
    if (const TurnoverPayments* group = group_of(range)) {
      for_each_payment(*group, take);
    } else {
      for (const auto& [_, group] : groups_) for_each_payment(group, take);
    }
    return payments;
  }

 private:
  std::map<std::string, TurnoverPayments, std::less<>> groups_;
};

TextRange calendar_year_range(std::string_view year) {
  return period_range_of_key(year, FiscalYearSettings::calendar());
}

// The payments added up in order, and where the sum first passed each limit.
KeptTurnoverYear year_figures(std::vector<Payment> payments) {
  KeptTurnoverYear year;
  put_in_order(payments);
  const auto crossing = [](const Payment& payment) {
    return CrossingPoint{std::string(payment.date), std::string(payment.receiptId)};
  };
  for (const Payment& payment : payments) {
    year.totalCents = add_saturating(year.totalCents, payment.cents);
    if (!year.over25k && year.totalCents > small_business_limit_cents) year.over25k = crossing(payment);
    if (!year.over100k && year.totalCents > small_business_hard_limit_cents) year.over100k = crossing(payment);
  }
  return year;
}

// The figures of the years asked about, taken from those of the last call
// where a year's payments are the same, and kept for the next call.
class YearFigures {
 public:
  YearFigures(const Turnover& turnover, KeptTurnoverYears& kept) : turnover_(turnover), kept_(kept) {}
  YearFigures(const YearFigures&) = delete;
  YearFigures& operator=(const YearFigures&) = delete;
  ~YearFigures() { kept_ = std::move(made_); }

  const KeptTurnoverYear& of(const std::string& year) {
    if (const auto found = made_.find(year); found != made_.end()) return found->second;
    const TextRange range = calendar_year_range(year);
    const TurnoverPayments* group = turnover_.group_of(range);
    if (auto before = kept_.extract(year); before && group && before.mapped().payments == *group)
      return made_.insert(std::move(before)).position->second;
    KeptTurnoverYear figures = year_figures(turnover_.within(range));
    if (group) figures.payments = *group;
    return made_.emplace(year, std::move(figures)).first->second;
  }

  SmallBusinessCheck check_of_year(const std::string& year) {
    SmallBusinessCheck check;
    if (std::optional<std::int64_t> number = parse_year(year))
      check.previousYearTotalCents = of(fmt::format("{}", *number - 1)).totalCents;
    const KeptTurnoverYear& figures = of(year);
    check.yearTotalCents = figures.totalCents;
    check.over25k = figures.over25k;
    check.over100k = figures.over100k;
    if (check.previousYearTotalCents > small_business_limit_cents)
      check.findings.emplace_back("previous-year-over");
    if (check.over100k) check.findings.emplace_back("year-over-100k");
    if (check.yearTotalCents > small_business_limit_cents) check.findings.emplace_back("year-over-25k");
    return check;
  }

 private:
  const Turnover& turnover_;
  KeptTurnoverYears& kept_;
  KeptTurnoverYears made_;
};

}  // namespace

std::vector<TurnoverEntry> year_turnover_entries(std::span<const SettledReceipt> receipts,
                                                 std::string_view year) {
  const Turnover turnover(receipts);
  std::vector<Payment> payments = turnover.within(calendar_year_range(year));
  put_in_order(payments);
  std::vector<TurnoverEntry> entries;
  for (const Payment& payment : payments)
    entries.push_back({std::string(payment.date), std::string(payment.receiptId), payment.cents});
  return entries;
}

SmallBusinessCheck small_business_year_check(std::span<const SettledReceipt> receipts,
                                             std::string_view year) {
  KeptTurnoverYears none;
  return YearFigures(Turnover(receipts), none).check_of_year(std::string(year));
}

SmallBusinessYears small_business_years(std::span<const SettledReceipt> receipts,
                                        std::optional<std::int32_t> founding_year) {
  KeptTurnoverYears none;
  return small_business_years(receipts, founding_year, none);
}

SmallBusinessYears small_business_years(std::span<const SettledReceipt> receipts,
                                        std::optional<std::int32_t> founding_year, KeptTurnoverYears& kept) {
  SmallBusinessYears result;
  std::set<std::string, std::less<>> years;
  // Most dates fall in the year before them: that one is not looked up again.
  std::string_view last_year;
  for (const SettledReceipt& part : receipts) {
    std::string service_end = service_period_of(part.receipt).second;
    const bool small_business_income = is_small_business_income(part.receipt);
    for (const std::string* date :
         std::array<const std::string*, 2>{part.paymentDate ? &*part.paymentDate : nullptr, &service_end}) {
      if (date == nullptr || date->size() < 4) continue;
      const std::string_view year = std::string_view(*date).substr(0, 4);
      if (small_business_income) result.smallBusinessYears.emplace(year);
      if (year != last_year) last_year = *years.emplace(year).first;
    }
  }
  // Every year with a date, and the year after it.
  std::set<std::string> candidates(years.begin(), years.end());
  for (const std::string& year : years)
    if (std::optional<std::int64_t> number = parse_year(year))
      candidates.insert(fmt::format("{}", *number + 1));
  std::optional<std::string> founding =
      founding_year.transform([](std::int32_t y) { return fmt::format("{}", y); });
  const Turnover turnover(receipts);
  YearFigures figures(turnover, kept);
  for (const std::string& year : candidates) {
    SmallBusinessCheck check = figures.check_of_year(year);
    std::optional<SmallBusinessEnd> end;
    if (check.previousYearTotalCents > small_business_limit_cents) {
      end = SmallBusinessEnd{year + "-01-01", ""};
    } else if (founding && *founding == year) {
      end = check.over25k;
    } else {
      end = check.over100k;
    }
    if (end) result.ends.emplace(year, *end);
    if (!founding && check.previousYearTotalCents == 0 && result.smallBusinessYears.contains(year) &&
        check.over25k) {
      result.foundingYearCandidates.emplace(year, *check.over25k);
    }
  }
  return result;
}

std::vector<std::pair<std::string, SmallBusinessEnd>> small_business_years_list(
    std::span<const SettledReceipt> receipts, std::optional<std::int32_t> founding_year) {
  SmallBusinessYears years = small_business_years(receipts, founding_year);
  return {years.ends.begin(), years.ends.end()};
}

SmallBusinessCheck small_business_findings(std::span<const SettledReceipt> receipts,
                                           const records::AccountingProfile& profile, std::string_view year) {
  SmallBusinessCheck check = small_business_year_check(receipts, year);
  if (profile.foundingYear && fmt::format("{}", *profile.foundingYear) == year) {
    for (std::string& finding : check.findings) {
      if (finding == "year-over-25k") finding = "founding-year-over-25k";
    }
  }
  return check;
}

std::string effective_tax_model(const SmallBusinessEnds& ends, std::string_view model,
                                std::string_view receipt_id, std::string_view date) {
  if (model != "small-business") return std::string(model);
  if (date.size() < 4) return "small-business";
  auto found = ends.find(year_text_of(date));
  if (found == ends.end()) return "small-business";
  const SmallBusinessEnd& end = found->second;
  bool ended = date >= end.date || receipt_id == end.receiptId;
  return ended ? "standard" : "small-business";
}

std::string effective_tax_model_at_year_start(const SmallBusinessEnds& ends, std::string_view model,
                                              std::string_view year) {
  return effective_tax_model(ends, model, "", std::string(year) + "-01-01");
}

namespace {

// The positions of the receipts that deduct input VAT on a date whose tax
// model in force is not the standard one. A receipt that deducts nothing
// (+0) has nothing to lose.
template <class ModelOfYear>
std::vector<std::size_t> deductions_outside(const SmallBusinessEnds& ends,
                                            std::span<const SettledReceipt> receipts,
                                            ModelOfYear model_of_year) {
  std::vector<std::size_t> found;
  for (std::size_t position = 0; position < receipts.size(); ++position) {
    const SettledReceipt& part = receipts[position];
    const double deductible = part.receipt.deductibleVatAmount;
    if (deductible == 0 && !std::signbit(deductible)) continue;
    std::string date = service_or_invoice_dates(part).second;
    std::string model = model_of_year(date.substr(0, std::min<std::size_t>(4, date.size())));
    if (effective_tax_model(ends, model, part.receipt.id, date) != "standard") found.push_back(position);
  }
  return found;
}

void clear_deductible_vat_at(std::span<SettledReceipt> receipts, std::span<const std::size_t> positions) {
  for (std::size_t position : positions) receipts[position].receipt.deductibleVatAmount = 0;
}

}  // namespace

std::vector<std::size_t> deductions_outside_standard(const SmallBusinessEnds& ends,
                                                     std::span<const SettledReceipt> receipts,
                                                     std::span<const DatedTaxModel> dated_models,
                                                     std::string_view base_model) {
  return deductions_outside(ends, receipts, [&](std::string_view year) {
    const DatedTaxModel* newest = nullptr;
    for (const DatedTaxModel& entry : dated_models) {
      if (entry.fromYear <= year && (newest == nullptr || entry.fromYear >= newest->fromYear))
        newest = &entry;
    }
    return newest != nullptr ? newest->model : std::string(base_model);
  });
}

std::span<const SettledReceipt> without_deductible_vat_at(std::span<const SettledReceipt> receipts,
                                                          std::span<const std::size_t> positions,
                                                          std::vector<SettledReceipt>& changed) {
  if (positions.empty()) return receipts;
  changed.assign(receipts.begin(), receipts.end());
  clear_deductible_vat_at(changed, positions);
  return changed;
}

void clear_deductible_vat_by_profile(const SmallBusinessEnds& ends, std::span<SettledReceipt> receipts,
                                     const records::AccountingProfile& profile) {
  // The profile itself carries only the model in effect now; what applied
  // before `taxModelFrom` lives in the profile's history, which callers
  // that have it pass to deductions_outside_standard.
  clear_deductible_vat_at(
      receipts, deductions_outside(ends, receipts, [&](std::string_view) { return profile.taxModel; }));
}

SmallBusinessEndPosition small_business_end_position(const SettledReceipt& part,
                                                     const SmallBusinessEnds& ends) {
  using enum SmallBusinessEndPosition;
  const Receipt& receipt = part.receipt;
  if (ends.empty() || !is_small_business_income(receipt)) return untouched;
  std::string service_end = service_period_of(receipt).second;
  const std::optional<std::string>& paid = part.paymentDate;
  auto service_entry = service_end.size() >= 4 ? ends.find(year_text_of(service_end)) : ends.end();
  if (service_entry != ends.end() &&
      (service_end >= service_entry->second.date || receipt.id == service_entry->second.receiptId)) {
    if (!paid) return unpaid_after_end;
    if (!pair_less(*paid, receipt.id, service_entry->second.date, service_entry->second.receiptId)) {
      return taxable_after_end;
    }
  } else if (!paid) {
    return untouched;
  }
  if (paid->size() < 4) return untouched;
  auto payment_entry = ends.find(year_text_of(*paid));
  if (payment_entry == ends.end()) return untouched;
  const SmallBusinessEnd& end = payment_entry->second;
  if (pair_less(*paid, receipt.id, end.date, end.receiptId)) return untouched;
  if (receipt.id == end.receiptId) return taxable_after_end;
  if (service_end < end.date) return paid_after_end;
  return taxable_after_end;
}

std::optional<std::string> tax_date_after_small_business_end(const SettledReceipt& part,
                                                             const AssetSaleSet& asset_sales,
                                                             const SmallBusinessEnds& ends,
                                                             const VatBasisSettings& basis) {
  switch (small_business_end_position(part, ends)) {
    case SmallBusinessEndPosition::taxable_after_end:
      return part.paymentDate;
    case SmallBusinessEndPosition::unpaid_after_end:
      return std::nullopt;
    case SmallBusinessEndPosition::paid_after_end:
    case SmallBusinessEndPosition::untouched:
      return tax_date(part, asset_sales, basis);
  }
  return tax_date(part, asset_sales, basis);
}

SmallBusinessConflict small_business_case_conflict(const records::Receipt& receipt,
                                                   std::string_view effective_model,
                                                   const ModelInEffect& in_effect) {
  using enum SmallBusinessConflict;
  if (receipt.kind != "income") return none;
  if (effective_model == "standard" && receipt.taxCase == "small-business") {
    if (in_effect.model != "standard") return none;
    return in_effect.dated ? income_taxed_after_change : none;
  }
  if (effective_model == "small-business" && !receipt.taxPayment) {
    if (receipt.taxCase == "unassigned" || receipt.taxCase == "standard" ||
        receipt.taxCase == "intra-eu-supply") {
      return tax_on_small_business;
    }
    if (std::fabs(receipt.vatAmount) > 0.005) return tax_on_small_business;
  }
  return none;
}

std::string small_business_end_text(i18n::Language language, const SmallBusinessEnd& end) {
  std::int64_t year = parse_year(year_text_of(end.date)).value_or(0);
  if (!end.receiptId.empty()) {
    return i18n::translate(language, "core-accounting.regularTaxationFromSale",
                           {{"year", year},
                            {"date", i18n::format_date(language, end.date)},
                            {"regularFrom", "70"},
                            {"next", year + 1}});
  }
  return i18n::translate(language, "core-accounting.regularTaxationFromJanuary",
                         {{"before", year - 1}, {"year", year}, {"regularFrom", "70"}});
}

std::optional<VatSplitOfGross> vat_split_of_gross(const SettledReceipt& part, const SmallBusinessEnds& ends) {
  if (small_business_end_position(part, ends) != SmallBusinessEndPosition::taxable_after_end)
    return std::nullopt;
  std::int64_t gross = gross_eur(part).transform(euro_cents).value_or(0);
  double rate = part.receipt.vatRate && *part.receipt.vatRate == 7 ? 7 : 19;
  std::int64_t net = records::round_to_cents(static_cast<double>(gross) * 100.0 / (100.0 + rate));
  return VatSplitOfGross{rate, net, records::sub_cents(gross, net).value_or(0), 0};
}

}  // namespace moraven::tax
