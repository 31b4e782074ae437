/*
 * Checks same_json against the writer it stands in for: two settlements must compare as the same
 * exactly when write_json gives equal texts for them. The tests start from one common settlement,
 * change a copy and compare both answers. Floating point numbers and maps get their own tests.
 */
#include "records/json_same.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "records/json.hpp"
#include "records/settlement.hpp"

namespace moraven::records {
namespace {

Settlement paid_in_dollars() {
  return Settlement{.entries = {Entry{.id = "e1",
                                      .date = "2025-01-02",
                                      .amountCents = 11900,
                                      .exchangeRate = ExchangeRateReference{.requestedDate = "2025-01-02",
                                                                            .rateDate = "2025-01-02",
                                                                            .foreignUnitsPerEur = 1.08}}},
                    .lender = "Bank"};
}

// Needs a settlement with at least one entry that has a rate, since neither is checked. The
// reference points into the settlement passed in, so a change through it alters that settlement.
double& rate_of(Settlement& settlement) { return settlement.entries[0].exchangeRate->foreignUnitsPerEur; }

TEST(SameJson, tells_exactly_the_values_that_write_the_same_text) {
  struct Case {
    std::string name;
    std::function<void(Settlement&)> change;
    bool same;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](Settlement&) {}, true},
      {"another lender", [](Settlement& s) { s.lender = "Sparkasse"; }, false},
      {"one entry more", [](Settlement& s) { s.entries.push_back(s.entries[0]); }, false},
      {"an advance", [](Settlement& s) { s.advances = {"a1"}; }, false},
      {"financing terms", [](Settlement& s) { s.financingTerms = FinancingTerms{}; }, false},
      {"the rate", [](Settlement& s) { rate_of(s) = 1.09; }, false},
      {"no rate", [](Settlement& s) { s.entries[0].exchangeRate.reset(); }, false},
      {"the kind of the entry", [](Settlement& s) { s.entries[0].kind = EntryKind::discount; }, false},
  };
  for (const Case& c : cases) {
    // A fresh settlement for each case keeps the changes from adding up.
    Settlement changed = paid_in_dollars();
    c.change(changed);
    EXPECT_EQ(same_json(paid_in_dollars(), changed), c.same) << c.name;
    // Holds the table itself to the writer: a wrong `same` fails here even if same_json agrees
    // with it.
    EXPECT_EQ(write_json(paid_in_dollars()) == write_json(changed), c.same) << c.name;
  }
}

TEST(SameJson, compares_numbers_of_floating_point_as_they_are_written) {
  struct Case {
    double a;
    double b;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0.0 and -0.0 are equal under == but differ in the sign bit; nan is unequal to itself under ==
  // but has the same bits. 1.0800000000000003 is the next double above 1.08.
  const Case cases[] = {{0.0, -0.0}, {0.0, 0.0}, {-0.0, -0.0}, {1.08, 1.08}, {1.08, 1.0800000000000003}, {nan, nan}};
  for (const Case& c : cases) {
    Settlement a = paid_in_dollars();
    Settlement b = paid_in_dollars();
    rate_of(a) = c.a;
    rate_of(b) = c.b;
    // Equal bits write equal texts; 0.0 and -0.0 compare equal but do not.
    if (same_json(a, b)) EXPECT_EQ(write_json(a), write_json(b)) << c.a << " " << c.b;
    EXPECT_EQ(same_json(a, b), write_json(a) == write_json(b)) << c.a << " " << c.b;
  }
}

TEST(SameJson, compares_maps_by_key_and_value) {
  const std::map<std::string, Settlement> one = {{"r1", paid_in_dollars()}};
  std::map<std::string, Settlement> renamed = {{"r2", paid_in_dollars()}};
  std::map<std::string, Settlement> more = one;
  // `more` now holds r1 and r2, so it differs from `one` in size alone.
  more.emplace("r2", paid_in_dollars());
  EXPECT_TRUE(same_json(one, one));
  // The values are equal here, so only the comparison of keys can tell r1 from r2.
  EXPECT_FALSE(same_json(one, renamed));
  EXPECT_FALSE(same_json(one, more));
}

}  // namespace
}  // namespace moraven::records
