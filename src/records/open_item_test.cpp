/*
 * Pins the exact JSON text of one instalment, so reordering or renaming an entry of its form, or
 * writing the cents as decimals, fails here.
 */
#include "records/open_item.hpp"

#include <gtest/gtest.h>

namespace moraven::records {
namespace {

TEST(OpenItemInstalment, writes_its_members_in_order) {
  const OpenItemInstalment instalment{.number = 3, .count = 12, .lender = "Hausbank", .interestCents = 4512,
                                      .toleranceCents = 883};
  EXPECT_EQ(write_json(instalment),
            R"({"number":3,"count":12,"lender":"Hausbank","interestCents":4512,"toleranceCents":883})");
}

}  // namespace
}  // namespace moraven::records
