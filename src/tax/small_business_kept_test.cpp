// The small-business years kept across random changes of a few receipts
// equal the years worked out afresh from all slices after every change.

#include "tax/small_business_kept.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tax/test_support.hpp"

namespace moraven::tax {
namespace {

using testing::receipt_of;
using testing::settled;

// "2025-13-01" has a plain year but no such month; the other three have a year that plain_year
// refuses, so odd years and odd payments can both arise.
const std::vector<std::string> kOddDates = {"2025-13-01", "0999-05-01", "9999-02-02", "20x5-01-01"};

class RandomSlices {
 public:
  explicit RandomSlices(unsigned seed) : random_(seed) {}

  int pick(std::size_t count) { return std::uniform_int_distribution<int>(0, static_cast<int>(count) - 1)(random_); }
  // pick(100) gives 0 to 99, so a chance of 3 holds for the three values 0, 1 and 2.
  bool chance(int percent) { return pick(100) < percent; }
  std::string id(int number) { return "r" + std::to_string(number); }

  std::string date() {
    // Now and then a date that is not of a plain year.
    if (pick(400) == 0) return kOddDates[pick(kOddDates.size())];
    // Years 2023 to 2026, months 01 to 09 and days 10 to 19 make every result a real date of ten
    // characters. Picks of 2, 4 and 7 give "2025-05-17".
    return std::to_string(2023 + pick(4)) + "-0" + std::to_string(1 + pick(9)) + "-1" + std::to_string(pick(10));
  }

  // A receipt cut into one to three slices, each paid or not.
  std::vector<SettledReceipt> receipt(int number) {
    Receipt receipt = receipt_of(chance(80) ? "income" : "expense", 0, id(number));
    // Apart from the rare huge amount, this gives 100 to 40,099, with about one in ten negative.
    receipt.netAmount = chance(3) ? 4e17 : (chance(10) ? -1 : 1) * (100 + pick(40'000));
    receipt.grossAmount = receipt.netAmount;
    receipt.vatAmount = 0;
    // "small-business" is listed twice, so it comes up in about a third of the draws.
    receipt.taxCase = std::vector<std::string>{"small-business", "small-business", "standard", "not-taxable",
                                               "reverse-charge", "tax-exempt"}[pick(6)];
    receipt.invoiceDate = date();
    if (chance(20)) receipt.serviceDate = date();
    if (chance(20)) receipt.category = chance(50) ? "Anlagenverkauf" : "Warenverkauf";
    // The id may be that of any slot, even this receipt's own or one without slices, so sales
    // appear and vanish as receipts change.
    if (chance(10)) receipt.asset = records::Asset{5, records::AssetDisposal{date(), id(pick(kReceipts))}, std::nullopt};
    if (chance(10)) receipt.cancelsReceiptId = id(pick(kReceipts));
    std::vector<SettledReceipt> slices;
    for (int slice = 0, count = 1 + pick(3); slice < count; ++slice) {
      slices.push_back(settled(receipt, chance(75) ? std::optional(date()) : std::nullopt));
      if (chance(20)) slices.back().countryClass = CountryClass::third_country;
    }
    return slices;
  }

  static constexpr int kReceipts = 30;

 private:
  std::mt19937 random_;
};

bool has_odd_date(std::span<const SettledReceipt> slices) {
  const auto odd = [](const std::optional<std::string>& date) {
    return date && std::ranges::find(kOddDates, *date) != kOddDates.end();
  };
  // The disposal date is left out although it can be odd too: years withheld on its account alone
  // would fail the test.
  return std::ranges::any_of(slices, [&](const SettledReceipt& slice) {
    return odd(slice.paymentDate) || odd(slice.receipt.invoiceDate) || odd(slice.receipt.serviceDate);
  });
}

// Runs 40 seeds of 40 steps, up to 1,600 comparisons. `slices` holds the state last taken and
// `now` the changed one, which is how receipts_changed can tell what to hand to take_receipts.
TEST(KeptSmallBusinessYears, after_random_changes_and_all_taken_anew_equal_the_years_worked_out_afresh) {
  int compared = 0;
  int with_ends = 0;
  int odd = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomSlices random(seed);
    std::vector<std::vector<SettledReceipt>> receipts(RandomSlices::kReceipts);
    for (int number = 0; number < RandomSlices::kReceipts; ++number)
      if (random.chance(80)) receipts[number] = random.receipt(number);
    const auto all = [&] {
      std::vector<SettledReceipt> slices;
      for (const auto& of_receipt : receipts) slices.insert(slices.end(), of_receipt.begin(), of_receipt.end());
      return slices;
    };
    std::vector<SettledReceipt> slices = all();
    KeptSmallBusinessYears kept;
    ASSERT_TRUE(kept.take_all(slices, [&](std::size_t at) { return std::string_view(slices[at].receipt.id); }));
    for (int step = 0; step < 40; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // One to three receipts changed, gone or new; now and then a receipt
      // keeps its slices but for one.
      for (int changes = 1 + random.pick(3); changes > 0; --changes) {
        auto& changed = receipts[random.pick(RandomSlices::kReceipts)];
        // The replacement is drawn under a random number, not the slot's own; the loop below
        // writes the slot's id into it, so that no two slots share an id.
        if (!changed.empty() && random.chance(30)) changed.back().paymentDate = random.date();
        else changed = random.chance(15) ? std::vector<SettledReceipt>() : random.receipt(random.pick(RandomSlices::kReceipts));
      }
      // A receipt's slices carry its own id.
      for (int number = 0; number < RandomSlices::kReceipts; ++number)
        for (SettledReceipt& slice : receipts[number]) slice.receipt.id = random.id(number);
      std::vector<SettledReceipt> now = all();
      // Now and then all taken anew, the changes after it taken as they come.
      if (random.chance(15))
        ASSERT_TRUE(kept.take_all(now, [&](std::size_t at) { return std::string_view(now[at].receipt.id); }));
      else
        ASSERT_TRUE(kept.take_receipts(testing::receipts_changed(slices, now), testing::slices_in(now)));
      slices = std::move(now);
      const std::optional<std::int32_t> founding =
          random.chance(50) ? std::nullopt : std::optional<std::int32_t>(2023 + random.pick(4));
      const std::optional<SmallBusinessYears> years = kept.years(founding);
      if (!years) {
        // Withholding the years is accepted only with an odd date present. The reverse is not
        // asked: slices with an odd date may still give years.
        EXPECT_TRUE(has_odd_date(slices));
        ++odd;
        continue;
      }
      EXPECT_EQ(*years, small_business_years(slices, founding));
      ++compared;
      if (!years->ends.empty()) ++with_ends;
    }
  }
  // These floors keep the test from passing with too little tried: more than 1,200 steps must be
  // compared, over a third of those with an end of the regime, and the years withheld more than 20
  // times.
  EXPECT_GT(compared, 1200) << odd;
  EXPECT_GT(with_ends, compared / 3);
  EXPECT_GT(odd, 20);
}

TEST(KeptSmallBusinessYears, keep_nothing_for_a_slice_of_another_receipt) {
  std::vector<SettledReceipt> slices = {settled(receipt_of("income", 100, "a"), "2025-01-01")};
  KeptSmallBusinessYears kept;
  // The slice is of "a" while the owner, and below the id asked for, is "b"; both ways of taking
  // must refuse it.
  EXPECT_FALSE(kept.take_all(slices, [](std::size_t) { return std::string_view("b"); }));
  EXPECT_FALSE(kept.take_receipts({"b"}, [&](const std::string&) {
    return std::vector<const SettledReceipt*>{&slices[0]};
  }));
}

}  // namespace
}  // namespace moraven::tax
