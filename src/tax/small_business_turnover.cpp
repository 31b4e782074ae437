/*
 * Works out which paid shares count as small-business turnover, adds them up per calendar year and
 * derives when each year's small-business status ends. A share passes the turnover tests to become
 * net cents, ordered payments become totals with the points where limits were passed, and those
 * totals become checks and ends. The year calculations get their totals through a callback, so
 * they don't depend on how payments are stored. The block store reaches the same totals faster by
 * skipping blocks that can't contain a crossing, and falls back to adding one by one when the
 * 64-bit range is left.
 */
#include "tax/small_business_turnover.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "tax/cents.hpp"
#include "tax/period.hpp"
#include "tax/receipt_class.hpp"
#include "tax/vat_amounts.hpp"

namespace moraven::tax {

namespace {

bool counts_as_turnover_case(const SettledReceipt& part, const AssetSaleSet& sales) {
  const std::string& tax_case = part.receipt.taxCase;
  return tax_case == "standard" || tax_case == "unassigned" || tax_case == "small-business" ||
         vat_exempt_export_income(part, sales) || vat_exempt_third_country_income(part, sales) ||
         (tax_case == "reverse-charge" && part.countryClass == CountryClass::germany);
}

// Copies both texts, so a crossing point stays valid after the payments it was read from are gone.
CrossingPoint crossing_at(std::string_view date, std::string_view receipt_id) {
  return CrossingPoint{std::string(date), std::string(receipt_id)};
}

// Blocks grow to twice this many payments before they are split.
constexpr std::size_t kBlockPayments = 64;

}  // namespace

TextRange calendar_year_range(std::string_view year) {
  return period_range_of_key(year, FiscalYearSettings::calendar());
}

// `from_chars` takes a minus but no plus, so one plus is removed first and a second one is
// refused. The whole text must be used up: "2025" is read, "20x5" is not. Values stay within 32
// bits, which lets callers add or subtract a year without overflow.
std::optional<std::int64_t> year_number(std::string_view text) {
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

// The payments must already be in order, as the first one to lift the total above a limit is
// recorded and kept. With 20,000, 10,000 and -8,000 euros the second is the crossing, although the
// year ends at 22,000.
YearTotals running_totals(std::span<const PaymentView> in_order) {
  YearTotals year;
  for (const PaymentView& payment : in_order) {
    year.totalCents = add_saturating(year.totalCents, payment.cents);
    if (!year.over25k && year.totalCents > small_business_limit_cents)
      year.over25k = crossing_at(payment.date, payment.receiptId);
    if (!year.over100k && year.totalCents > small_business_hard_limit_cents)
      year.over100k = crossing_at(payment.date, payment.receiptId);
  }
  return year;
}

std::optional<std::int64_t> counted_turnover_cents(const SettledReceipt& part, const AssetSaleSet& asset_sales) {
  const Receipt& receipt = part.receipt;
  // The cheap tests first: most shares are expenses or unpaid.
  if (!part.paymentDate || !is_counted_turnover(receipt, asset_sales)) return std::nullopt;
  if (is_invoice_draft(receipt) || is_non_invoice_document(receipt) || !gross_eur(part)) return std::nullopt;
  if (!counts_as_turnover_case(part, asset_sales)) return std::nullopt;
  // Stays empty when no euro amounts can be worked out for the payment.
  return eur_amounts_for_payment(receipt, part.paidAmountEur).transform([](const EurAmounts& eur) {
    return eur.netCents;
  });
}

// Visits the same year twice when both dates fall in it, so `visit` has to cope with repeats.
void for_each_dated_year(const SettledReceipt& part, const std::function<void(std::string_view)>& visit) {
  // Kept in a variable because the loop below points to it; the pair it comes from is gone after
  // this line.
  const std::string service_end = service_period_of(part.receipt).second;
  for (const std::string* date :
       std::array<const std::string*, 2>{part.paymentDate ? &*part.paymentDate : nullptr, &service_end}) {
    if (date != nullptr && date->size() >= 4) visit(std::string_view(*date).substr(0, 4));
  }
}

SmallBusinessCheck check_of_year(const std::string& year, const TotalsOfYear& totals_of) {
  SmallBusinessCheck check;
  // A year text that can't be read leaves the previous total at zero.
  if (std::optional<std::int64_t> number = year_number(year))
    check.previousYearTotalCents = totals_of(fmt::format("{}", *number - 1)).totalCents;
  YearTotals totals = totals_of(year);
  check.yearTotalCents = totals.totalCents;
  check.over25k = std::move(totals.over25k);
  check.over100k = std::move(totals.over100k);
  if (check.previousYearTotalCents > small_business_limit_cents) check.findings.emplace_back("previous-year-over");
  if (check.over100k) check.findings.emplace_back("year-over-100k");
  // Looks at the final total, unlike the upper limit above, which looks at the crossing. A year
  // that rises to 30,000 euros and falls back to 20,000 has a lower crossing point but no such
  // finding.
  if (check.yearTotalCents > small_business_limit_cents) check.findings.emplace_back("year-over-25k");
  return check;
}

SmallBusinessYears years_from_totals(const std::set<std::string, std::less<>>& dated_years,
                                     std::set<std::string> small_business_years, const TotalsOfYear& totals_of,
                                     std::optional<std::int32_t> founding_year) {
  SmallBusinessYears result;
  result.smallBusinessYears = std::move(small_business_years);
  std::set<std::string> candidates(dated_years.begin(), dated_years.end());
  // Turnover in 2024 can end 2025 even if nothing is dated in 2025, so each readable year brings
  // its successor along.
  for (const std::string& year : dated_years)
    if (std::optional<std::int64_t> number = year_number(year)) candidates.insert(fmt::format("{}", *number + 1));
  std::optional<std::string> founding =
      founding_year.transform([](std::int32_t y) { return fmt::format("{}", y); });
  for (const std::string& year : candidates) {
    SmallBusinessCheck check = check_of_year(year, totals_of);
    std::optional<SmallBusinessEnd> end;
    // Comes first because a year that starts above the limit is over from its first day, whatever
    // happens in it and even if it is the founding year.
    if (check.previousYearTotalCents > small_business_limit_cents) {
      end = SmallBusinessEnd{year + "-01-01", ""};
    } else if (founding && *founding == year) {
      end = check.over25k;
    } else {
      end = check.over100k;
    }
    if (end) result.ends.emplace(year, *end);
    // A year can only be proposed as the founding year while none is given, and only with no
    // turnover before it. It must also hold small-business income and pass the lower limit.
    if (!founding && check.previousYearTotalCents == 0 && result.smallBusinessYears.contains(year) &&
        check.over25k) {
      result.foundingYearCandidates.emplace(year, *check.over25k);
    }
  }
  return result;
}

void YearTurnover::measure(Block& block) {
  // Adding in 128 bits keeps the sum exact where 64 bits could overflow. For 300, -100 and 50 the
  // running totals are 300, 200 and 250, so the sum is 250, the highest 300 and the lowest 200.
  __int128 sum = 0;
  block.highest = std::numeric_limits<std::int64_t>::min();
  block.lowest = std::numeric_limits<std::int64_t>::max();
  for (const OrderedPayment& payment : block.payments) {
    sum += payment.cents;
    block.highest = std::max(block.highest, sum);
    block.lowest = std::min(block.lowest, sum);
  }
  block.sum = sum;
}

std::vector<YearTurnover::Block>::iterator YearTurnover::block_for(const OrderedPayment& payment) {
  // Compares with the last payment of each block, so no block may ever be empty. Gives the end
  // when the payment comes after all others.
  return std::ranges::lower_bound(blocks_, payment, std::less<>(),
                                  [](const Block& block) -> const OrderedPayment& { return block.payments.back(); });
}

void YearTurnover::add(OrderedPayment payment) {
  totals_.reset();
  if (blocks_.empty()) {
    blocks_.emplace_back().payments.push_back(std::move(payment));
    measure(blocks_.back());
    return;
  }
  auto block = block_for(payment);
  // Later than everything held, so it joins the last block.
  if (block == blocks_.end()) --block;
  auto& payments = block->payments;
  // The position is found before the payment is moved from, since `std::move` only passes a
  // reference and `insert` does the moving.
  payments.insert(std::ranges::upper_bound(payments, payment), std::move(payment));
  if (payments.size() < 2 * kBlockPayments) {
    measure(*block);
    return;
  }
  Block back;
  back.payments.assign(std::make_move_iterator(payments.begin() + kBlockPayments),
                       std::make_move_iterator(payments.end()));
  // Drops the moved-out second half: a block of 128 becomes two of 64.
  payments.resize(kBlockPayments);
  measure(*block);
  measure(back);
  // Must come last, as inserting into `blocks_` invalidates `block` and `payments`.
  blocks_.insert(block + 1, std::move(back));
}

void YearTurnover::assign(std::vector<OrderedPayment> payments) {
  totals_.reset();
  blocks_.clear();
  std::ranges::sort(payments);
  // 150 payments give blocks of 64, 64 and 22, each with room to grow before it is split.
  for (std::size_t at = 0; at < payments.size(); at += kBlockPayments) {
    Block& block = blocks_.emplace_back();
    const auto from = payments.begin() + static_cast<std::ptrdiff_t>(at);
    block.payments.assign(std::make_move_iterator(from),
                          std::make_move_iterator(from + static_cast<std::ptrdiff_t>(
                                                             std::min(kBlockPayments, payments.size() - at))));
    measure(block);
  }
}

bool YearTurnover::remove(const OrderedPayment& payment) {
  const auto block = block_for(payment);
  if (block == blocks_.end()) return false;
  auto& payments = block->payments;
  const auto at = std::ranges::lower_bound(payments, payment);
  // Date, receipt id and amount must all match. Of several equal payments one is removed, and when
  // none is found the kept totals remain valid.
  if (at == payments.end() || *at != payment) return false;
  totals_.reset();
  payments.erase(at);
  // An emptied block has to go, because the search reads its last payment and `empty()` counts
  // blocks.
  if (payments.empty()) blocks_.erase(block);
  else measure(*block);
  return true;
}

const YearTotals& YearTurnover::totals() const {
  // Worked out on the first call after a change and then kept. The returned reference holds until
  // the next change.
  if (!totals_) totals_ = totals_by_blocks();
  return *totals_;
}

YearTotals YearTurnover::totals_by_blocks() const {
  YearTotals year;
  __int128 start = 0;
  // The first payment of the block after which the running total lies above the limit.
  const auto crossing_in = [&](const Block& block, std::int64_t limit) {
    __int128 total = start;
    for (const OrderedPayment& payment : block.payments) {
      total += payment.cents;
      if (total > limit) return crossing_at(payment.date, payment.receiptId);
    }
    return CrossingPoint{};  // not reached: the block's highest total lies above the limit
  };
  for (const Block& block : blocks_) {
    // Tested before anything is read from the block: beyond the 64-bit range the held total
    // differs from the exact one, so the whole year is added up again with the limits of that
    // range.
    if (start + block.highest > std::numeric_limits<std::int64_t>::max() ||
        start + block.lowest < std::numeric_limits<std::int64_t>::min())
      return totals_one_by_one();
    // With 24,000 euros before the block and a highest total of 3,000 in it, the running total
    // reaches 27,000, so the crossing lies here and only this block is walked.
    if (!year.over25k && start + block.highest > small_business_limit_cents)
      year.over25k = crossing_in(block, small_business_limit_cents);
    if (!year.over100k && start + block.highest > small_business_hard_limit_cents)
      year.over100k = crossing_in(block, small_business_hard_limit_cents);
    start += block.sum;
  }
  // Fits, since the last running total lies within the range tested for its block.
  year.totalCents = static_cast<std::int64_t>(start);
  return year;
}

YearTotals YearTurnover::totals_one_by_one() const {
  std::vector<PaymentView> payments;
  for (const Block& block : blocks_)
    for (const OrderedPayment& payment : block.payments)
      payments.push_back({payment.date, payment.receiptId, payment.cents});
  return running_totals(payments);
}

}  // namespace moraven::tax
