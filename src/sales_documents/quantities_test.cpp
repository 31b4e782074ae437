/*
 * Pins the reading, adding and rounding of quantities at values where a detour through binary
 * floating point or a wrong rounding direction would show. The inputs are JSON texts, so the
 * reading cases pass through the parser and the number writer before the digits are counted.
 */
#include "sales_documents/quantities.hpp"

#include <gtest/gtest.h>

#include "i18n/translate.hpp"
#include "records/json.hpp"

namespace moraven::sales_documents {
namespace {

Millionths read(std::string_view json) { return millionths_of(records::parse_json(json).value()); }

TEST(Quantities, are_read_exactly_from_the_number_text) {
  // 0.0000005 and 0.00000049 sit on either side of the rounding limit, 1e300 and the largest
  // unsigned 64-bit number stop at the maximum, and a quoted 2 is text and reads as 0.
  const std::vector<std::pair<std::string_view, Millionths>> cases = {
      {"3", 3'000'000},
      {"3.0", 3'000'000},
      {"1.99995", 1'999'950},
      {"1.9999", 1'999'900},
      {"0.000001", 1},
      {"4.0000000005", 4'000'000},
      {"0.0000005", 1},
      {"0.00000049", 0},
      {"-2.5", -2'500'000},
      {"-0.0000005", -1},
      {"1e-7", 0},
      {"2.5e3", 2'500'000'000},
      {"1e300", kMaxMillionths},
      {"-1e300", -kMaxMillionths},
      {"18446744073709551615", kMaxMillionths},
      {"\"2\"", 0},
      {"null", 0},
  };
  for (const auto& [json, expected] : cases) EXPECT_EQ(read(json), expected) << json;
}

TEST(Quantities, add_up_without_binary_noise) {
  // In binary floating point 1 + 1.99995 is a hair below 2.99995.
  const Millionths sum = add_quantities(read("1"), read("1.99995"));
  EXPECT_EQ(sum, 2'999'950);
  // The rest of 50 is 0.00005, just enough for `ten_thousandths` to round it up to 1.
  EXPECT_EQ(3'000'000 - sum, 50);
  EXPECT_EQ(add_quantities(kMaxMillionths, kMaxMillionths), kMaxMillionths);
  EXPECT_EQ(line_quantity(records::parse_json(R"({"quantity":0.25})").value()), 250'000);
  EXPECT_EQ(line_quantity(records::parse_json(R"({"id":"a"})").value()), 0);
}

TEST(Quantities, round_half_away_from_zero_at_four_decimals) {
  const std::vector<std::pair<Millionths, std::int64_t>> cases = {
      {50, 1}, {49, 0}, {0, 0}, {-49, 0}, {-50, -1}, {1'999'950, 20'000}, {1'999'949, 19'999}};
  for (const auto& [quantity, expected] : cases) EXPECT_EQ(ten_thousandths(quantity), expected) << quantity;
  // The comma in 1,2346 depends on the language set here, which is shared state and is reset below
  // so that later tests do not inherit it.
  i18n::set_interface_language(i18n::Language::de);
  EXPECT_EQ(format_quantity(1'234'550), "1,2346");
  EXPECT_EQ(format_quantity(4'000'000), "4");
  i18n::reset_interface_language();
  EXPECT_EQ(quantity_number(1'999'950), 1.99995);
}

}  // namespace
}  // namespace moraven::sales_documents
