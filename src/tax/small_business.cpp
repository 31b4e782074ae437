/*
 * Works out when the small-business scheme ends for a year and what that end means for the
 * receipts around it. Payments counted as turnover are gathered by year in Turnover, whose totals
 * feed the yearly check and the map of ends. The later functions take that map and place a tax
 * model, an input VAT deduction or a single payment before or after the end. An end is a date
 * together with the id of the receipt that caused it, and the id may be empty. Dates and years are
 * compared as text throughout.
 */
#include "tax/small_business.hpp"

#include <fmt/format.h>

#include <algorithm>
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
#include "tax/small_business_turnover.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

std::string year_text_of(std::string_view date) { return std::string(date.substr(0, 4)); }

// These two overloads let collect_asset_sales run over plain and settled receipts with the same
// code.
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
  // The second pass looks up the untouched first set while adding to the copy. The result
  // therefore does not depend on the order of the receipts, and a receipt that cancels a
  // cancellation is not drawn in.
  AssetSaleSet with_cancellations = sales;
  for (const Item& item : items) {
    const Receipt& receipt = receipt_of(item);
    if (receipt.cancelsReceiptId && sales.contains(*receipt.cancelsReceiptId))
      with_cancellations.insert(receipt.id);
  }
  return with_cancellations;
}

// Orders payments by date, then by receipt id. Equal pairs are not less, so the very payment that
// causes an end counts as being at the end, not before it.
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
  // The category catches asset sales that no asset's disposal record names.
  return asset_sales.contains(receipt.id) || receipt.category == "Anlagenverkauf";
}

bool is_counted_turnover(const records::Receipt& receipt, const AssetSaleSet& asset_sales) {
  return receipt.kind == "income" && !receipt.taxPayment && !is_excluded_from_turnover(receipt, asset_sales);
}

// Shared by small_business_years and small_business_end_position, so a receipt that fails here
// neither marks a year as small-business nor is affected by an end.
bool is_small_business_income(const records::Receipt& receipt) {
  return receipt.kind == "income" && receipt.taxCase == "small-business" && !is_invoice_draft(receipt) &&
         !is_non_invoice_document(receipt) && !receipt.taxPayment;
}

namespace {

// The payments that count as turnover, whatever their year, worked out once
// for all the years asked about and grouped by the first four characters of
// their date; their texts are viewed in the receipts.
class Turnover {
 public:
  // The stored views point into the receipts, which must outlive this object.
  explicit Turnover(std::span<const SettledReceipt> receipts) {
    const AssetSaleSet sales = asset_sale_set(receipts);
    // Most payments fall in the year of the one before them.
    std::vector<PaymentView>* group = nullptr;
    std::string_view group_text;
    for (const SettledReceipt& part : receipts) {
      const std::optional<std::int64_t> cents = counted_turnover_cents(part, sales);
      if (!cents) continue;
      // Relies on counted_turnover_cents giving an amount only for a part that has a payment date.
      const std::string_view date = *part.paymentDate;
      const std::string_view text = date.substr(0, 4);
      // The map is searched only when the year changes. Keeping the pointer and the key view
      // across insertions works because std::map never moves its nodes; a vector or flat map would
      // break this.
      if (group == nullptr || text != group_text) {
        const auto found = groups_.try_emplace(std::string(text)).first;
        group = &found->second;
        group_text = found->first;
      }
      group->push_back({date, part.receipt.id, *cents});
    }
  }

  // The payments within the range, in order of date, receipt and amount.
  std::vector<PaymentView> within(const TextRange& range) const {
    std::vector<PaymentView> payments;
    // A range with an empty start selects nothing, rather than everything up to its end.
    if (range.from.empty()) return payments;
    const auto take = [&](const std::vector<PaymentView>& group) {
      for (const PaymentView& payment : group)
        if (range.contains(payment.date)) payments.push_back(payment);
    };
    // The payments whose dates start as the range's ends both do hold all of it.
    const std::string_view text = std::string_view(range.from).substr(0, 4);
    // A range from 2025-01-01 to 2025-12-31 needs the group "2025" alone. If the ends start
    // differently, all groups are scanned; the range check is applied in both cases.
    if (text.size() == 4 && range.to.starts_with(text)) {
      if (const auto found = groups_.find(text); found != groups_.end()) take(found->second);
    } else {
      for (const auto& [_, group] : groups_) take(group);
    }
    // Sorting by all three fields makes running totals independent of the order in which the
    // receipts arrive.
    std::ranges::sort(payments, [](const PaymentView& a, const PaymentView& b) {
      return std::tie(a.date, a.receiptId, a.cents) < std::tie(b.date, b.receiptId, b.cents);
    });
    return payments;
  }

  // The totals of each year asked about, worked out once.
  TotalsOfYear totals_of_year() const {
    // The function captures this, so it must not be called after the Turnover is gone. Its results
    // are copies, so callers hold no references into the cache.
    return [this](const std::string& year) {
      if (const auto found = totals_.find(year); found != totals_.end()) return found->second;
      return totals_.emplace(year, running_totals(within(calendar_year_range(year)))).first->second;
    };
  }

 private:
  std::map<std::string, std::vector<PaymentView>, std::less<>> groups_;
  mutable std::map<std::string, YearTotals> totals_;
};

}  // namespace

std::vector<TurnoverEntry> year_turnover_entries(std::span<const SettledReceipt> receipts,
                                                 std::string_view year) {
  std::vector<TurnoverEntry> entries;
  // The temporary Turnover is gone once the range is built, but the payments view the receipts,
  // not the Turnover, so the loop may still read them.
  for (const PaymentView& payment : Turnover(receipts).within(calendar_year_range(year)))
    entries.push_back({std::string(payment.date), std::string(payment.receiptId), payment.cents});
  return entries;
}

SmallBusinessCheck small_business_year_check(std::span<const SettledReceipt> receipts,
                                             std::string_view year) {
  // The temporary Turnover lives until the end of the full expression, long enough for
  // check_of_year to call the function it is given.
  return check_of_year(std::string(year), Turnover(receipts).totals_of_year());
}

SmallBusinessYears small_business_years(std::span<const SettledReceipt> receipts,
                                        std::optional<std::int32_t> founding_year) {
  std::set<std::string, std::less<>> years;
  std::set<std::string> small_business;
  for (const SettledReceipt& part : receipts) {
    const bool small_business_income = is_small_business_income(part.receipt);
    // Years are gathered from all parts, not just those with turnover; the second set keeps the
    // years in which small-business income occurs.
    for_each_dated_year(part, [&](std::string_view year) {
      years.emplace(year);
      if (small_business_income) small_business.emplace(year);
    });
  }
  const Turnover turnover(receipts);
  return years_from_totals(years, std::move(small_business), turnover.totals_of_year(), founding_year);
}

std::vector<std::pair<std::string, SmallBusinessEnd>> small_business_years_list(
    std::span<const SettledReceipt> receipts, std::optional<std::int32_t> founding_year) {
  SmallBusinessYears years = small_business_years(receipts, founding_year);
  return {years.ends.begin(), years.ends.end()};
}

SmallBusinessCheck small_business_findings(std::span<const SettledReceipt> receipts,
                                           const records::AccountingProfile& profile, std::string_view year) {
  SmallBusinessCheck check = small_business_year_check(receipts, year);
  // The totals and limits stay as they are; only the name of the finding changes. The year is
  // compared as text, so a founding year of 2025 matches "2025".
  if (profile.foundingYear && fmt::format("{}", *profile.foundingYear) == year) {
    for (std::string& finding : check.findings) {
      if (finding == "year-over-25k") finding = "founding-year-over-25k";
    }
  }
  return check;
}

// Models other than small-business pass through unchanged. Only the end entered for the date's own
// year is consulted, so an end in 2025 does not by itself affect 2026.
std::string effective_tax_model(const SmallBusinessEnds& ends, std::string_view model,
                                std::string_view receipt_id, std::string_view date) {
  if (model != "small-business") return std::string(model);
  if (date.size() < 4) return "small-business";
  auto found = ends.find(year_text_of(date));
  if (found == ends.end()) return "small-business";
  const SmallBusinessEnd& end = found->second;
  // With an end on 2025-06-10 caused by r7, 2025-06-09 is still small-business and 2025-06-10 is
  // standard. The receipt r7 is standard whatever its date, because the sale that causes the end
  // is itself taxed.
  bool ended = date >= end.date || receipt_id == end.receiptId;
  return ended ? "standard" : "small-business";
}

std::string effective_tax_model_at_year_start(const SmallBusinessEnds& ends, std::string_view model,
                                              std::string_view year) {
  // The empty id can match only an end without a receipt, the kind that small_business_end_text
  // describes as starting in January. An end on 2025-06-10 caused by a sale leaves the start of
  // 2025 as small-business.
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
    // Negative zero also compares equal to 0, so the sign bit tells them apart: +0 is skipped,
    // while -0 is examined like any other amount.
    if (deductible == 0 && !std::signbit(deductible)) continue;
    std::string date = service_or_invoice_dates(part).second;
    // The model is asked for by the year of the date, then adjusted for an end within that year. A
    // date shorter than four characters is passed on as it is.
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
      // Takes the latest entry that has begun by the year, and the later one in the list if two
      // begin together. With entries from 2023 and 2025, 2024 uses the one from 2023 and 2022
      // falls back to base_model.
      if (entry.fromYear <= year && (newest == nullptr || entry.fromYear >= newest->fromYear))
        newest = &entry;
    }
    return newest != nullptr ? newest->model : std::string(base_model);
  });
}

// With no positions the input comes back uncopied and changed is left alone. Otherwise the result
// views changed, which must then outlive it. The positions must index receipts, and receipts must
// not be a view of changed, since a vector cannot be assigned from its own elements.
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

// Looks first at the end in the year of the service, then at the end in the year of the payment,
// because the two may fall in different years. A service rendered after the end but paid before it
// falls through the first step and ends up untouched, as its payment came under the old rules.
SmallBusinessEndPosition small_business_end_position(const SettledReceipt& part,
                                                     const SmallBusinessEnds& ends) {
  using enum SmallBusinessEndPosition;
  const Receipt& receipt = part.receipt;
  if (ends.empty() || !is_small_business_income(receipt)) return untouched;
  std::string service_end = service_period_of(receipt).second;
  const std::optional<std::string>& paid = part.paymentDate;
  // A service end too short to hold a year finds no entry, leaving the decision to the payment
  // date.
  auto service_entry = service_end.size() >= 4 ? ends.find(year_text_of(service_end)) : ends.end();
  if (service_entry != ends.end() &&
      (service_end >= service_entry->second.date || receipt.id == service_entry->second.receiptId)) {
    if (!paid) return unpaid_after_end;
    // With an end on 2025-06-10, a service of 2025-06-20 paid on 2025-06-25 is taxable. Paid on
    // 2025-06-01, it goes on to the payment check below.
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
  // Applies to the receipt that caused the end too: an earlier share of it, paid before the end,
  // stays untouched.
  if (pair_less(*paid, receipt.id, end.date, end.receiptId)) return untouched;
  // Must come before the service check. The causing receipt may be for a service before the end
  // and would otherwise be classed as merely paid after it.
  if (receipt.id == end.receiptId) return taxable_after_end;
  // A service of 2024-12-15 paid on 2025-06-20, after an end on 2025-06-10, lands here.
  if (service_end < end.date) return paid_after_end;
  // Reached when the service falls in a later year without an end of its own, such as 2026-01-05
  // paid on 2025-07-01 after an end in June 2025.
  return taxable_after_end;
}

// A taxable share is dated by its payment, and a share still unpaid after the end has no tax date
// until it is paid. The other positions keep the ordinary tax date.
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
    // An old small-business receipt conflicts with standard taxation only if the standard model is
    // also the one in effect and that change is dated.
    if (in_effect.model != "standard") return none;
    return in_effect.dated ? income_taxed_after_change : none;
  }
  if (effective_model == "small-business" && !receipt.taxPayment) {
    if (receipt.taxCase == "unassigned" || receipt.taxCase == "standard" ||
        receipt.taxCase == "intra-eu-supply") {
      return tax_on_small_business;
    }
    // Tax cases not listed above conflict only if they carry VAT. Amounts up to half a cent count
    // as zero, and fabs makes negative VAT on cancellations count as well.
    if (std::fabs(receipt.vatAmount) > 0.005) return tax_on_small_business;
  }
  return none;
}

std::string small_business_end_text(i18n::Language language, const SmallBusinessEnd& end) {
  std::int64_t year = year_number(year_text_of(end.date)).value_or(0);
  // A receipt id means that a sale caused the end within the year, so the text names the date and
  // the following year. Without one, the text speaks of January and names the year before.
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
  // An unknown euro gross becomes 0 and yields a split of zeros rather than no split.
  std::int64_t gross = gross_eur(part).transform(euro_cents).value_or(0);
  // Only an explicit rate of 7 is kept; a missing rate or any other one is treated as 19.
  double rate = part.receipt.vatRate && *part.receipt.vatRate == 7 ? 7 : 19;
  // The VAT is the gross less the rounded net, so the two add up to the gross to the cent. A gross
  // of 10000 cents at 19 gives 8403.36, so net 8403 and VAT 1597.
  std::int64_t net = records::round_to_cents(static_cast<double>(gross) * 100.0 / (100.0 + rate));
  return VatSplitOfGross{rate, net, records::sub_cents(gross, net).value_or(0), 0};
}

}  // namespace moraven::tax
