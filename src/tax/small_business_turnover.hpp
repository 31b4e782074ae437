#pragma once
// The parts of the small-business years that the calculation over all
// payment slices and the one kept across changes share: which share of a
// receipt counts as turnover, which years its dates name, what a year's
// counted payments add up to in order, and the ends that follow from the
// years' totals. A year's payments are also kept in order as they come and
// go, so that where it passed a limit is found without walking them all.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tax/dates.hpp"
#include "tax/settled_receipt.hpp"
#include "tax/small_business.hpp"
#include "tax/tax_dates.hpp"

namespace moraven::tax {

// What a calendar year's counted payments add up to in order of date,
// receipt and amount, and where the running total first passed each limit.
struct YearTotals {
  std::int64_t totalCents = 0;
  std::optional<CrossingPoint> over25k;
  std::optional<CrossingPoint> over100k;
  friend bool operator==(const YearTotals&, const YearTotals&) = default;
};

// A year text read as a signed integer with an optional sign.
std::optional<std::int64_t> year_number(std::string_view text);

// The dates of the calendar year of the text, the limits' own years.
TextRange calendar_year_range(std::string_view year);

// A counted payment, its texts viewed elsewhere.
struct PaymentView {
  std::string_view date;
  std::string_view receiptId;
  std::int64_t cents = 0;
};

// The totals of payments already in order, the running total held at the
// ends of the 64-bit range as the calculation over all slices holds it.
YearTotals running_totals(std::span<const PaymentView> in_order);

// The net cents of a paid share that counts as turnover; none for any other.
std::optional<std::int64_t> counted_turnover_cents(const SettledReceipt& part, const AssetSaleSet& asset_sales);

// Calls `visit(year)` for the year of the share's payment date and of its
// service end, where those have four characters or more.
void for_each_dated_year(const SettledReceipt& part, const std::function<void(std::string_view)>& visit);

// The totals of a year, by its text.
using TotalsOfYear = std::function<YearTotals(const std::string&)>;

SmallBusinessCheck check_of_year(const std::string& year, const TotalsOfYear& totals_of);

// The ends and founding-year candidates of every year with a date and the
// year after it. `small_business_years` are those with the date of a
// small-business income.
SmallBusinessYears years_from_totals(const std::set<std::string, std::less<>>& dated_years,
                                     std::set<std::string> small_business_years, const TotalsOfYear& totals_of,
                                     std::optional<std::int32_t> founding_year);

struct OrderedPayment {
  std::string date;
  std::string receiptId;
  std::int64_t cents = 0;
  friend auto operator<=>(const OrderedPayment&, const OrderedPayment&) = default;
};

// The counted payments of one year in order, in blocks that each know their
// sum and the highest and lowest running total within them.
class YearTurnover {
 public:
  void add(OrderedPayment payment);
  // The year's payments all anew, in any order.
  void assign(std::vector<OrderedPayment> payments);
  // False when the year holds no such payment.
  bool remove(const OrderedPayment& payment);
  [[nodiscard]] bool empty() const { return blocks_.empty(); }
  // The same as running_totals over the payments in order.
  [[nodiscard]] const YearTotals& totals() const;

 private:
  struct Block {
    std::vector<OrderedPayment> payments;
    // Exact, relative to the block's start; a running total of the 64-bit
    // kind equals the exact one while no exact one leaves that range.
    __int128 sum = 0;
    __int128 highest = 0;
    __int128 lowest = 0;
  };
  static void measure(Block& block);
  // The first block whose last payment is not before `payment`.
  std::vector<Block>::iterator block_for(const OrderedPayment& payment);
  [[nodiscard]] YearTotals totals_by_blocks() const;
  [[nodiscard]] YearTotals totals_one_by_one() const;

  std::vector<Block> blocks_;
  mutable std::optional<YearTotals> totals_;
};

}  // namespace moraven::tax
