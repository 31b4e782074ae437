/*
 * Holds what each receipt adds to the small-business figures, so that a change to a few receipts
 * means taking out their old share and adding the new one. take_all builds the shares from
 * scratch, take_receipts exchanges some of them, and years() turns the counters and the turnover
 * per year into the result. New payments are counted last, because that depends on which receipts
 * are asset sales. Counters must go down by exactly what they went up, so each part remembers what
 * it brought.
 */
#include "tax/small_business_kept.hpp"

#include <algorithm>

namespace moraven::tax {

namespace {

// A year of four digits whose year before and year after have four digits
// as well, as the years worked out from a date's year do.
bool plain_year(std::string_view year) {
  // Texts of equal length compare like numbers here, so the range is 1001 to 9998: "1000" is
  // refused because the year before it is 999, and "9999" because the year after it has five
  // digits.
  if (year.size() != 4 || !std::ranges::all_of(year, [](char c) { return c >= '0' && c <= '9'; })) return false;
  return year > "1000" && year < "9999";
}

void each_once(std::vector<std::string>& texts) {
  std::ranges::sort(texts);
  texts.erase(std::ranges::unique(texts).begin(), texts.end());
}

// Counts each text once more; true when it was not counted before.
bool count_in(std::map<std::string, std::size_t, std::less<>>& counts, const std::string& text) {
  return ++counts[text] == 1;
}

// Counts each text once less; true when it is counted no more.
bool count_out(std::map<std::string, std::size_t, std::less<>>& counts, const std::string& text) {
  const auto found = counts.find(text);
  // The count goes down inside the condition. A text that was not counted also gives false. One
  // that reaches zero is erased, because years() reads the keys of these maps as the years in use.
  if (found == counts.end() || --found->second > 0) return false;
  counts.erase(found);
  return true;
}

}  // namespace

bool KeptSmallBusinessYears::take_all(std::span<const SettledReceipt> slices,
                                      const std::function<std::string_view(std::size_t)>& owner_of) {
  *this = KeptSmallBusinessYears();
  // Each receipt's slices together, in the order the receipts first come.
  std::vector<std::pair<std::string_view, std::vector<const SettledReceipt*>>> owners;
  // The keys are views of what owner_of returned, so those ids must stay alive until the parts are
  // filled below.
  std::unordered_map<std::string_view, std::size_t> place;
  for (std::size_t at = 0; at < slices.size(); ++at) {
    const std::string_view owner = owner_of(at);
    if (slices[at].receipt.id != owner) return false;
    const auto [found, fresh] = place.try_emplace(owner, owners.size());
    if (fresh) owners.emplace_back(owner, std::vector<const SettledReceipt*>());
    owners[found->second].second.push_back(&slices[at]);
  }
  std::vector<Part*> parts;
  parts.reserve(owners.size());
  parts_.reserve(owners.size());
  for (const auto& [id, of_receipt] : owners) {
    Part& part = parts_[std::string(id)];
    take_dates(of_receipt, part);
    for (const std::string& name : part.saleNames) count_in(saleNames_, name);
    for (const std::string& cancelled : part.cancels) cancellers_[cancelled].emplace(id);
    parts.push_back(&part);
  }
  // Every receipt named as a sale, or cancelling one, counts as a sale; the
  // years' payments are put in order once.
  for (const auto& [name, _] : saleNames_) sales_.insert(name);
  // A second pass is needed: is_sale looks through the sale names of all receipts, and a later
  // receipt may name an earlier one.
  for (const auto& [id, _] : owners)
    if (is_sale(std::string(id))) sales_.emplace(id);
  std::map<std::string, std::vector<OrderedPayment>, std::less<>> of_year;
  for (std::size_t at = 0; at < owners.size(); ++at)
    for (OrderedPayment& payment : take_payments(owners[at].second, *parts[at])) {
      auto year = of_year.find(std::string_view(payment.date).substr(0, 4));
      if (year == of_year.end()) year = of_year.emplace(payment.date.substr(0, 4), std::vector<OrderedPayment>()).first;
      year->second.push_back(std::move(payment));
    }
  for (auto& [year, payments] : of_year) turnover_[year].assign(std::move(payments));
  return true;
}

// Works in three passes: exchange what the named receipts bring, bring sales_ up to date for the
// ids in `moved`, then count the payments of the receipts in `taken`. The counting waits because a
// receipt handled late in the first pass can still make an earlier one a sale.
bool KeptSmallBusinessYears::take_receipts(const std::set<std::string, std::less<>>& receipt_ids,
                                           const SlicesOf& slices_of) {
  const auto spoilt = [this] {
    *this = KeptSmallBusinessYears();
    return false;
  };
  // The receipts whose place among the asset sales may have moved: a sale
  // named by another receipt, and every receipt that cancels it.
  std::set<std::string> moved;
  // If r1 starts to name r2 as its sale and r3 cancels r2, both r2 and r3 land in `moved`, though
  // neither was changed itself.
  const auto named_anew = [&](const std::string& name) {
    moved.insert(name);
    if (const auto found = cancellers_.find(name); found != cancellers_.end())
      moved.insert(found->second.begin(), found->second.end());
  };
  std::unordered_map<std::string, std::vector<const SettledReceipt*>> taken;
  for (const std::string& id : receipt_ids) {
    std::vector<const SettledReceipt*> slices = slices_of(id);
    if (!std::ranges::all_of(slices, [&](const SettledReceipt* slice) { return slice->receipt.id == id; }))
      return spoilt();
    Part& part = parts_[id];
    forget_dates(part);
    for (const std::string& name : part.saleNames)
      if (count_out(saleNames_, name)) named_anew(name);
    for (const std::string& cancelled : part.cancels) {
      auto& cancelling = cancellers_[cancelled];
      cancelling.erase(id);
      if (cancelling.empty()) cancellers_.erase(cancelled);
    }
    // Must come before the part is reset, as the part's own list says which payments to take out
    // of the years.
    if (!forget_payments(part)) return spoilt();
    part = Part();
    take_dates(slices, part);
    for (const std::string& name : part.saleNames)
      if (count_in(saleNames_, name)) named_anew(name);
    for (const std::string& cancelled : part.cancels) cancellers_[cancelled].insert(id);
    moved.insert(id);
    taken.emplace(id, std::move(slices));
  }
  // The payments of a receipt whose place among the sales moved are counted
  // anew; its slices are as they were.
  for (const std::string& id : moved) {
    // is_sale answers from the counters after the changes, while sales_ still holds the earlier
    // answer. An id can be named as a sale without having a part, so sales_ is updated before the
    // part is looked up.
    const bool sale = is_sale(id);
    if (sale == sales_.contains(id)) continue;
    if (sale) sales_.insert(id);
    else sales_.erase(id);
    const auto part = parts_.find(id);
    if (part == parts_.end() || taken.contains(id)) continue;
    if (!forget_payments(part->second)) return spoilt();
    std::vector<const SettledReceipt*> slices = slices_of(id);
    if (!std::ranges::all_of(slices, [&](const SettledReceipt* slice) { return slice->receipt.id == id; }))
      return spoilt();
    taken.emplace(id, std::move(slices));
  }
  for (const auto& [id, slices] : taken) {
    // A receipt with no slices left has already had its dates and payments taken out, so its part
    // can go.
    if (slices.empty()) {
      parts_.erase(id);
      continue;
    }
    for (OrderedPayment& payment : take_payments(slices, parts_.at(id)))
      turnover_[payment.date.substr(0, 4)].add(std::move(payment));
  }
  return true;
}

std::optional<SmallBusinessYears> KeptSmallBusinessYears::years(std::optional<std::int32_t> founding_year) const {
  if (oddYears_ > 0 || oddPayments_ > 0) return std::nullopt;
  std::set<std::string, std::less<>> dated;
  for (const auto& [year, _] : datedYears_) dated.insert(dated.end(), year);
  std::set<std::string> small_business;
  for (const auto& [year, _] : smallBusinessYears_) small_business.insert(small_business.end(), year);
  return years_from_totals(
      dated, std::move(small_business),
      [this](const std::string& year) {
        // A year without payments has no entry, since forget_payments erases emptied ones; default
        // totals stand in for it.
        const auto found = turnover_.find(year);
        return found == turnover_.end() ? YearTotals() : found->second.totals();
      },
      founding_year);
}

void KeptSmallBusinessYears::forget_dates(const Part& part) {
  // oddYears_ counts distinct years, not receipts: with two receipts dated in "20x5" it is 1, and
  // it falls to 0 only when the second is forgotten.
  for (const std::string& year : part.datedYears)
    if (count_out(datedYears_, year) && !plain_year(year)) --oddYears_;
  for (const std::string& year : part.smallBusinessYears) count_out(smallBusinessYears_, year);
}

void KeptSmallBusinessYears::take_dates(const std::vector<const SettledReceipt*>& slices, Part& part) {
  for (const SettledReceipt* slice : slices) {
    const Receipt& receipt = slice->receipt;
    const bool small_business_income = is_small_business_income(receipt);
    for_each_dated_year(*slice, [&](std::string_view year) {
      part.datedYears.emplace_back(year);
      if (small_business_income) part.smallBusinessYears.emplace_back(year);
    });
    if (receipt.asset && receipt.asset->disposal && receipt.asset->disposal->saleReceiptId)
      part.saleNames.push_back(*receipt.asset->disposal->saleReceiptId);
    if (receipt.cancelsReceiptId) part.cancels.push_back(*receipt.cancelsReceiptId);
  }
  // After this a receipt adds at most 1 to a counter however many slices it has: three slices
  // dated 2024 raise that year by 1. forget_dates relies on the same lists.
  for (auto* texts : {&part.datedYears, &part.smallBusinessYears, &part.saleNames, &part.cancels}) each_once(*texts);
  for (const std::string& year : part.datedYears)
    if (count_in(datedYears_, year) && !plain_year(year)) ++oddYears_;
  for (const std::string& year : part.smallBusinessYears) count_in(smallBusinessYears_, year);
}

// Looks one step along the cancellations: cancelling a named sale makes a sale, cancelling that
// cancellation does not by itself.
bool KeptSmallBusinessYears::is_sale(const std::string& receipt_id) const {
  if (saleNames_.contains(receipt_id)) return true;
  const auto part = parts_.find(receipt_id);
  return part != parts_.end() && std::ranges::any_of(part->second.cancels, [&](const std::string& cancelled) {
           return saleNames_.contains(cancelled);
         });
}

// Stops with false at the first payment its year does not hold, with the earlier ones already
// removed, so the caller then has to discard everything.
bool KeptSmallBusinessYears::forget_payments(Part& part) {
  for (const OrderedPayment& payment : part.payments) {
    if (!in_its_year(payment)) {
      --oddPayments_;
      continue;
    }
    const auto year = turnover_.find(std::string_view(payment.date).substr(0, 4));
    if (year == turnover_.end() || !year->second.remove(payment)) return false;
    if (year->second.empty()) turnover_.erase(year);
  }
  part.payments.clear();
  return true;
}

std::vector<OrderedPayment> KeptSmallBusinessYears::take_payments(const std::vector<const SettledReceipt*>& slices,
                                                                  Part& part) {
  std::vector<OrderedPayment> in_year;
  for (const SettledReceipt* slice : slices) {
    // The result depends on sales_ at this moment, so the payments must be taken again when the
    // receipt's place in it moves.
    const std::optional<std::int64_t> cents = counted_turnover_cents(*slice, sales_);
    if (!cents) continue;
    OrderedPayment payment{*slice->paymentDate, slice->receipt.id, *cents};
    if (in_its_year(payment)) in_year.push_back(payment);
    else ++oddPayments_;
    // Odd payments are remembered too, so that forget_payments can lower oddPayments_ again.
    part.payments.push_back(std::move(payment));
  }
  return in_year;
}

bool KeptSmallBusinessYears::in_its_year(const OrderedPayment& payment) {
  const std::string_view year = std::string_view(payment.date).substr(0, 4);
  // The year alone is not enough: "2025-13-01" starts with a plain year, so the text range has the
  // last word.
  if (!plain_year(year)) return false;
  auto range = ranges_.find(year);
  if (range == ranges_.end())
    range = ranges_.emplace(std::string(year), calendar_year_range(year)).first;
  return range->second.contains(payment.date);
}

}  // namespace moraven::tax
